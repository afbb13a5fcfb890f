// Checks of a screen as a person meets it: axe-core's serious and critical violations, targets too small
// for a finger, and sideways scrolling.
import type { Page } from '@playwright/test';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const source = process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..');
/** A phone's user agent: what gives the terrain layout. */
export const PHONE_AGENT =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36';

const AXE = createRequire(join(source, 'web', 'package.json')).resolve('axe-core/axe.min.js');

/** axe-core on the page as it stands: the serious and critical violations, described. */
export async function axe(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  // Colours are measured once the entrance animations (toasts, dialogs) have ended.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))));
  const violations = await page.evaluate(async () => {
    const w = window as unknown as { axe: { run: (ctx: unknown, opts: unknown) => Promise<{ violations: any[] }> } };
    const result = await w.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n: any) => `${n.target.join(' ')}: ${n.failureSummary?.split('\n')[1] ?? ''}`),
    }));
  });
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).join(' | ')}`);
}

/** The visible controls smaller than the minimum (the visually hidden inputs of labelled controls aside: their
 *  labels are what a finger presses, and are measured instead); `painted` adds the drawn parts that stand for such a
 *  hidden input (a switch's track, a radio's ring). */
export async function small_targets(page: Page, min: number, painted = ''): Promise<string[]> {
  return page.evaluate(([min, painted]) => {
    const out: string[] = [];
    const controls = [
      ...document.querySelectorAll<HTMLElement>(
        `button, a[href], input, select, textarea, summary, [role="option"], [role="radio"], [role="switch"]${painted ? `, ${painted}` : ''}`,
      ),
    ];
    // A label whose input is hidden is the target itself (a theme's name, a switch's title).
    for (const label of document.querySelectorAll<HTMLLabelElement>('label')) {
      const input = label.control;
      if (!input || !(input instanceof HTMLInputElement) || input.type === 'file') continue;
      const r = input.getBoundingClientRect();
      if (r.width <= 1 || r.height <= 1) controls.push(label);
    }
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.width <= 1 || r.height <= 1) continue; // hidden, or the label is the target
      const style = getComputedStyle(el);
      // Hidden, or behind a modal dialog (which hides the rest of the page from pointer and reader alike).
      if (style.visibility === 'hidden' || el.closest('[hidden], [inert], [aria-hidden="true"]')) continue;
      if (el.classList.contains('skip-link') && r.bottom < 0) continue;
      // Round to the device pixel the browser lays out on.
      if (Math.round(r.height) < min || Math.round(r.width) < min) {
        out.push(`${el.tagName.toLowerCase()}.${el.className} "${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}" ${Math.round(r.width)}×${Math.round(r.height)}`);
      }
    }
    return out;
  }, [min, painted] as const);
}

export const overflow = (page: Page) =>
  page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
