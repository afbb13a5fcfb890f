// Checks of a screen as a person meets it: axe-core's serious and critical violations, targets too small
// for a finger, and sideways scrolling.
import type { Browser, Page } from '@playwright/test';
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

/** The sizes a field screen is held at: a phone, a tablet under a finger, a laptop. */
export const FIELD_SIZES = [
  { name: '390', width: 390, height: 844, touch: true },
  { name: '1024 tactile', width: 1024, height: 768, touch: true },
  { name: '1366', width: 1366, height: 768, touch: false },
];

/** A screen opened by `open` at each field size, in a page of its own: targets under 44 px under a finger (24 px
 *  with a mouse), sideways scroll, axe-core's serious findings and page errors, each named with its size. */
export async function faults_at_sizes(browser: Browser, address: string, open: (p: Page) => Promise<void>): Promise<string[]> {
  const faults: string[] = [];
  for (const size of FIELD_SIZES) {
    const context = await browser.newContext({ viewport: { width: size.width, height: size.height }, hasTouch: size.touch, locale: 'fr-FR', bypassCSP: true });
    const p = await context.newPage();
    const errors: string[] = [];
    p.on('pageerror', (e) => errors.push(String(e)));
    await p.goto(address);
    await open(p);
    for (const t of await small_targets(p, size.touch ? 44 : 24)) faults.push(`${size.name}: ${t}`);
    if ((await overflow(p)) > 0) faults.push(`${size.name}: sideways scroll`);
    for (const v of await axe(p)) faults.push(`${size.name}: ${v}`);
    faults.push(...errors.map((e) => `${size.name}: ${e}`));
    await context.close();
  }
  return faults;
}
