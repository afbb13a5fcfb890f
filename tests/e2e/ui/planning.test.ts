// The planning of a project against the real core: events created (one repeated every weekday until a date),
// dragged, stretched, cancelled, restored, duplicated and deleted; a double booking and a leave each give
// their sentence; the week is copied; the week PDF passes qpdf and shows its title and columns; the calendar
// file parses with python3-icalendar with every event and accent intact; the dashboard lists the coming
// events. Screenshots at 1366×768 and 768×1024, and axe-core on each.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, reload_signed_out, type Served } from './server';
import { axe } from './checks';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const TECH = { firstName: 'Yanis', lastName: 'Benali', username: 'ybenali', password: 'pointage-terrain-77', email: '', phone: '', role: 'technician' };
const NUMBER = 'PL-2026-007';
const LONG_TITLE = 'Vérification des équipements électriques du poste d’aiguillage, côté évitement';

let served: Served;
let page: Page;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const pad = (n: number) => String(n).padStart(2, '0');
const iso = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
/** The dates of this week, Monday first. */
function week(offset = 0): string[] {
  const now = new Date();
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7) + offset * 7);
  return Array.from({ length: 7 }, (_, i) => iso(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + i)));
}
const days = week();

const notice = () => page.locator('.notice[role="status"]');
const editor = () => page.getByRole('dialog', { name: /événement/i });
const event = (title: string) => page.locator(`.week-event-body[data-event="${title}"]`);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  expect((await page_ipc(page, 'create_user', { input: TECH })).error).toBeUndefined();
  const project = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Creil', number: NUMBER, companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  const site = await page_ipc(page, 'save_project_record', {
    input: { id: null, projectId, kind: 'site', parentId: null, equipmentId: null, revision: null, fields: { name: 'Base de Creil', position: '49.2576,2.4778' } },
  });
  expect(site.error).toBeUndefined();
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

async function fill_event(o: { title: string; kind?: string; start: string; end: string; allDay?: boolean; agents?: string[] }) {
  const d = editor();
  if (o.kind) await d.getByRole('button', { name: o.kind, exact: true }).click();
  await d.getByLabel('Intitulé *').fill(o.title);
  if (o.allDay && !(await d.getByLabel('Toute la journée').isChecked())) await d.getByLabel('Toute la journée').check();
  await d.getByLabel('Début *').fill(o.start);
  await d.getByLabel('Fin *').fill(o.end);
  for (const a of o.agents ?? []) await d.getByRole('group', { name: /Agents/ }).getByLabel(a).check();
}

test('an event repeated every weekday until Friday, then moved and stretched by dragging', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: new RegExp(NUMBER) }).click();
  await page.getByRole('button', { name: /^Planning/ }).click();
  await expect(page.getByRole('heading', { name: 'Planning', level: 1 })).toBeVisible();
  await expect(page).toHaveURL(new RegExp(`#/chantiers/${projectId}/planning$`));
  await page.getByRole('button', { name: 'Semaine', exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`#/chantiers/${projectId}/planning/${days[0]}$`));

  await page.getByRole('button', { name: 'Nouvel événement' }).click();
  // The checks answer at their fields before anything is sent.
  await editor().getByLabel('Intitulé *').fill('');
  await editor().getByRole('button', { name: 'Enregistrer' }).click();
  await expect(editor().getByText('Renseignez l’intitulé de l’événement.')).toBeVisible();
  await expect(editor().getByLabel('Intitulé *')).toBeFocused();
  await fill_event({ title: 'Essai CdV 12', kind: 'Essai', start: `${days[0]}T08:00`, end: `${days[0]}T12:00` });
  await editor().getByLabel('Répéter').selectOption('weekdays');
  await editor().getByLabel('Jusqu’au').fill(days[4]);
  await editor().getByRole('button', { name: 'Enregistrer' }).click();
  await expect(notice()).toHaveText('5 événements enregistrés.');
  await expect(event('Essai CdV 12')).toHaveCount(5);

  // Dragging one hour down moves it by an hour; the lower edge stretches it by half an hour.
  const first = event('Essai CdV 12').first();
  await first.scrollIntoViewIfNeeded();
  const box = (await first.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 30, { steps: 4 });
  await page.mouse.move(box.x + box.width / 2, box.y + 10 + 46, { steps: 4 });
  await page.mouse.up();
  await expect(notice()).toContainText('« Essai CdV 12 » est déplacé :');
  await expect(notice()).toContainText('09:00 – 13:00');
  const stretch = page.locator('.week-event-stretch[data-stretch="Essai CdV 12"]').first();
  await stretch.scrollIntoViewIfNeeded();
  const edge = (await stretch.boundingBox())!;
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
  await page.mouse.down();
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2 + 23, { steps: 5 });
  await page.mouse.up();
  await expect(notice()).toContainText('« Essai CdV 12 » se termine maintenant :');
  await expect(notice()).toContainText('09:00 – 13:30');
  // A press that moves less than 4 px is a click: the editor opens.
  await event('Essai CdV 12').nth(1).scrollIntoViewIfNeeded();
  const b2 = (await event('Essai CdV 12').nth(1).boundingBox())!;
  await page.mouse.move(b2.x + 20, b2.y + 10);
  await page.mouse.down();
  await page.mouse.move(b2.x + 22, b2.y + 11);
  await page.mouse.up();
  await expect(editor()).toBeVisible();
  await editor().getByRole('button', { name: 'Retour au planning' }).click();
  await page.screenshot({ path: artifact('planning-01-semaine-1366x768.png') });
});

test('a double booking and a leave give their sentences', async () => {
  await page.getByRole('button', { name: 'Nouvel événement' }).click();
  await fill_event({ title: 'Réunion sécurité', kind: 'Réunion', start: `${days[0]}T10:00`, end: `${days[0]}T11:00` });
  await editor().getByRole('button', { name: 'Enregistrer' }).click();
  await expect(editor()).toHaveCount(0);
  await page.getByRole('button', { name: 'Nouvel événement' }).click();
  await fill_event({ title: LONG_TITLE, kind: 'Congé', start: days[1], end: days[1], allDay: true });
  await editor().getByRole('button', { name: 'Enregistrer' }).click();
  await expect(editor()).toHaveCount(0);
  const panel = page.getByRole('region', { name: /à vérifier cette semaine/ });
  await expect(panel).toContainText(/est déjà affecté : Réunion sécurité/);
  await expect(panel).toContainText(`est en congé / absence (${LONG_TITLE})`);
});

test('cancel, restore, duplicate and delete', async () => {
  const open = async (n: number) => {
    await event('Essai CdV 12').nth(n).focus();
    await page.keyboard.press('Enter');
    await expect(editor()).toBeVisible();
  };
  await open(2);
  await editor().getByRole('button', { name: 'Annuler l’événement' }).click();
  await editor().getByLabel('Motif de l’annulation').fill('Coupure refusée, météo');
  await editor().getByRole('button', { name: 'Confirmer l’annulation' }).click();
  await expect(editor()).toHaveCount(0);
  await expect(page.locator('.week-event.cancelled')).toHaveCount(1);
  await expect(page.locator('.week-event.cancelled')).toContainText('[ANNULÉ] Essai CdV 12');
  await page.locator('.week-event.cancelled .week-event-body').focus();
  await page.keyboard.press('Enter');
  await editor().getByRole('button', { name: 'Rétablir' }).click();
  await expect(editor()).toHaveCount(0);
  await expect(page.locator('.week-event.cancelled')).toHaveCount(0);

  await open(3);
  await editor().getByRole('button', { name: 'Dupliquer' }).click();
  await expect(page.getByRole('dialog', { name: 'Nouvel événement' })).toBeVisible();
  await expect(editor().getByLabel('Intitulé *')).toHaveValue('Essai CdV 12');
  await editor().getByLabel('Intitulé *').fill('Essai CdV 12 bis');
  await editor().getByLabel('Début *').fill(`${days[5]}T08:00`);
  await editor().getByRole('button', { name: 'Enregistrer' }).click();
  await expect(event('Essai CdV 12 bis')).toHaveCount(1);
  await event('Essai CdV 12 bis').focus();
  await page.keyboard.press('Enter');
  await editor().getByRole('button', { name: 'Supprimer' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Supprimer' }).click();
  await expect(event('Essai CdV 12 bis')).toHaveCount(0);
});

test('the week is copied to the next, leave left out', async () => {
  await page.getByRole('button', { name: 'Copier la semaine' }).click();
  const dialog = page.getByRole('alertdialog');
  await expect(dialog).toContainText('Copier les 6 événements de la semaine');
  await expect(dialog).toContainText('Les congés et absences ne sont pas copiés.');
  await dialog.getByRole('button', { name: 'Copier' }).click();
  await expect(notice()).toContainText('6 événements copiés sur la semaine');
  const next = week(1);
  await expect(page).toHaveURL(new RegExp(`/planning/${next[0]}$`));
  await expect(event('Essai CdV 12')).toHaveCount(5);
  await expect(event(LONG_TITLE)).toHaveCount(0);
  // Back returns to the copied week.
  await page.goBack();
  await expect(page).toHaveURL(new RegExp(`/planning/${days[0]}$`));
});

test('the week PDF and the calendar file', async () => {
  const folder = served.exportDir!;
  await page.getByRole('button', { name: 'PDF de la semaine' }).click();
  await expect(notice()).toContainText('PDF enregistré : ');
  const pdf = readdirSync(folder).find((f) => f.endsWith('.pdf'))!;
  expect(pdf).toMatch(new RegExp(`^Planning ${NUMBER} semaine \\d+\\.pdf$`));
  execFileSync('qpdf', ['--check', join(folder, pdf)], { stdio: 'pipe' });
  const text = execFileSync('pdftotext', ['-layout', join(folder, pdf), '-'], { encoding: 'utf8' });
  expect(text).toMatch(/Planning · semaine \d+/);
  for (const column of ['Horaires', 'Type', 'Intitulé', 'Lieu', 'Agents', 'Autorisation · contact · consignes', 'Points à vérifier']) {
    expect(text).toContain(column);
  }
  expect(text).toContain('Essai CdV 12');
  expect(text).toMatch(/Quentrovia Studio · PL-2026-007 · Poste de Creil · page 1\/\d/);

  await page.getByRole('button', { name: 'Agenda (.ics)' }).click();
  await expect(notice()).toContainText('Agenda enregistré : ');
  const ics = readdirSync(folder).find((f) => f.endsWith('.ics'))!;
  expect(ics).toBe(`Planning ${NUMBER} équipe.ics`);
  const raw = readFileSync(join(folder, ics));
  const lines = raw.toString('utf8').split('\r\n');
  for (const l of lines) expect(Buffer.byteLength(l, 'utf8')).toBeLessThanOrEqual(75);
  const parsed = execFileSync(
    '/usr/bin/python3',
    ['-c', 'import sys, json, icalendar\ncal = icalendar.Calendar.from_ical(open(sys.argv[1], "rb").read())\nprint(json.dumps([str(e.get("summary")) for e in cal.walk("VEVENT")]))', join(folder, ics)],
    { encoding: 'utf8' },
  );
  const summaries: string[] = JSON.parse(parsed);
  expect(summaries).toHaveLength(13);
  expect(summaries).toContain(LONG_TITLE);
  expect(summaries.filter((s) => s === 'Essai CdV 12 · Essai')).toHaveLength(10);
});

test('the dashboard lists the coming events; both sizes pass axe', async ({ browser }) => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  const coming = page.getByRole('article').filter({ has: page.getByRole('heading', { name: 'Événements à venir' }) });
  await expect(coming.getByRole('button', { name: /Essai CdV 12|Réunion sécurité/ }).first()).toBeVisible();
  await page.screenshot({ path: artifact('planning-02-tableau-de-bord-1366x768.png') });
  expect(await axe(page)).toEqual([]);

  for (const theme of ['light', 'dark']) {
    const context = await browser.newContext({ viewport: { width: 768, height: 1024 }, bypassCSP: true, locale: 'fr-FR' });
    await context.addInitScript((t) => window.localStorage.setItem('theme', t), theme);
    const tablet = await context.newPage();
    try {
      await tablet.goto(`${served.address}`);
      await tablet.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/planning/${days[0]}`);
      await expect(tablet.getByRole('heading', { name: 'Planning', level: 1 })).toBeVisible();
      await expect(tablet.locator('.week-event-body').first()).toBeVisible();
      await tablet.screenshot({ path: artifact(`planning-03-semaine-768x1024-${theme}.png`) });
      expect(await axe(tablet)).toEqual([]);
      await tablet.getByRole('button', { name: 'Mois', exact: true }).click();
      await expect(tablet.locator('.planning-month')).toBeVisible();
      await expect(tablet).toHaveURL(new RegExp(`/planning$`));
      await tablet.screenshot({ path: artifact(`planning-04-mois-768x1024-${theme}.png`) });
      expect(await axe(tablet)).toEqual([]);
    } finally {
      await context.close();
    }
  }
  // On a 390 px phone the month lists its days with events: each event readable, its time and title, and a finger's size.
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, bypassCSP: true, locale: 'fr-FR' });
  const phone = await context.newPage();
  try {
    await phone.goto(`${served.address}`);
    await phone.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/planning/${days[0]}`);
    await phone.getByRole('button', { name: 'Mois', exact: true }).click();
    const chip = phone.locator('.planning-month .event-chip').filter({ hasText: 'Essai CdV 12' }).first();
    await expect(chip).toBeVisible();
    await expect(chip).toContainText(/\d\d:\d\d Essai CdV 12/);
    const box = (await chip.boundingBox())!;
    expect(box.width).toBeGreaterThanOrEqual(200);
    expect(box.height).toBeGreaterThanOrEqual(44);
    expect(await phone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    await phone.screenshot({ path: artifact('planning-05-mois-390x844.png') });
    expect(await axe(phone)).toEqual([]);
  } finally {
    await context.close();
  }
  await page.goto(`${served.address}`);
});
