// Field use, fourth pass, on a VT book in local mode: a pointing, a cover field, a measure, a fiche's observations
// or a survey line typed and reloaded or closed before the autosave's quiet moment (the field still focused) is kept
// on this device and offered back ("Reprendre la saisie"), in the book and above the list of books, and nothing is
// left once it is saved. At 1024 and 1180 px under a finger, every
// field of a fiche's footer (received controls, "Remise prévue", "Réalisée") is readable and typable on unit, group
// and survey fiches. Under a finger the plan palette's rows are 44 px; at 390 px a group fiche's operations stay in
// view while its installations scroll by; in the dark theme a value out of its limits and a red badge read at 4.5:1 or more.
import { test, expect, type Browser, type Page } from '@playwright/test';
import { artifact, page_ipc, reload_answering, serve, type Served } from './server';
import { FIELD_SIZES, PHONE_AGENT, axe, overflow, small_targets } from './checks';
import { create_admin_and_sign_in, first_installation_id, project_with_installation } from './field_setup';
import { CATALOGUE, new_sheet } from '../../../web/src/maintenance/catalogue';
import { new_book, new_fiche, operations_of, type CahierVt } from '../../../web/src/cahier_vt/model';
import { ensure_generic, new_group, new_survey } from '../../../web/src/cahier_vt/creation';

const ADMIN = { firstName: 'Nora', lastName: 'Vasseur', username: 'nvasseur', password: 'poste-de-creil-2026' };
const HEAD = { name: 'Poste de Creil', number: 'CR-2026-03', line: 'Paris à Amiens' };

let served: Served;
let page: Page;
let projectId = '';
let bookId = '';
let sheetId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const to = (hash: string) => page.evaluate((h) => (window.location.hash = h), hash);
const saveStatus = () => page.getByTestId('vt-save-status');
const stored = async (): Promise<CahierVt> =>
  ((await ipc('cahier_vt_list', { projectId })).ok.items as { id: string; cahier: CahierVt }[]).find((b) => b.id === bookId)!.cahier;

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Creil' }, { name: 'SEI 7', line: HEAD.line, order: '1' });
  const me = (await ipc('current_user')).ok.id as string;
  const book = new_book({
    kind: 'vt', me, myName: 'Nora Vasseur', title: 'Poste 12 Creil', number: '12', indice: '0', establishment: 'Infrapôle Picardie',
    establishmentId: null, logoHash: null, chantier: HEAD.name, uo: '', location: 'Creil', line: HEAD.line, perimeter: '',
    externalControl: false, preparationName: 'Vasseur',
  });
  book.fiches.push(new_fiche('vt', 57, 'Torche T4', me), new_fiche('vt', 1, 'Aiguille 12 a', me));
  const { book: withGeneric, generic } = ensure_generic(book, 'vt', 18, me);
  withGeneric.fiches.push(new_group(generic, 'DCV quai', ['DCV 1', 'DCV 2', 'DCV 3'], me));
  withGeneric.fiches.push(new_survey('vt', 'Relais NS1', 'Salle relais', me));
  const created = await ipc('cahier_vt_create', { projectId, cahier: withGeneric });
  expect(created.error).toBeUndefined();
  bookId = created.ok.id;
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const reload = () => reload_answering(page);

const offer = () => page.getByRole('region', { name: 'Saisie non enregistrée' });

test('a pointing reloaded before the autosave is offered back in the book; taken back it is saved, and nothing is left', async () => {
  await to(`#/cahiers-vt/${projectId}/${bookId}/fiches`);
  const fiche = page.getByRole('region', { name: /VT57 Torches · Torche T4/ });
  const first = fiche.getByLabel('Enregistrement 1 Distance au point protégé');
  await first.selectOption('C');
  await expect(saveStatus()).toHaveText('Modifications en cours…');
  // At once, well within the autosave's quiet moment.
  expect(await reload()).toEqual(['beforeunload']);
  await expect(first).toHaveValue('');
  expect(Object.keys((await stored()).fiches[0].records ?? {})).toEqual([]);
  await expect(offer()).toContainText('Saisie non enregistrée de ce cahier');
  await expect(offer()).toContainText(/Conservée sur cet appareil le \d{2}\/\d{2}\/\d{4}/);
  await offer().getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(first).toHaveValue('C');
  await expect(saveStatus()).toHaveText('Enregistré');
  const f = (await stored()).fiches[0];
  expect(f.records?.[operations_of(f)[0].id]?.value).toBe('C');
  // Saved: a reload asks nothing and offers nothing.
  expect(await reload()).toEqual([]);
  await expect(first).toHaveValue('C');
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();
  await expect(offer()).toHaveCount(0);
});

test('a cover field typed and the tab closed at once is offered above the books, then in the book; let go, it is gone', async () => {
  await to(`#/cahiers-vt/${projectId}/${bookId}/cover`);
  await page.getByLabel('Périmètre').fill('Voies 1 et 2, du PK 51 au PK 53');
  const context = page.context();
  page.once('dialog', (d) => void d.accept());
  await page.close({ runBeforeUnload: true });
  await expect.poll(() => page.isClosed()).toBe(true);
  page = await context.newPage();
  await page.goto(served.address);
  expect((await stored()).header.perimeter).toBe('');
  // The dashboard says it waits, and leads to the books, which name it.
  await to('#/tableau-de-bord');
  const waiting = page.getByTestId('dashboard-drafts');
  await expect(waiting).toContainText(`Cahier VT 12-0 · Poste 12 Creil · Cahiers VT / Contrôles · ${HEAD.number} ${HEAD.name}`);
  await waiting.getByRole('button', { name: /^Reprendre/ }).click();
  const list = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(list).toContainText('Cahier VT 12-0 · Poste 12 Creil');
  await list.getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();
  await page.getByRole('tab', { name: 'Page de garde' }).click();
  await expect(page.getByLabel('Périmètre')).toHaveValue('');
  // Let go: the cover stays as saved, and no copy is offered again.
  await offer().getByRole('button', { name: 'Écarter' }).click();
  await expect(offer()).toHaveCount(0);
  expect(await reload()).toEqual([]);
  await expect(page.getByLabel('Périmètre')).toHaveValue('');
  await expect(page.getByRole('heading', { name: 'Cahier VT 12-0', level: 1 })).toBeVisible();
  await expect(offer()).toHaveCount(0);
  await to(`#/cahiers-vt/${projectId}`);
  await expect(page.getByRole('table', { name: 'Cahiers du chantier' })).toBeVisible();
  await expect(page.getByRole('region', { name: 'Saisies non enregistrées' })).toHaveCount(0);
});

const SIZES = FIELD_SIZES;

test('a measure, a fiche’s observations and a survey line, typed and still focused, are offered back after a reload at 390, 1024 and 1366', async ({ browser }) => {
  const faults: string[] = [];
  for (const [k, size] of SIZES.entries()) {
    const context = await browser.newContext({ viewport: { width: size.width, height: size.height }, hasTouch: size.touch, locale: 'fr-FR', bypassCSP: true });
    const p = await context.newPage();
    const errors: string[] = [];
    p.on('pageerror', (e) => errors.push(String(e)));
    await p.goto(served.address);
    await p.evaluate((h) => (window.location.hash = h), `#/cahiers-vt/${projectId}/${bookId}/fiches`);
    const fiche = (q: Page) => q.getByRole('region', { name: /VT57 Torches · Torche T4/ });
    await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT57 Torches · Torche T4', exact: true }).click();
    const measure = fiche(p).getByLabel('Valeur :').first();
    const volts = `${24 + k} V`;
    await measure.fill('');
    await measure.pressSequentially(volts);
    const notes = fiche(p).getByLabel('Observations');
    await notes.fill('');
    await notes.pressSequentially(`Torche T4 vue le ${k + 1}`);
    // The survey's line, typed on the last size only: a line added, a designation typed and left focused.
    if (k === SIZES.length - 1) {
      await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: FICHES[2][0], exact: true }).click();
      const survey = p.getByRole('region', { name: FICHES[2][1] });
      await survey.getByRole('button', { name: 'Ajouter un matériel' }).click();
      await survey.getByLabel('Désignation / Type ligne 1').click();
      await survey.getByLabel('Désignation / Type ligne 1').pressSequentially('Relais Q 16');
    }
    await expect(p.getByTestId('vt-save-status')).toHaveText('Modifications en cours…');
    // At once, the field still focused: the autosave has not run, the draft holds every keystroke.
    expect(await reload_answering(p)).toEqual(['beforeunload']);
    const offered = p.getByRole('region', { name: 'Saisie non enregistrée' });
    await expect(offered).toContainText('Saisie non enregistrée de ce cahier');
    expect(await small_targets(p, size.touch ? 44 : 24), `${size.name}: targets`).toEqual([]);
    expect(await overflow(p), `${size.name}: sideways`).toBe(0);
    faults.push(...(await axe(p)).map((v) => `${size.name}: ${v}`));
    await p.screenshot({ path: artifact(`field-book-typed-offer-${size.width}.png`) });
    await offered.getByRole('button', { name: 'Reprendre la saisie' }).click();
    await expect(p.getByTestId('vt-save-status')).toHaveText('Enregistré');
    const f = (await stored()).fiches.find((x) => x.identification === 'Torche T4')!;
    const op = operations_of(f).find((o) => o.value)!;
    expect([f.records?.[op.id]?.measure, f.observations]).toEqual([volts, `Torche T4 vue le ${k + 1}`]);
    if (k === SIZES.length - 1) {
      const survey = (await stored()).fiches.find((x) => x.identification === 'Salle relais')!;
      expect((survey.material as { designation: string }[]).map((l) => l.designation)).toEqual(['Relais Q 16']);
    }
    // Taken back and saved, the fiche shows what was typed, and the next typing goes on from there.
    await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT57 Torches · Torche T4', exact: true }).click();
    await expect(fiche(p).getByLabel('Valeur :').first()).toHaveValue(volts);
    await fiche(p).getByLabel('Observations').fill('');
    await expect(p.getByTestId('vt-save-status')).toHaveText('Enregistré');
    expect(errors, `${size.name}: page errors`).toEqual([]);
    await context.close();
  }
  expect(faults).toEqual([]);
});

test('a measure keeps a blank as it is typed: "12 " is kept on the device as typed, and a pause there goes on to "12 500"', async () => {
  // The book as the other sizes left it.
  await reload();
  await to(`#/cahiers-vt/${projectId}/${bookId}/fiches`);
  const open = () => page.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT57 Torches · Torche T4', exact: true }).click();
  const measure = () => page.getByRole('region', { name: /VT57 Torches · Torche T4/ }).getByLabel('Valeur :').first();
  const kept = () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('quentrovia.draft:')).map((k) => localStorage.getItem(k)).join('\n'));
  await open();
  await measure().fill('');
  await measure().press('Tab');
  await expect(saveStatus()).toHaveText('Enregistré');
  await measure().click();
  await page.keyboard.type('12 ', { delay: 90 });
  await expect(saveStatus()).toHaveText('Modifications en cours…');
  // The key just typed is kept on the device as typed, its blank with it.
  await expect.poll(kept).toContain('"measure":"12 "');
  // A pause there (the autosave's quiet moment), then the rest: the field goes on from what is on screen.
  await expect(saveStatus()).toHaveText('Enregistré');
  await expect(measure()).toBeFocused();
  await expect(measure()).toHaveValue('12 ');
  await page.keyboard.type('500', { delay: 90 });
  await expect(measure()).toHaveValue('12 500');
  await measure().press('Tab');
  await expect(saveStatus()).toHaveText('Enregistré');
  const f = (await stored()).fiches.find((x) => x.identification === 'Torche T4')!;
  expect(f.records?.[operations_of(f).find((o) => o.value)!.id]?.measure).toBe('12 500');
});

const FICHES: [string, RegExp][] = [
  ['VT57 Torches · Torche T4', /VT57 Torches · Torche T4/],
  ['VT18bis Regroupements · DCV quai', /Regroupements · DCV quai/],
  ['VT39 Relevé du matériel de signalisation · Salle relais', /Relevé du matériel de signalisation · Salle relais/],
];

async function footer_faults(p: Page, where: string): Promise<string[]> {
  const faults: string[] = [];
  const boxes = await p.evaluate(() => {
    const row = [...document.querySelectorAll<HTMLElement>('.fiche-footer')].find((r) => r.offsetParent !== null);
    if (!row) return null;
    return [...row.children].map((c) => {
      const r = c.getBoundingClientRect();
      const input = c.querySelector('input')!;
      const i = input.getBoundingClientRect();
      const label = c.querySelector('label') ?? c;
      return { name: (label.textContent ?? '').trim(), x: r.x, y: r.y, w: r.width, h: r.height, inputW: i.width, type: input.type,
        clipped: label.scrollWidth > label.clientWidth + 1 };
    });
  });
  if (!boxes) return [`${where}: no footer`];
  expect(boxes.map((b) => b.name)).toEqual(['Fiches de contrôles reçues (entreprise)', 'Reçues MOE (échantillonnage)', 'Remise prévue', 'Réalisée']);
  for (const [i, a] of boxes.entries()) {
    if (a.type === 'date' && a.inputW < 150) faults.push(`${where}: "${a.name}" ${Math.round(a.inputW)} px wide`);
    if (a.clipped) faults.push(`${where}: "${a.name}" cut`);
    for (const b of boxes.slice(i + 1)) {
      const overlap = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
      const over = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
      if (overlap > 0 && over > 0) faults.push(`${where}: "${a.name}" over "${b.name}" by ${Math.round(overlap)} px`);
    }
  }
  return faults;
}

test('at 1024 and 1180 under a finger, a fiche’s received controls and dates are readable and typable, on every kind of fiche', async ({ browser }: { browser: Browser }) => {
  const faults: string[] = [];
  for (const [width, height] of [[1024, 768], [1180, 820]]) {
    const context = await browser.newContext({ viewport: { width, height }, hasTouch: true, locale: 'fr-FR' });
    const p = await context.newPage();
    await p.goto(served.address);
    await p.evaluate((h) => (window.location.hash = h), `#/cahiers-vt/${projectId}/${bookId}/fiches`);
    for (const [button, region] of FICHES) {
      await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: button, exact: true }).click();
      const fiche = p.getByRole('region', { name: region });
      await expect(fiche.getByLabel('Remise prévue')).toBeVisible();
      await fiche.getByLabel('Remise prévue').scrollIntoViewIfNeeded();
      await p.screenshot({ path: artifact(`field-book-footer-${width}-${button.split(' ')[0]}.png`) });
      faults.push(...(await footer_faults(p, `${width} ${button}`)));
    }
    // Typed on the last fiche: the date and the checkbox reach the book.
    const fiche = p.getByRole('region', { name: FICHES[2][1] });
    await fiche.getByLabel('Réalisée').fill('2026-12-28');
    await fiche.getByLabel('Réalisée').press('Tab');
    await fiche.getByLabel('Reçues MOE (échantillonnage)').setChecked(width === 1024);
    await expect(p.getByTestId('vt-save-status')).toHaveText('Enregistré');
    const f = (await stored()).fiches.find((x) => x.identification === 'Salle relais')!;
    expect([f.doneDate, f.controlsMoe]).toEqual(['2026-12-28', width === 1024]);
    await context.close();
  }
  expect(faults).toEqual([]);
});

test('"Pointer C les cases vides de cette colonne" says what it pointed, and that nothing was left the second time', async () => {
  // The book as the other sizes above left it.
  await to(`#/cahiers-vt/${projectId}/${bookId}/fiches`);
  await page.reload();
  await page.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: FICHES[1][0], exact: true }).click();
  const group = page.getByRole('region', { name: FICHES[1][1] });
  const book = await stored();
  const ops = book.generics[0].sections!.flatMap((sec) => sec.operations);
  const na = ops.filter((o) => !o.applicable).length;
  await group.getByRole('button', { name: 'Pointer C les cases vides de cette colonne : DCV 2', exact: true }).click();
  const said = `DCV 2 : ${ops.length} cases pointées (C ${ops.length - na}${na ? ` · NA ${na}` : ''}).`;
  await expect(page.getByTestId('vt-fill-result')).toHaveText(said);
  await group.getByRole('button', { name: 'Pointer C les cases vides de cette colonne : DCV 2', exact: true }).click();
  await expect(page.getByTestId('vt-fill-result')).toHaveText('DCV 2 : aucune case vide à pointer.');
  await expect(saveStatus()).toHaveText('Enregistré');
});

async function touch_page(browser: Browser, width: number, height: number): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: true, locale: 'fr-FR' });
  const p = await context.newPage();
  await p.goto(served.address);
  await expect(p.locator('.workspace')).toBeVisible();
  return p;
}

test('under a finger at 1024 px, every row of the plan palette and each of its families is a 44 px target', async ({ browser }) => {
  const p = await touch_page(browser, 1024, 768);
  await p.evaluate((h) => (window.location.hash = h), `#/situations-geographiques/${projectId}`);
  await p.getByRole('button', { name: 'Nouvelle situation' }).click();
  const palette = p.getByRole('navigation', { name: 'Palette' });
  for (const summary of await palette.locator('summary').all()) await summary.click();
  const heights = await palette.evaluate((nav) =>
    [...nav.querySelectorAll<HTMLElement>('.geo-item, summary')].map((e) => [e.textContent?.trim() ?? '', e.getBoundingClientRect().height] as const));
  expect(heights.length).toBeGreaterThan(100);
  expect(heights.filter(([, h]) => h < 44)).toEqual([]);
  await p.context().close();
});

test('at 390 px under a finger, a group fiche’s operations stay in view while its installations scroll by', async ({ browser }) => {
  const p = await touch_page(browser, 390, 844);
  await p.evaluate((h) => (window.location.hash = h), `#/cahiers-vt/${projectId}/${bookId}/fiches`);
  await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: FICHES[1][0], exact: true }).click();
  const group = p.getByRole('region', { name: FICHES[1][1] });
  const scroller = group.locator('.table-scroll').first();
  await scroller.evaluate((e) => e.scrollTo({ left: e.scrollWidth }));
  await expect.poll(() => scroller.evaluate((e) => e.scrollLeft)).toBeGreaterThan(100);
  const [box, label] = await Promise.all([scroller.boundingBox(), group.locator('td.vt-op-label').first().boundingBox()]);
  await p.screenshot({ path: artifact('field-book-group-390-scrolled.png') });
  // The label is still within the scrolled area, at its left edge.
  expect(label!.x).toBeGreaterThanOrEqual(box!.x - 1);
  expect(label!.x + label!.width).toBeLessThanOrEqual(box!.x + box!.width);
  await p.context().close();
});

test('in the dark theme, a value out of its limits and its mark read at 4.5:1 or more', async () => {
  const poste = { id: await first_installation_id(page, projectId), name: 'SEI 7', track: '', pk: '', line: '', lineName: HEAD.line };
  const sheet = new_sheet(CATALOGUE.find((t) => t.id === 'isolement')!, poste, HEAD.line);
  sheet.items[0].fields = { minimum: '0,05' };
  sheet.releves = [{ id: 'r1', date: '2026-12-28', nature: 'M – Maintenance', agent: '', observations: '', values: {}, items: { [sheet.items[0].id]: { isolement: '0,04' } } }];
  const saved = await ipc('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet });
  expect(saved.error).toBeUndefined();
  sheetId = saved.ok.id;
  await page.evaluate(() => {
    localStorage.setItem('theme', 'dark');
    document.documentElement.setAttribute('data-theme', 'dark');
  });
  await to(`#/chantiers/${projectId}/maintenance/${saved.ok.id}`);
  const value = page.getByRole('article', { name: 'Relevé du 28/12/2026' }).getByLabel(/24 V poste : Isolement/);
  await expect(value).toHaveValue('0,04');
  await expect(value).toHaveAttribute('aria-invalid', 'true');
  const ratios_of = (selector: string) => page.evaluate((selector) => {
    const rgb = (c: string) => (c.match(/[\d.]+/g) ?? []).map(Number);
    const lum = ([r, g, b]: number[]) => {
      const f = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    // The ground as painted: the translucent grounds (a badge's soft colour) laid over the first opaque one.
    const behind = (e: Element | null): number[] => {
      const layers: number[][] = [];
      for (; e; e = e.parentElement) {
        const c = rgb(getComputedStyle(e).backgroundColor);
        if (c.length < 3 || (c.length >= 4 && c[3] === 0)) continue;
        layers.push(c);
        if (c.length < 4 || c[3] >= 1) break;
      }
      let ground = layers.length && (layers[layers.length - 1].length < 4 || layers[layers.length - 1][3] >= 1) ? layers.pop()!.slice(0, 3) : [255, 255, 255];
      for (const [r, g, b, a] of layers.reverse()) ground = [r * a + ground[0] * (1 - a), g * a + ground[1] * (1 - a), b * a + ground[2] * (1 - a)];
      return ground;
    };
    const ratio = (e: Element) => {
      const [a, b] = [lum(rgb(getComputedStyle(e).color)), lum(behind(e))];
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    };
    return [...document.querySelectorAll(selector)].map((e) => Math.round(ratio(e) * 100) / 100);
  }, selector);
  const ratios = await ratios_of('.input.invalid, .limit-flag');
  expect(ratios.length).toBeGreaterThanOrEqual(2);
  expect(ratios.filter((r) => r < 4.5)).toEqual([]);
  // The deadlines' badges of the project's documents, "0 périmé" in red on its soft ground, as every badge.
  await to(`#/chantiers/${projectId}/management`);
  await expect(page.getByText('0 périmé', { exact: true })).toBeVisible();
  const badges = await ratios_of('.badge');
  expect(badges.length).toBeGreaterThanOrEqual(2);
  expect(badges.filter((r) => r < 4.5)).toEqual([]);
  await page.evaluate(() => {
    localStorage.setItem('theme', 'light');
    document.documentElement.setAttribute('data-theme', 'light');
  });
});

test('the poste dialog keeps its buttons in place while the commune and the position bring the map in, and one tap saves it', async ({ browser }) => {
  const faults: string[] = [];
  for (const [k, size] of SIZES.entries()) {
    const context = await browser.newContext({ viewport: { width: size.width, height: size.height }, hasTouch: size.touch, locale: 'fr-FR', bypassCSP: true });
    const p = await context.newPage();
    await p.goto(served.address);
    await p.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/donnees`);
    await p.getByRole('button', { name: 'Ajouter un poste' }).click();
    const dialog = p.getByRole('dialog', { name: /poste/i });
    const save = dialog.getByRole('button', { name: 'Enregistrer', exact: true });
    await dialog.getByLabel('Désignation *').fill(`PRS ${k + 20}`);
    const at = async () => (await save.evaluate((e) => e.getBoundingClientRect().top - e.closest('[role="dialog"]')!.querySelector('form')!.getBoundingClientRect().top));
    const before = await at();
    await dialog.getByLabel('Commune / gare').pressSequentially('Creil');
    await dialog.getByLabel('Position GPS').pressSequentially('49.2577,2.4836');
    if ((await at()) !== before) faults.push(`${size.name}: the button moved by ${(await at()) - before} px`);
    // The position field still focused: one tap saves the poste, with its position.
    if (size.touch) await save.tap();
    else await save.click();
    await expect(dialog).toHaveCount(0);
    const records = (await ipc('list_project_records', { projectId })).ok as { kind: string; fields: Record<string, string> }[];
    expect(records.find((r) => r.fields.name === `PRS ${k + 20}`)?.fields.position).toBe('49.257700,2.483600');
    await context.close();
  }
  expect(faults).toEqual([]);
});

test('the page opened without its key is refused by a page of its own, titled and in French', async ({ browser }) => {
  const context = await browser.newContext({ locale: 'fr-FR' });
  const p = await context.newPage();
  const response = await p.goto(served.address.split('?')[0]);
  expect(response?.status()).toBe(403);
  await expect(p).toHaveTitle('Accès refusé · Quentrovia Studio');
  expect(await p.evaluate(() => document.documentElement.lang)).toBe('fr');
  await expect(p.locator('body')).toHaveText('Accès refusé : secret de lancement absent ou invalide.');
  await context.close();
});

test('at 390 px, on a phone and in a narrow window, the top bar leaves the screen to the work', async ({ browser }) => {
  const heights: Record<string, number> = {};
  for (const phone of [true, false]) {
    const context = await browser.newContext({
      viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: phone, ...(phone ? { userAgent: PHONE_AGENT } : {}), locale: 'fr-FR',
    });
    const p = await context.newPage();
    await p.goto(served.address);
    const bar = p.locator('header.topbar');
    await expect(bar).toBeVisible();
    await expect(p.locator('h1')).toBeVisible();
    heights[phone ? 'phone' : 'window'] = Math.round((await bar.boundingBox())!.height);
    await p.screenshot({ path: artifact(`field-book-topbar-390-${phone ? 'phone' : 'window'}.png`) });
    // Every action still there, whole, and nothing scrolls sideways.
    await expect(bar.getByTestId('connection-pill')).toBeVisible();
    await expect(bar.getByRole('button', { name: 'Verrouiller la session' })).toBeInViewport({ ratio: 1 });
    await expect(bar.getByRole('button', { name: 'Ouvrir mon profil' })).toBeInViewport({ ratio: 1 });
    expect(await overflow(p)).toBe(0);
    await context.close();
  }
  // A fifth of the screen at most, where it took 186 px.
  expect(Object.entries(heights).filter(([, h]) => h > 844 / 7)).toEqual([]);
});

test('typing in a maintenance sheet at 1024 px under a finger, the loupe and the field’s box stay in view, as at 1366', async ({ browser }) => {
  for (const [width, height] of [[1024, 768], [1366, 768]]) {
    const p = await touch_page(browser, width, height);
    await p.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/maintenance/${sheetId}`);
    const value = p.getByRole('article', { name: 'Relevé du 28/12/2026' }).getByLabel(/24 V poste : Isolement/);
    await value.scrollIntoViewIfNeeded();
    await value.click();
    await value.fill('0,06');
    await expect(p.locator('[data-loupe]')).toBeVisible();
    await expect(p.locator('[data-loupe]')).toBeInViewport();
    await expect(p.locator('[data-focus-box]').first()).toBeInViewport();
    await expect(value).toBeInViewport();
    await p.screenshot({ path: artifact(`field-book-loupe-${width}.png`) });
    await p.context().close();
  }
});
