// The project's field folders against the real core: an anomaly sheet raised from a VT-book reserve, more
// sheets, a batch mail draft with its range subject and the "Suivi FA" workbook round trip; the missions of
// the book on a local profile (their refusal text); a cable with its insulation matrix
// and the three PDFs; the three safety documents (briefing in French, English and Arabic); a battery test
// from bench files and from a live reading of a pseudo-terminal bench. PDFs pass qpdf and their pages are
// kept as images; screens are photographed at tablet and laptop sizes and checked by axe-core.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { basename, join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import {
  create_admin_and_sign_in, new_vt_book_with_torch_fiche, open_project_folder, project_with_installation, pty_bench, send_frames,
  shots as photograph,
} from './field_setup';
import { child_scope } from './children';
import { print_through_pipeline } from './print';
import { faults_at_sizes } from './checks';

const ADMIN = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'terrain-poste-77-2026' };
const PROJECT = { name: 'Poste 77 Vémars', number: 'VEM-77', line: 'Paris à Lille' };

let served: Served;
let page: Page;
let projectId = '';
// The benches and their writers of each test, ended by its hook whatever became of it.
const benches = child_scope();
const exported = () => readdirSync(served.exportDir!, { recursive: true }).map(String);

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

/** A mail program for the drafts: a desktop entry that accepts the message, registered for message/rfc822. */
function mail_program(home: string): Record<string, string> {
  const apps = join(home, 'xdg', 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'qv-test-mail.desktop'), '[Desktop Entry]\nType=Application\nName=Messagerie de test\nExec=/bin/true %u\nMimeType=message/rfc822;\n');
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config', 'mimeapps.list'), '[Default Applications]\nmessage/rfc822=qv-test-mail.desktop\n');
  return { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_DIRS: `${join(home, 'xdg')}:/usr/local/share:/usr/share` };
}

const shots = (name: string) => photograph(page, `field-${name}`);

function qpdf_ok(file: string) {
  execFileSync('qpdf', ['--check', file], { stdio: 'pipe' });
  const out = artifact(file.split('/').pop()!.replace(/\.pdf$/, ''));
  execFileSync('pdftoppm', ['-png', '-r', '40', '-f', '1', '-l', '2', file, out], { stdio: 'pipe' });
}

const openFolder = (name: RegExp | string) => open_project_folder(page, PROJECT, name);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true, env: mail_program });
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  page = await context.newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, PROJECT, { name: 'Base Nord' }, {
    name: 'PRS 77', centres: JSON.stringify([{ id: 'c1', n: 'Centre 1', pk: '', de: '', a: '' }]),
  });
});

test.afterEach(() => benches.end());

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

test('an anomaly sheet is raised from a reserve, batched with others into one draft, and the Suivi FA goes out and back', async () => {
  await new_vt_book_with_torch_fiche(page, PROJECT.name);
  await page.getByRole('tab', { name: 'Réserves et écarts' }).click();
  await page.getByRole('button', { name: 'Nouvelle réserve' }).click();
  const r1 = page.getByRole('article', { name: 'Réserve R1' });
  await r1.getByLabel('Identification de la réserve ou de l’écart').fill('Torche absente');
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
  await r1.getByRole('button', { name: 'Créer une FA' }).click();
  const sheet = page.getByRole('dialog', { name: 'Nouvelle FA VT n°1' });
  await expect(sheet.getByLabel('Objet *')).toHaveValue('Torche absente');
  await sheet.getByLabel('Description').fill('Torche T12 manquante au PK 12+345.');
  await sheet.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByRole('dialog', { name: 'FA VT n°1' })).toBeVisible();
  // "Enregistrer" says what it did.
  await expect(page.getByRole('dialog', { name: 'FA VT n°1' }).getByRole('status')).toHaveText('FA VT n°1 enregistrée.');
  await page.getByRole('dialog', { name: 'FA VT n°1' }).getByRole('button', { name: 'Fermer' }).click();
  await expect(r1.getByRole('button', { name: 'Ouvrir la FA n°1' })).toBeVisible();

  await openFolder(/Fiches d’anomalie/);
  await expect(page.getByRole('heading', { name: 'Fiches d’anomalie', level: 1 })).toBeVisible();
  for (const subject of ['Câble coupé', 'Gaine fendue']) {
    await page.getByRole('button', { name: 'Nouvelle FA' }).click();
    const d = page.getByRole('dialog', { name: /^Nouvelle FA VT/ });
    await d.getByLabel('Objet *').fill(subject);
    await d.getByLabel('Poste').selectOption('PRS 77');
    if (subject === 'Gaine fendue') await d.getByLabel('Bloquante').check();
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    const saved = page.getByRole('dialog', { name: /^FA VT n°/ });
    if (subject === 'Gaine fendue') {
      // One sheet sent alone stops as the register does while the project has no MOE recipients.
      await saved.getByRole('button', { name: 'Envoyer à la MOE' }).click();
      await expect(saved.getByRole('alert')).toHaveText('Renseignez d’abord les destinataires MOE du chantier.');
      await expect(page.getByRole('alertdialog', { name: 'Le mail est parti ?' })).toHaveCount(0);
    }
    await saved.getByRole('button', { name: 'Fermer' }).click();
  }
  for (const n of [1, 2, 3]) await page.getByLabel(`Sélectionner FA VT n°${n}`).check();
  await page.getByRole('button', { name: 'Envoyer à la MOE (3)' }).click();
  await expect(page.getByTestId('fa-note')).toHaveText('Renseignez d’abord les destinataires MOE du chantier.');
  const settings = page.getByRole('dialog', { name: 'Envoi des FA du chantier' });
  await settings.getByLabel('Destinataires MOE').fill('moe@example.org');
  await settings.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByText('MOE : moe@example.org')).toBeVisible();
  await page.getByRole('button', { name: 'Envoyer à la MOE (3)' }).click();
  await expect(page.getByTestId('fa-note')).toHaveText('1 brouillon ouvert');
  const drafts = join(served.home, 'cache');
  const eml = readdirSync(drafts, { recursive: true }).map(String).find((f) => f.endsWith('.eml'))!;
  const message = readFileSync(join(drafts, eml), 'latin1');
  // The cover and the three sheets travel in one draft.
  expect(message.match(/Content-Disposition: attachment/gi)?.length).toBe(4);
  await shots('fa-envoi');
  await page.getByRole('alertdialog', { name: 'Le mail est parti ?' }).getByRole('button', { name: 'Le mail est parti' }).click();
  await expect(page.getByTestId('fa-note')).toContainText('3 FA passées « Envoyée » le');
  const listing = await ipc('fa_list', { projectId });
  expect(listing.ok.items.map((i: { fa: { status: string } }) => i.fa.status)).toEqual(['envoyee', 'envoyee', 'envoyee']);

  await page.getByRole('button', { name: 'Exporter le suivi' }).click();
  await expect(page.getByTestId('fa-note')).toContainText('Suivi exporté : ');
  const path = (await page.getByTestId('fa-note').textContent())!.replace('Suivi exporté : ', '').trim();
  expect(existsSync(path)).toBe(true);
  await page.getByRole('button', { name: 'Reprendre un suivi Excel' }).click();
  await page.getByLabel(/Chemin du fichier/).fill(path);
  await page.getByRole('button', { name: 'Choisir ce fichier' }).click();
  await expect(page.getByTestId('fa-note')).toHaveText('0 FA reprise du suivi Excel, 3 déjà présentes.');

  await page.getByRole('button', { name: 'FA VT n°1' }).click();
  const one = page.getByRole('dialog', { name: 'FA VT n°1' });
  await one.getByRole('button', { name: 'PDF' }).click();
  await expect(one.getByRole('status')).toContainText('PDF enregistré : ');
  const pdf = (await one.getByRole('status').textContent())!.replace('PDF enregistré : ', '').trim();
  qpdf_ok(pdf);
  // "Imprimer": the same sheet through the print pipeline, one A4 portrait page a sheet.
  const printed = await print_through_pipeline(page, one, served.home, 'fa-printed');
  expect(printed.suggested).toBe(basename(pdf));
  expect(printed.at.sizes[0]).toBe('210mm 297mm qv-print-0');
  qpdf_ok(printed.file);
  expect(execFileSync('pdftotext', [printed.file, '-']).toString()).toContain('Torche absente');
  await one.getByRole('button', { name: 'Fermer' }).click();
});

test('a cable gets its insulation matrix, a flagged cell and its three PDFs', async () => {
  await openFolder(/Fiches câbles/);
  await page.getByRole('button', { name: 'Nouveau câble' }).click();
  await page.getByRole('dialog', { name: 'Nouveau câble' }).getByRole('button', { name: 'Créer la fiche' }).click();
  const ed = page.getByRole('dialog', { name: 'Nouveau câble' });
  await ed.getByLabel('Nom du câble').fill('C12');
  await expect(page.getByRole('dialog', { name: 'C12' })).toBeVisible();
  const c = page.getByRole('dialog', { name: 'C12' });
  await c.getByLabel('Type de câble').selectOption({ label: 'ZPFU 2P 1 mm²' });
  await c.getByLabel('Longueur (m)').fill('600');
  await c.getByRole('button', { name: 'Ajouter une vérification' }).click();
  const matrix = c.getByRole('group', { name: 'Matrice d’isolement' });
  await expect(matrix.getByRole('textbox')).toHaveCount(3);
  await expect(c.getByText('Isolement minimal : 166,7 MΩ')).toBeVisible();
  await matrix.getByLabel('2/1').fill('150');
  await matrix.getByLabel('1/terre').fill('>150');
  await matrix.getByLabel('2/terre').fill('500');
  await expect(matrix.locator('.matrix-cell.flagged')).toHaveCount(1);
  await c.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('cable-note')).toContainText('Câble « C12 » enregistré');
  const stored = (await ipc('cable_list', { projectId })).ok.items[0];
  expect(stored.cable.checks[0].matrix).toEqual({ '2-1': '150', 'T-1': '>150', 'T-2': '500' });
  expect(stored.cable.checks[0].insulationWiresMohm).toBe(150);
  await page.getByRole('button', { name: 'C12' }).click();
  await page.getByRole('dialog', { name: 'C12' }).getByRole('button', { name: 'Fiches PDF' }).click();
  const pdfs = page.getByRole('dialog', { name: 'Fiches PDF' });
  await pdfs.getByRole('button', { name: 'Enregistrer les PDF' }).click();
  await expect(pdfs.getByTestId('cable-pdf-result')).toContainText('PDF enregistré : ');
  const file = (await pdfs.getByTestId('cable-pdf-result').textContent())!.replace('PDF enregistré : ', '').trim();
  expect(file.endsWith('Dossier de vie - C12.pdf')).toBe(true);
  qpdf_ok(file);
  const pages = execFileSync('qpdf', ['--show-npages', file]).toString().trim();
  expect(Number(pages)).toBeGreaterThanOrEqual(4);
  await shots('cable');
  await pdfs.getByRole('button', { name: 'Fermer' }).click();
  await page.getByRole('dialog', { name: 'C12' }).getByRole('button', { name: 'Fermer' }).click();
});

test('the three safety documents are saved and printed, the briefing in French, English and Arabic', async () => {
  await openFolder(/Sécurité/);
  for (const [kind, title] of [['Briefing sécurité', /Briefing sécurité du/], ['Installation en service', /Installation en service/], ['Suivi de l’isolement', /Suivi de l’isolement/]] as const) {
    await page.getByRole('button', { name: 'Nouveau document' }).click();
    await page.getByRole('dialog', { name: 'Nouveau document de sécurité' }).getByRole('button', { name: kind }).click();
    const d = page.getByRole('dialog', { name: title });
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(d.getByTestId('safety-doc-note')).toHaveText('Document enregistré.');
    const langs = kind === 'Briefing sécurité' ? ['fr', 'en', 'ar'] : ['fr'];
    for (const lang of langs) {
      if (kind === 'Briefing sécurité') await d.getByLabel('Langue').selectOption(lang);
      const before = await d.getByTestId('safety-doc-note').textContent();
      await d.getByRole('button', { name: 'PDF' }).click();
      await expect(d.getByTestId('safety-doc-note')).not.toHaveText(before ?? '');
      await expect(d.getByTestId('safety-doc-note')).toContainText('PDF enregistré : ');
      const file = (await d.getByTestId('safety-doc-note').textContent())!.replace('PDF enregistré : ', '').trim();
      qpdf_ok(file);
      if (lang === 'ar') {
        const fonts = execFileSync('pdffonts', [file]).toString();
        expect(fonts).toContain('NotoSansArabic');
        expect(file).toContain('(AR)');
      }
    }
    await d.getByRole('button', { name: 'Fermer' }).click();
  }
  await expect(page.getByRole('list', { name: 'Documents de sécurité' }).getByRole('listitem')).toHaveCount(3);
  await shots('securite');
});

test('a briefing without its ASP part says so and keeps it from being typed; a point written is ticked; joined by the rules, it counts two pages', async ({ browser }) => {
  await openFolder(/Sécurité/);
  await page.getByRole('button', { name: 'Nouveau document' }).click();
  await page.getByRole('dialog', { name: 'Nouveau document de sécurité' }).getByRole('button', { name: 'Briefing sécurité' }).click();
  const d = page.getByRole('dialog', { name: /Briefing sécurité du/ });
  await expect(d.getByRole('checkbox', { name: 'Briefing ASP', exact: true })).not.toBeChecked();
  await expect(d.getByText('Imprimée seulement pour un briefing ASP : cochez « Briefing ASP » pour la remplir.')).toBeVisible();
  await expect(d.getByRole('textbox', { name: 'Délai de dégagement' })).toBeDisabled();
  await expect(d.getByRole('checkbox', { name: 'Délai de dégagement' })).toBeDisabled();
  // Ticked, the part can be typed; unticked again, it says so again.
  await d.getByRole('checkbox', { name: 'Briefing ASP', exact: true }).check();
  await expect(d.getByRole('textbox', { name: 'Délai de dégagement' })).toBeEnabled();
  await d.getByRole('checkbox', { name: 'Briefing ASP', exact: true }).uncheck();
  await expect(d.getByRole('textbox', { name: 'Délai de dégagement' })).toBeDisabled();
  const zone = d.getByRole('textbox', { name: 'Zone dangereuse' });
  await zone.pressSequentially('Voie 2 côté quai');
  await expect(d.getByRole('checkbox', { name: 'Zone dangereuse' })).toBeChecked();
  await d.getByLabel('Joindre la fiche des 10 règles qui sauvent').check();
  await d.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(d.getByTestId('safety-doc-note')).toHaveText('Document enregistré.');
  await d.getByRole('button', { name: 'PDF' }).click();
  await expect(d.getByTestId('safety-doc-note')).toContainText('PDF enregistré : ');
  const file = (await d.getByTestId('safety-doc-note').textContent())!.replace('PDF enregistré : ', '').trim();
  qpdf_ok(file);
  const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
  expect(text).toContain('[x] Zone dangereuse : Voie 2 côté quai');
  expect(text).toContain('Sans objet : chantier sans annonce (ASP).');
  expect(execFileSync('qpdf', ['--show-npages', file]).toString().trim()).toBe('2');
  expect([text.includes('Page 1/2'), text.includes('Page 2/2'), /(?<!\d)1\/1(?!\d)/.test(text)]).toEqual([true, true, false]);
  await d.getByRole('button', { name: 'Fermer' }).click();
  // The editor at each size: its targets, no sideways scroll, no serious finding, no page error.
  const faults = await faults_at_sizes(browser, served.address, async (p) => {
    await p.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/securite`);
    await p.getByRole('list', { name: 'Documents de sécurité' }).getByRole('button', { name: /Briefing sécurité du/ }).last().click();
    await expect(p.getByRole('dialog', { name: /Briefing sécurité du/ }).getByText('Imprimée seulement pour un briefing ASP', { exact: false })).toBeVisible();
  });
  expect(faults).toEqual([]);
});

const BENCH_FILE = 'BANC V2.1 48V 50A 52.10V 42.00V 20.0A 36000s 60s 01/03/2026_08:00:00\r\nREM1 Courbe client: SNCF\r\nREM2 Testeur: Hélène\r\nREM3 Remarque: essai\r\n0 52.10 20.0 0.0\r\n60 51.90 20.0 0.3\r\n120 51.70 20.0 0.7\r\n180 51.50 20.0 1.0\r\n';

test('a battery test is imported from bench files, saved, and printed as dossier and curve', async () => {
  // The screen's errors on the way, to be none.
  const errors: string[] = [];
  const heard = (e: Error) => errors.push(String(e));
  page.on('pageerror', heard);
  await openFolder(/Décharges batteries/);
  await page.locator('#bench-files').setInputFiles([
    { name: 'essai.txt', mimeType: 'text/plain', buffer: Buffer.from(BENCH_FILE) },
    { name: 'vide.txt', mimeType: 'text/plain', buffer: Buffer.from('n importe quoi\n') },
  ]);
  await expect(page.getByTestId('battery-note')).toHaveText('« vide.txt » n’est pas un fichier de mesure du banc de décharge : en-tête du banc introuvable.');
  const d = page.getByRole('dialog', { name: /Test autonomie batterie/ });
  await expect(d.getByTestId('bench-recording')).toContainText('essai.txt · 4 points');
  // Closed unsaved, the new test asks before its imported points go; kept, nothing is lost.
  await d.getByRole('button', { name: 'Fermer', exact: true }).first().click();
  const asked = page.getByRole('alertdialog', { name: 'Abandonner le nouvel essai ?' });
  await expect(asked).toContainText('L’essai n’a pas encore été enregistré : ses 4 points importés seront perdus.');
  await asked.getByRole('button', { name: 'Rester sur l’essai' }).click();
  await expect(d.getByTestId('bench-recording')).toContainText('essai.txt · 4 points');
  // Element voltages at floating: an element 10 % off the branch median is flagged.
  const branch = d.getByRole('group', { name: 'Branche 1 · À tension de floating' });
  // Typed as on the bench, a tap and one key at a time: each cell keeps its focus and every key.
  for (const [n, v] of [[1, '2,23'], [2, '2,24'], [3, '2,01'], [4, '2,22']] as const) {
    const cell = branch.getByLabel(`Branche 1 élément ${n}`, { exact: true });
    await cell.click();
    await page.keyboard.type(v, { delay: 80 });
    await expect(cell).toBeFocused();
    await expect(cell).toHaveValue(v);
  }
  await branch.getByLabel('Branche 1 élément 4', { exact: true }).press('Tab');
  await expect(branch.getByLabel('Branche 1 élément 3', { exact: true })).toHaveAttribute('aria-invalid', 'true');
  await expect(branch.getByText('Écart de plus de 5 % avec la médiane de la branche : vérifiez les éléments signalés.')).toBeVisible();
  await expect(branch).toContainText('total à relever · floating attendu 26,76 V');
  // The MCA timeline from the curve: coupure mode by default.
  await d.getByLabel('Capacité (Ah)').fill('100');
  await expect(d.getByTestId('mca-timeline')).toContainText('Alarme A « Absence secteur »');
  await d.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(d.getByTestId('battery-doc-note')).toHaveText('Essai de décharge enregistré.');
  for (const [button, prefix] of [['Courbe PDF', 'PDF enregistré : '], ['Dossier PDF', 'Dossier PDF enregistré : ']]) {
    await d.getByRole('button', { name: button }).click();
    await expect(d.getByTestId('battery-doc-note')).toHaveText(new RegExp(`^${prefix}`));
    qpdf_ok((await d.getByTestId('battery-doc-note').textContent())!.replace(prefix, '').trim());
  }
  await shots('batterie');
  await d.getByRole('button', { name: 'Fermer' }).click();
  // Listed with its date the French way.
  await expect(page.getByLabel('Essais de décharge')).toContainText(/Test autonomie batterie · \d{2}\/\d{2}\/\d{4}/);
  page.off('pageerror', heard);
  expect(errors).toEqual([]);
});

function frame(state: number, current: number, volts: number, minutes: number): string {
  const p = (n: number, w: number) => String(n).padStart(w, '0');
  return `${state}000000${p(current, 3)}0100${p(420, 4)}000${p(Math.round(volts * 10), 4)}00${p(minutes, 2)}${p(0, 4)}0X`;
}

test('a live reading of a pseudo-terminal bench records points and autosaves the curve', async () => {
  const { port, feed } = await pty_bench(benches, join(served.home, 'bench'));
  await page.getByRole('button', { name: 'Nouvel essai' }).click();
  const d = page.getByRole('dialog', { name: /Test autonomie batterie/ });
  await d.getByLabel('Port série').fill(port);
  await d.getByRole('button', { name: 'Lire le banc' }).click();
  await expect(d.getByTestId('bench-status')).toBeVisible();
  await send_frames(benches, feed, frame(2, 20, 52.1, 0), 4);
  await expect(d.getByTestId('bench-status')).toContainText('Décharge en cours · 52,1 V · 20 A');
  await expect(d.getByTestId('bench-recording')).toContainText(/decharge_\d{8}_\d{2}h\d{2}m\d{2}s\.txt · [2-9] point/);
  await d.getByRole('button', { name: 'Arrêter la lecture' }).click();
  await expect(d.getByTestId('battery-doc-note')).toHaveText('Essai enregistré sur ce poste — envoyé au serveur à la fin de la décharge.');
  await shots('banc');
  await d.getByRole('button', { name: 'Fermer' }).click();
});

test('the bench’s alarms sound and repeat every 30 s until dismissed: a silent bench, then a link lost', async ({ browser }) => {
  // A page of its own, whose clock the test moves and whose sound is heard by a stand-in of the audio output.
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  await context.addInitScript(() => {
    const tones: { hz: number; at: number }[] = [];
    (window as unknown as { __tones: typeof tones }).__tones = tones;
    class Heard {
      currentTime = 0;
      state = 'running';
      destination = {};
      resume() { return Promise.resolve(); }
      close() { return Promise.resolve(); }
      createOscillator() {
        const osc = { frequency: { value: 0 }, connect() {}, stop() {}, start: (at: number) => tones.push({ hz: osc.frequency.value, at }) };
        return osc;
      }
    }
    (window as unknown as { AudioContext: unknown }).AudioContext = Heard;
  });
  await context.clock.install();
  const alarmPage = await context.newPage();
  const attention: unknown[] = [];
  alarmPage.on('request', (r) => {
    const body = r.postData() ?? '';
    if (r.url().endsWith('/ipc') && body.includes('window.request_user_attention')) attention.push(JSON.parse(body).args);
  });
  const tones = () => alarmPage.evaluate(() => (window as unknown as { __tones: { hz: number; at: number }[] }).__tones.map((t) => [t.hz, t.at]));
  await alarmPage.goto(served.address);
  await expect(alarmPage.getByRole('navigation', { name: 'Navigation principale' })).toBeVisible();
  await open_project_folder(alarmPage, PROJECT, /Décharges batteries/);

  const { port, socat } = await pty_bench(benches, join(served.home, 'bench-alarm'));
  await alarmPage.getByRole('button', { name: 'Nouvel essai' }).click();
  const d = alarmPage.getByRole('dialog', { name: /Test autonomie batterie/ });
  await d.getByLabel('Port série').fill(port);
  await d.getByRole('button', { name: 'Lire le banc' }).click();
  await expect(d.getByTestId('bench-status')).toContainText('En attente de la première mesure…');
  expect(await tones()).toEqual([]);

  // No measure for 15 s: the alert shows, two 880 Hz tones 0.35 s apart, and the window is asked for attention.
  await alarmPage.clock.fastForward(16_000);
  const silent = d.getByRole('alert').filter({ hasText: 'Le banc ne répond plus' });
  await expect(silent).toContainText('Câble RS232 débranché ou banc éteint');
  await expect.poll(tones).toEqual([[880, 0], [880, 0.35]]);
  await expect.poll(() => attention).toEqual([{ value: 1 }]);
  // Unheeded, it is heard again every 30 s; dismissed, it stops.
  await alarmPage.clock.runFor(30_000);
  await expect.poll(async () => (await tones()).length).toBe(4);
  await alarmPage.clock.runFor(30_000);
  await expect.poll(async () => (await tones()).length).toBe(6);
  await silent.getByRole('button', { name: 'OK' }).click();
  await expect(silent).toHaveCount(0);
  await alarmPage.clock.runFor(61_000);
  expect((await tones()).length).toBe(6);
  await expect(d.getByRole('alert').filter({ hasText: 'Le banc ne répond plus' })).toHaveCount(0);
  // No measure ever came: the time counts from the opening of the link, never as a "last measure".
  await expect(d.getByTestId('bench-status')).toHaveText(/^En attente de la première mesure… · liaison ouverte il y a \d+ s$/);

  // The adapter pulled out: the link closes with its error, which is heard at once and again every 30 s.
  socat.kill();
  const lost = d.getByRole('alert').filter({ hasText: 'Lecture du banc interrompue' });
  await expect(lost).toContainText('Rebranchez l’adaptateur USB du câble, puis cliquez sur « Reprendre »');
  // The system's error in French.
  await expect(lost).toContainText('Liaison avec le banc interrompue (erreur d’entrée-sortie) : câble ou adaptateur débranché ?');
  await expect(lost.getByRole('button', { name: 'Aller à la courbe du banc' })).toBeVisible();
  await expect.poll(async () => (await tones()).length).toBe(8);
  await alarmPage.clock.runFor(30_000);
  await expect.poll(async () => (await tones()).length).toBe(10);
  expect((await tones()).every(([hz]) => hz === 880)).toBe(true);
  expect(attention.length).toBe(5);
  await lost.getByRole('button', { name: 'OK' }).click();
  await alarmPage.clock.runFor(61_000);
  expect((await tones()).length).toBe(10);
  await context.close();
});

test('a book of a local profile offers no missions', async () => {
  await page.keyboard.press('Control+k');
  await page.keyboard.type('contr');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  // The area opens on its project list (once loaded) or straight on the project last shown.
  const card = page.getByRole('button', { name: /Poste 77 Vémars/ });
  const book = page.locator('#content').getByText('Cahier VT 77-0', { exact: true });
  await expect(card.or(book)).toBeVisible();
  if (await card.count()) await card.click();
  await book.click({ timeout: 15_000 });
  await expect(page.getByRole('tab', { name: 'Page de garde' })).toBeVisible();
  await expect(page.getByRole('tab', { name: 'Missions' })).toHaveCount(0);
  await shots('missions-local');
});
