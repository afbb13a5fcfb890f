// A group fiche on a phone in the terrain layout, at 390×844: the agent entrusted with a group fiche of three
// installations points it from "Mon travail"; each operation's label stays in view while the installations
// are gone through, and nothing on the screen scrolls sideways.
import { test, expect } from '@playwright/test';
import { serve, artifact, type Served } from './server';
import { overflow } from './checks';
import { entrusted_book, open_phone } from './terrain_setup';
import { ensure_generic, new_group } from '../../../web/src/cahier_vt/creation';

let served: Served;

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  await entrusted_book(browser, served, { name: 'Poste de Creil', number: 'CR-2026-05', line: 'Paris à Amiens' }, 'DCV du quai', 'VT-14', (book, me) => {
    const { book: withGeneric, generic } = ensure_generic(book, 'vt', 18, me);
    const group = new_group(generic, 'DCV quai', ['DCV 1 voie paire', 'DCV 2 voie impaire', 'DCV 3 quai central'], me);
    withGeneric.fiches.push(group);
    return { book: withGeneric, fiche: group.id };
  });
});

test.afterAll(() => served?.stop());

test('a phone at 390×844: a group fiche’s operation labels stay in view while its installations scroll by', async ({ browser }) => {
  const page = await open_phone(browser, served);
  await page.getByRole('button', { name: /mission n° 1\b/ }).click();
  await page.getByRole('button', { name: /^DCV quai/ }).click();
  await expect(page.getByRole('heading', { name: 'DCV quai', level: 2 })).toBeVisible();
  const installations = page.getByRole('tablist', { name: 'Installations' });
  const labels = page.locator('.terrain-point-label');
  for (const [k, name] of ['DCV 1 voie paire', 'DCV 2 voie impaire', 'DCV 3 quai central'].entries()) {
    const tab = installations.getByRole('tab', { name: new RegExp(`^${name} · `) });
    await tab.click();
    await expect(tab).toHaveAttribute('aria-selected', 'true');
    await expect(labels).toHaveCount(12);
    // Pushed sideways as a thumb would: nothing moves, and every operation's label is whole on the screen.
    await page.evaluate(() => window.scrollTo({ left: 600, top: 0 }));
    await page.locator('.terrain-point').first().evaluate((e) => e.parentElement!.scrollBy({ left: 600 }));
    expect(await page.evaluate(() => [window.scrollX, document.scrollingElement!.scrollWidth])).toEqual([0, 390]);
    expect(await overflow(page)).toBe(0);
    const boxes = await labels.evaluateAll((es) => es.map((e) => {
      const r = e.getBoundingClientRect();
      return [e.textContent?.trim().slice(0, 24) ?? '', Math.round(r.left), Math.round(r.right)] as const;
    }));
    expect(boxes.filter(([, left, right]) => left < 0 || right > 390)).toEqual([]);
    if (k === 2) await page.screenshot({ path: artifact('terrain-group-390-third-installation.png') });
  }
  // The point pressed belongs to the installation in front only.
  await page.getByRole('group', { name: 'Enregistrement du point 1', exact: true }).getByRole('button', { name: 'C', exact: true }).click();
  await expect(page.getByText('Enregistré', { exact: true })).toBeVisible();
  await expect(installations.getByRole('tab', { name: /^DCV 3 quai central · 1\/12/ })).toBeVisible();
  await expect(installations.getByRole('tab', { name: /^DCV 1 voie paire · 0\/12/ })).toBeVisible();
  await page.context().close();
});

