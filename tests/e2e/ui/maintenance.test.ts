// Maintenance sheets against the real core: an insulation sheet and an earth sheet created on a poste,
// filled with the completion meter and the live preview following, saved (and a stale save refused
// without losing the input), found again after a reload, and exported through the real save commands
// into serve's export folder, a second export of one name kept beside the first. The exported PDFs are
// checked with qpdf and their pages kept as images; the workbooks are opened by LibreOffice and read back
// with openpyxl (values, footer, logo).
import { test, expect, type Page, type Route } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, renameSync, statSync, writeFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { serve, artifact, type Served, page_ipc, reload_signed_out } from './server';
import { libreoffice_to_pdf } from './office';
import { print_through_pipeline } from './print';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const FOOTER = 'Équipe Nord & Co';
const PYTHON = '/usr/bin/python3';

let served: Served;
let page: Page;
let projectId = '';
const exported: { name: string; bytes: Buffer }[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

async function signIn() {
  await page.getByLabel('Identifiant').fill(ADMIN.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(ADMIN.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('navigation', { name: 'Navigation principale' })).toBeVisible();
}

/** Opens the project's maintenance sheets; `note`: what its folder on the project page says it holds. */
async function openMaintenance(note?: string) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.getByRole('button', { name: /PDM-2026-001/ }).click();
  const folder = page.getByRole('button', { name: /Fiches de maintenance/ });
  if (note) await expect(folder).toContainText(note);
  await folder.click();
  await expect(page.getByRole('heading', { name: 'Fiches de maintenance' })).toBeVisible();
}

/** A small PNG, a red square: the project's logo. */
function red_png(): Buffer {
  const size = 24;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(size * 3, Buffer.from([200, 30, 40]))]);
  const raw = Buffer.concat(Array.from({ length: size }, () => row));
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b: Buffer) => {
    let c = 0xffffffff;
    for (const x of b) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (kind: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(kind), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await browser.newPage();
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  await reload_signed_out(page);
  await signIn();
  const project = await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste de Marly', number: 'PDM-2026-001', companyId: null, status: 'active', details: { line: 'Gonesse à Lille' } },
  });
  projectId = project.ok;
  expect(projectId).toBeTruthy();
  const record = (kind: string, parentId: string | null, fields: Record<string, string>) =>
    ipc('save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  expect((await record('site', null, { name: 'Base Nord' })).error).toBeUndefined();
  const site = (await ipc('list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'site');
  expect((await record('installation', site.id, { name: 'SEI 13', pk: '17+920', lineName: 'Gonesse à Lille-Frontière' })).error).toBeUndefined();
  // A second poste whose insulation sheet has more circuits and relevés than one form holds.
  expect((await record('installation', site.id, { name: 'SEI 14', pk: '18+100' })).error).toBeUndefined();
  const sei14 = (await ipc('list_project_records', { projectId })).ok.find((r: { fields: { name: string } }) => r.fields.name === 'SEI 14');
  const circuits = Array.from({ length: 11 }, (_, k) => ({ id: `00000000-0000-4000-8000-0000000000${String(k).padStart(2, '0')}`, label: `Circuit ${k + 1}`, fields: { minimum: '0,1' } }));
  const releves = Array.from({ length: 13 }, (_, n) => ({
    id: `00000000-0000-4000-9000-0000000000${String(n).padStart(2, '0')}`, date: `2025-${String(n % 12 + 1).padStart(2, '0')}-0${n < 12 ? 1 : 2}`,
    nature: 'M – Maintenance', agent: 'A. Petit', observations: '', values: {},
    items: Object.fromEntries(circuits.map((c) => [c.id, { isolement: '12' }])),
  }));
  const big = await ipc('maintenance_save', {
    projectId, id: null, expectedRevision: 0,
    sheet: { typeId: 'isolement', posteId: sei14.id, poste: 'SEI 14', repere: '', ligne: 'Gonesse', voie: '', pk: '', logoHash: null, identification: {}, items: circuits, releves, observations: '' },
  });
  expect(big.error).toBeUndefined();
  const dir = mkdtempSync(join(process.env.QV_TEST_TMP || tmpdir(), 'logo-'));
  writeFileSync(join(dir, 'logo.png'), red_png());
  const logo = await ipc('import_company_logo', { path: join(dir, 'logo.png') });
  expect(logo.ok).toBeTruthy();
  const settings = await ipc('maintenance_settings_save', { projectId, settings: { logoHash: logo.ok, footers: { isolement: FOOTER } } });
  expect(settings.error).toBeUndefined();
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const meter = () => page.getByRole('status', { name: 'Remplissage de la fiche' });
const previewState = () => page.locator('[data-preview-state]');

test('an insulation sheet is created, filled with the meter and the preview following, and saved', async () => {
  await openMaintenance();
  await expect(page.getByText('Aucune fiche de campagne pour ce poste', { exact: false })).toBeVisible();
  await page.getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByRole('radio', { name: /^Poste \(/ }).check();
  await dialog.getByLabel('Isolement du poste').check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();
  await expect(page.getByRole('heading', { name: /Isolement du poste/ })).toContainText('Nouvelle fiche');
  // A new sheet takes the poste's line and the type's default circuits.
  await expect(page.getByLabel('Ligne de')).toHaveValue('Gonesse');
  await expect(page.getByLabel('à', { exact: true })).toHaveValue('Lille-Frontière');
  await expect(page.getByLabel('Circuit 5')).toHaveValue('BAF 3');
  await expect(previewState()).toHaveText('À jour · 2 pages', { timeout: 30_000 });
  const before = await meter().textContent();
  // What the preview's state says at each change, once the page has handled it: a render of the earlier sheet
  // must never pass for the current one.
  await page.evaluate(() => {
    const told: string[] = ((window as unknown as { __toldAtChange: string[] }).__toldAtChange = []);
    const tell = () => told.push(document.querySelector('[data-preview-state]')?.textContent?.trim() ?? '');
    window.addEventListener('input', tell);
    window.addEventListener('change', tell);
  });

  await page.getByLabel('Lieu').fill('SEI 13 Marly');
  await page.getByLabel('24 V poste : Valeur minimale admissible').selectOption('0,05');
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  await releve.getByLabel(/24 V poste : Isolement/).fill('0,04');
  await releve.getByLabel(/BAF 1 : Isolement/).fill('> 1000');
  await releve.getByLabel('Nom et grade de l’agent').fill('J. Martin, TO');
  await releve.getByLabel('Conditions météo').selectOption('P – Pluie');
  await releve.getByLabel('Observations').fill('Boîte de jonction humide');
  // Below the circuit's minimum: red in the form, counted above the relevés.
  await expect(releve.getByLabel(/24 V poste : Isolement/)).toHaveAttribute('aria-invalid', 'true');
  await expect(page.getByText('1 valeur hors limites dans les relevés (en rouge).')).toBeVisible();
  await expect(meter()).not.toHaveText(before ?? '');
  const told = await page.evaluate(() => (window as unknown as { __toldAtChange: string[] }).__toldAtChange);
  expect(told.length).toBeGreaterThan(5);
  expect([...new Set(told)]).toEqual(['Mise à jour…']);
  // The value out of limits is listed on a page of its own after the sheet's two.
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });

  // The preview shows where the focused field prints, magnified in a 340 × 150 loupe drawn again sharply.
  await page.getByLabel('Lieu').focus();
  await expect(page.locator('[data-focus-box]').first()).toBeVisible();
  const loupe = page.locator('[data-loupe]');
  await expect(loupe).toBeVisible();
  expect(await loupe.evaluate((el) => [el.clientWidth + el.clientLeft * 2, el.clientHeight + el.clientTop * 2])).toEqual([340, 150]);
  await expect(loupe).toHaveAttribute('data-sharp', 'true');
  // A field printed low on the sheet: the pane scrolls until its box lies inside, 20 px or more from the edges.
  await releve.getByLabel('Observations').focus();
  const inside = () =>
    page.evaluate(() => {
      const pane = document.querySelector<HTMLElement>('.maintenance-preview')!;
      const box = document.querySelector<HTMLElement>('[data-focus-box]');
      if (!box || pane.scrollHeight <= pane.clientHeight) return 'pas de défilement';
      const p = pane.getBoundingClientRect();
      const b = box.getBoundingClientRect();
      return b.top - p.top >= 19 && p.bottom - b.bottom >= 19 ? 'visible' : `hors vue (${Math.round(b.top - p.top)})`;
    });
  await expect.poll(inside, { timeout: 10_000 }).toBe('visible');
  await page.screenshot({ path: artifact('maintenance-01-isolement-editeur.png') });

  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Isolement du poste » enregistrée.')).toBeVisible();
  await expect(page.getByRole('heading', { name: /Isolement du poste/ })).not.toContainText('Nouvelle fiche');
  expect(await page.evaluate(() => localStorage.getItem('quentrovia.maintenance.agent'))).toBe('J. Martin, TO');
});

test('a save against a revision changed elsewhere is refused with the core’s message and keeps the input', async () => {
  const list = await ipc('maintenance_list', { projectId });
  const stored = list.ok.items.find((i: { sheet: { poste: string } }) => i.sheet.poste === 'SEI 13');
  const changed = await ipc('maintenance_save', { projectId, id: stored.id, expectedRevision: stored.revision, sheet: { ...stored.sheet, observations: 'Ailleurs' } });
  expect(changed.error).toBeUndefined();
  await page.getByLabel('Observations générales').fill('Contrôle annuel');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'La fiche a été modifiée ailleurs' })).toContainText('La fiche a été modifiée ailleurs : rechargez-la avant de continuer.');
  await expect(page.getByLabel('Observations générales')).toHaveValue('Contrôle annuel');
  await expect(page.getByLabel('Lieu')).toHaveValue('SEI 13 Marly');
});

test('a poste has one sheet of a type without repère; the earth sheet is created and saved', async () => {
  // Back to the list, dropping the refused change.
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByRole('button', { name: 'Quitter sans enregistrer' }).click();
  await page.getByRole('button', { name: 'Nouvelle fiche', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Nouvelle fiche de maintenance' });
  await dialog.getByRole('radio', { name: /^Poste \(/ }).check();
  await dialog.getByLabel('Isolement du poste').check();
  await expect(dialog.getByText('Ce poste a déjà sa fiche « Isolement du poste ».')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Créer la fiche' })).toHaveCount(0);
  // The search keeps the types holding every typed word, accents and case aside.
  const search = dialog.getByLabel('Rechercher un type de fiche');
  await search.fill('tension');
  await expect(dialog.getByText('Aucun type de fiche ne correspond à « tension ».')).toBeVisible();
  await search.fill('sy 0.018 RESEAU');
  await expect(dialog.getByRole('radio')).toHaveCount(1);
  await dialog.getByLabel('Prise de terre').check();
  await dialog.getByRole('button', { name: 'Créer la fiche' }).click();

  await page.getByLabel('Repérage').fill('POSTE SEI 13');
  await page.getByLabel('Valeur maximale admise de la résistance (Ω)').fill('5 ohms');
  await page.getByLabel('Constitution').fill('Boucle à fond de fouille + CdTE + piquet');
  await page.getByLabel('Date de mise en service').fill('2019-03-04');
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  await releve.getByLabel('Continuité CdTE').check();
  await releve.getByLabel('Prise établie (Ω)').fill('2,5');
  await releve.getByLabel('Terre globale (Ω)').fill('1,8');
  await releve.getByLabel('Nom et grade de l’agent').fill('J. Martin, TO');
  // Identification (1 page) and the maintenance table (2 pages).
  await expect(previewState()).toHaveText('À jour · 3 pages', { timeout: 30_000 });
  await page.screenshot({ path: artifact('maintenance-02-terre-editeur.png') });
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  await expect(page.getByText('Fiche « Prise de terre » enregistrée.')).toBeVisible();
});

test('after a reload both sheets are found saved, with their completion', async () => {
  await reload_signed_out(page);
  await signIn();
  await openMaintenance('3 fiches · 2 postes');
  await page.getByRole('tab', { name: /Poste/ }).click();
  const earth = page.getByRole('region', { name: 'Prise de terre' });
  const card = earth.getByRole('button', { name: /Dernier relevé/ });
  await expect(card).toHaveAttribute('title', /^Fiche remplie à \d+ % · reste : Désignation de l’installation/);
  await expect(card).toContainText('%');
  await page.getByRole('region', { name: 'Isolement du poste' }).getByRole('button', { name: /Dernier relevé/ }).click();
  await expect(page.getByLabel('Lieu')).toHaveValue('SEI 13 Marly');
  await expect(page.getByRole('article', { name: /^Relevé du / }).getByLabel(/24 V poste : Isolement/)).toHaveValue('0,04');
});

async function capture(route: Route) {
  const body = route.request().postDataJSON() as { command?: string; args?: Record<string, unknown> };
  if (body?.command === 'maintenance_save_pdf') {
    const args = body.args as { pdf: number[]; fileName: string };
    exported.push({ name: `${args.fileName}.pdf`, bytes: Buffer.from(args.pdf) });
    return route.fulfill({ json: { ok: `/exports/${args.fileName}.pdf` } });
  }
  if (body?.command === 'maintenance_save_xlsx') {
    const args = body.args as { files: { name: string; bytes: number[] }[] };
    for (const f of args.files) exported.push({ name: `${f.name}.xlsx`, bytes: Buffer.from(f.bytes) });
    return route.fulfill({ json: { ok: `/exports/${args.files[0].name}.xlsx` } });
  }
  return route.continue();
}

test('exports land in the export folder; a same-name export gets “ (2)” and leaves the first file as it was', async () => {
  const folder = served.exportDir!;
  const insulation = 'SEI 13 - Isolement du poste';
  const kept = (name: string) => {
    const stat = statSync(join(folder, name));
    return { bytes: readFileSync(join(folder, name)), ino: stat.ino, mtime: stat.mtimeMs };
  };

  // The insulation sheet twice through the page's own PDF and Excel buttons.
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(page.getByText(`PDF enregistré : ${join(folder, `${insulation}.pdf`)}`)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText(`Classeur Excel enregistré : ${join(folder, `${insulation}.xlsx`)}`)).toBeVisible({ timeout: 30_000 });
  const firstPdf = kept(`${insulation}.pdf`);
  const firstBook = kept(`${insulation}.xlsx`);
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(page.getByText(`PDF enregistré : ${join(folder, `${insulation} (2).pdf`)}`)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText(`Classeur Excel enregistré : ${join(folder, `${insulation} (2).xlsx`)}`)).toBeVisible({ timeout: 30_000 });
  expect(kept(`${insulation}.pdf`)).toEqual(firstPdf);
  expect(kept(`${insulation}.xlsx`)).toEqual(firstBook);
  expect(readFileSync(join(folder, `${insulation} (2).xlsx`)).subarray(0, 4).toString('hex')).toBe('504b0304');

  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByRole('tab', { name: /Poste/ }).click();
  await page.getByRole('region', { name: 'Prise de terre' }).getByRole('button', { name: /Dernier relevé/ }).click();
  await page.getByRole('button', { name: 'PDF', exact: true }).click();
  await expect(page.getByText(`PDF enregistré : ${join(folder, 'SEI 13 - Prise de terre.pdf')}`)).toBeVisible({ timeout: 30_000 });
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText(`Classeur Excel enregistré : ${join(folder, 'SEI 13 - Prise de terre - terre-identification.xlsx')}`)).toBeVisible({ timeout: 30_000 });

  // Two sheets of one name written into the folder in one go: both are kept.
  const pdfBytes = (name: string) => [...readFileSync(join(folder, name))];
  const lot = await ipc('maintenance_export_pdfs', {
    projectId,
    files: [{ name: 'Campagne 2025', bytes: pdfBytes(`${insulation}.pdf`) }, { name: 'Campagne 2025', bytes: pdfBytes('SEI 13 - Prise de terre.pdf') }],
  });
  expect(lot).toEqual({ ok: { count: 2, folder } });
  expect(readFileSync(join(folder, 'Campagne 2025.pdf')).equals(firstPdf.bytes)).toBe(true);
  expect(readFileSync(join(folder, 'Campagne 2025 (2).pdf')).equals(readFileSync(join(folder, 'SEI 13 - Prise de terre.pdf')))).toBe(true);

  expect(readdirSync(folder).sort()).toEqual([
    'Campagne 2025 (2).pdf',
    'Campagne 2025.pdf',
    'SEI 13 - Isolement du poste (2).pdf',
    'SEI 13 - Isolement du poste (2).xlsx',
    'SEI 13 - Isolement du poste.pdf',
    'SEI 13 - Isolement du poste.xlsx',
    'SEI 13 - Prise de terre - terre-identification.xlsx',
    'SEI 13 - Prise de terre.pdf',
    'SEI 13 - Prise de terre.xlsx',
  ]);
  for (const name of readdirSync(folder).filter((n) => n.endsWith('.pdf'))) execFileSync('qpdf', ['--check', join(folder, name)], { stdio: 'pipe' });

  // A write that fails shows the core's message and leaves the sheet on screen.
  renameSync(folder, `${folder}-ailleurs`);
  try {
    await page.getByRole('button', { name: 'PDF', exact: true }).click();
    await expect(page.getByRole('alert').filter({ hasText: 'Écriture du PDF impossible.' })).toBeVisible();
    await expect(page.getByLabel('Repérage')).toHaveValue('POSTE SEI 13');
  } finally {
    renameSync(`${folder}-ailleurs`, folder);
  }

  const dir = artifact('maintenance-exports');
  mkdirSync(dir, { recursive: true });
  for (const name of readdirSync(folder)) copyFileSync(join(folder, name), join(dir, name));
  exported.length = 0;
  for (const name of [`${insulation}.pdf`, `${insulation}.xlsx`, 'SEI 13 - Prise de terre.pdf', 'SEI 13 - Prise de terre - terre-identification.xlsx', 'SEI 13 - Prise de terre.xlsx']) {
    exported.push({ name, bytes: readFileSync(join(folder, name)) });
  }

  for (const f of exported.filter((x) => x.name.endsWith('.pdf'))) {
    const file = join(dir, f.name);
    execFileSync('pdftoppm', ['-r', '60', '-png', file, join(dir, f.name.replace(/\.pdf$/, ''))]);
    const text = execFileSync('pdftotext', ['-layout', file, '-']).toString();
    if (f.name.includes('Isolement')) {
      expect(text).toContain('SEI 13 Marly');
      expect(text).toContain('0,04');
      expect(text).toContain(FOOTER);
      // The reading under its limit is listed on a page of its own after the form's two.
      expect(text).toContain('Valeurs hors limites');
    } else {
      expect(text).toContain('5 Ohms Ω');
      expect(text).toContain('LILLE-FRONTIÈRE');
    }
  }
  expect(readdirSync(dir).filter((n) => n.endsWith('.png')).length).toBe(3 + 3);
  // Every sheet PDF names the studio as its maker and the project it belongs to.
  for (const f of exported.filter((x) => x.name.endsWith('.pdf'))) {
    const info = execFileSync('pdfinfo', [join(dir, f.name)]).toString();
    expect(info).toMatch(/^Creator:\s+Quentrovia Studio$/m);
    expect(info).toMatch(/^Subject:\s+PDM-2026-001 Poste de Marly$/m);
  }

  // LibreOffice opens every workbook.
  const books = exported.filter((x) => x.name.endsWith('.xlsx')).map((f) => join(dir, f.name));
  const out = join(dir, 'libreoffice');
  libreoffice_to_pdf(books, out);
  expect(readdirSync(out).filter((n) => n.endsWith('.pdf'))).toHaveLength(3);

  // openpyxl reads back the values, the footer and the logo.
  const template = join(process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..'), 'web', 'public', 'maintenance');
  const script = `
import json, sys, zipfile
from openpyxl import load_workbook
out = {}
for path, tpl in zip(sys.argv[1::2], sys.argv[2::2]):
    wb = load_workbook(path)
    sheets = {}
    for ws in wb.worksheets:
        values = {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None and not isinstance(c.value, (int, float)) or (isinstance(c.value, (int, float)))}
        sheets[ws.title] = {"values": {k: (v if isinstance(v, (int, float)) else str(v)) for k, v in values.items() if v is not None}, "footer": ws.oddFooter.left.text, "images": len(ws._images)}
    media = lambda z: {n: z.read(n) for n in z.namelist() if n.startswith("xl/media/")}
    logo_changed = media(zipfile.ZipFile(path)) != media(zipfile.ZipFile(tpl))
    out[path.rsplit("/", 1)[-1]] = {"sheets": sheets, "logoChanged": logo_changed}
print(json.dumps(out))
`;
  const tpl = (name: string) => join(template, name.includes('terre-identification') ? 'terre-identification.xlsx' : name.includes('terre') ? 'terre.xlsx' : 'isolement.xlsx');
  const args = books.flatMap((b) => [b, tpl(b)]);
  const read = JSON.parse(execFileSync(PYTHON, ['-c', script, ...args]).toString());
  const iso = read['SEI 13 - Isolement du poste.xlsx'];
  // The form's own worksheet, then the list of the reading under its limit on a worksheet of its own.
  expect(Object.keys(iso.sheets)).toEqual(['Feuil1', 'Observations et hors limites']);
  expect(Object.values(iso.sheets['Observations et hors limites'].values).join('\n')).toContain('Valeurs hors limites');
  // The measure typed "0,04" is a number of the workbook, which sums and sorts; the texts stay texts.
  expect(iso.sheets.Feuil1.values).toMatchObject({ O4: 'SEI 13 Marly', J11: 0.04, J44: 'M (1)', C48: 'Boîte de jonction humide', J8: 'P', H4: 'Gonesse à Lille-Frontière' });
  // The footer code doubles "&"; LibreOffice prints it as typed.
  expect(iso.sheets.Feuil1.footer).toBe(FOOTER.replace('&', '&&'));
  expect(execFileSync('pdftotext', [join(out, 'SEI 13 - Isolement du poste.pdf'), '-']).toString()).toContain(FOOTER);
  expect(iso.sheets.Feuil1.images).toBe(1);
  expect(iso.logoChanged).toBe(true);
  const ident = read['SEI 13 - Prise de terre - terre-identification.xlsx'];
  expect(ident.sheets.Feuil1.values).toMatchObject({ O22: '5 Ohms Ω', N17: 'POSTE SEI 13', X15: '17+920', J15: 'SEI 13' });
  const main = read['SEI 13 - Prise de terre.xlsx'];
  expect(main.sheets['CAI 26'].values).toMatchObject({ D7: 'OK', D11: '2,5 Ω', D19: '1,8 Ω' });
  expect(String(main.sheets['CAI 26'].values.G4)).toContain('X Autre(s) : piquet');
  // The earth type has no footer set: none is written.
  expect(main.sheets['CAI 26'].footer ?? '').toBe('');
  expect(readFileSync(join(dir, 'SEI 13 - Prise de terre.pdf')).subarray(0, 5).toString()).toBe('%PDF-');
});

test('“Imprimer” sends the saved sheet through the print pipeline; a sheet with unsaved input is not printed', async () => {
  const dir = artifact('maintenance-print');
  mkdirSync(dir, { recursive: true });
  const editor = page.locator('.maintenance-editor');
  const printed = await print_through_pipeline(page, editor, dir, 'terre');
  expect(printed.suggested).toBe('SEI 13 - Prise de terre.pdf');
  execFileSync('qpdf', ['--check', printed.file], { stdio: 'pipe' });
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [printed.file]).toString())![1]);
  // The earth sheet: its identification page (A4 portrait) and its two maintenance pages (A4 landscape).
  expect(printed.at.images).toBe(pages);
  expect(printed.at.sizes[0]).toBe('210mm 297mm qv-print-0');
  expect(printed.at.sizes).toContain('297mm 210mm qv-print-1');
  expect(printed.at.rules).toContain('@page qv-print-1 { size: 297.00mm 210.00mm; margin: 0; }');
  expect(execFileSync('pdfinfo', [printed.file]).toString()).toMatch(/^Creator:\s+Quentrovia Studio$/m);
  // Typed but not saved: the print waits for the save, as the exports do.
  await page.getByLabel('Repérage').fill('POSTE SEI 13 bis');
  const print = editor.getByRole('button', { name: 'Imprimer', exact: true });
  await expect(print).toBeDisabled();
  await expect(print).toHaveAttribute('title', 'Enregistrez la fiche avant de l’exporter ou de l’imprimer');
  await editor.getByRole('button', { name: 'Annuler', exact: true }).click();
  await expect(print).toBeEnabled();
});

test('11 circuits and 13 relevés print four forms and the instructions; the workbook holds three copies of the form', async () => {
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByLabel('Poste', { exact: true }).selectOption({ label: 'SEI 14 (1 fiche)' });
  await page.getByRole('tab', { name: /Poste/ }).click();
  await page.getByRole('region', { name: 'Isolement du poste' }).getByRole('button', { name: /Dernier relevé/ }).click();
  await expect(previewState()).toHaveText('À jour · 5 pages', { timeout: 30_000 });
  exported.length = 0;
  await page.route('**/ipc', capture);
  await page.getByRole('button', { name: 'Excel', exact: true }).click();
  await expect(page.getByText('Classeur Excel enregistré :')).toBeVisible({ timeout: 30_000 });
  await page.unroute('**/ipc');
  const file = artifact('maintenance-exports/SEI 14 - Isolement du poste.xlsx');
  writeFileSync(file, exported[0].bytes);
  const names = execFileSync(PYTHON, ['-c', `
import sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
print("|".join(ws.title for ws in wb.worksheets))
print(wb["Feuil1 (4)"]["A11"].value, wb["Feuil1 (2)"]["J6"].value, wb["Feuil1"]["J11"].value)
print(sum(1 for ws in wb.worksheets for row in ws.iter_rows() for c in row if isinstance(c.value, str) and ("SEI 13" in c.value or "Boîte de jonction" in c.value)))
`, file]).toString().trim().split('\n');
  expect(names[0]).toBe('Feuil1|Feuil1 (2)|Feuil1 (3)|Feuil1 (4)');
  // By date the 13th relevé is the one of 01/12/2025: alone on the second relevé chunk.
  expect(names[1]).toBe('Circuit 11 01/12/25 12');
  // Written from the same form just after the SEI 13 sheet: nothing of that sheet (its place, its observation) is left.
  expect(names[2]).toBe('0');
});

test('a footer is set for a type, and a sheet is deleted only once its name is typed', async () => {
  await page.getByRole('button', { name: 'Fiches de maintenance' }).click();
  await page.getByRole('button', { name: 'Bas de page des fiches Isolement du poste' }).click();
  const footer = page.getByRole('dialog', { name: 'Bas de page des fiches Isolement du poste' });
  await footer.getByLabel('Texte du bas de page').fill('  Lot 2  ');
  await footer.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByText('Bas de page des fiches Isolement du poste enregistré : il est imprimé sur toutes ces fiches du chantier.')).toBeVisible();
  expect((await ipc('maintenance_list', { projectId })).ok.settings.footers.isolement).toBe('Lot 2');
  // The project's logo is taken off every sheet at once.
  await page.getByRole('button', { name: 'Logo choisi' }).click();
  await page.getByRole('dialog', { name: 'Logo des fiches du chantier' }).getByRole('button', { name: 'Sans logo' }).click();
  await expect(page.getByText('Les fiches du chantier sont imprimées sans logo.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Choisir le logo' })).toBeVisible();
  expect((await ipc('maintenance_list', { projectId })).ok.settings).toMatchObject({ logoHash: null, footers: { isolement: 'Lot 2' } });

  await page.getByRole('region', { name: 'Isolement du poste' }).getByRole('button', { name: /Dernier relevé/ }).click();
  await page.getByRole('button', { name: 'Supprimer la fiche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer la fiche « Isolement du poste » ?' });
  await expect(dialog).toContainText('13 relevés · dernier le 01/12/2025');
  const confirm = dialog.getByRole('button', { name: 'Supprimer définitivement' });
  await dialog.getByRole('textbox').fill('Isolement');
  await expect(confirm).toBeDisabled();
  // The text to type is copied by its button, then pasted.
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await dialog.getByRole('button', { name: 'Copier' }).click();
  await expect(dialog.getByRole('button', { name: 'Copié' })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Isolement du poste');
  await expect(dialog.getByRole('button', { name: 'Copier' })).toBeVisible({ timeout: 5_000 });
  await dialog.getByRole('textbox').fill('');
  await dialog.getByRole('textbox').focus();
  await page.keyboard.press('Control+V');
  await expect(dialog.getByRole('textbox')).toHaveValue('Isolement du poste');
  await dialog.getByRole('textbox').fill('ISOLEMENT DU POSTE');
  await confirm.click();
  await expect(page.getByText('Fiche « Isolement du poste » supprimée définitivement.')).toBeVisible();
  await expect(page.getByText('Aucune fiche du poste : alimentations, ALIZET, batteries, décharges, isolement, prise de terre…')).toBeVisible();
  await expect(page.getByRole('alert')).toHaveCount(0);
});

test('the header’s references of the library open their preview, with their version label', async () => {
  // IN04077 is in the library, IN04076 is not.
  const pdf = join(process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..'), 'tests', 'fixtures', 'ui', 'consignes-de-visite.pdf');
  const imported = await ipc('change_reference', {
    change: { action: 'importPdf', id: null, revision: null, data: { number: 'IN04077', title: 'Boucles à sauts de phase', label: '2', path: pdf } },
  });
  expect(imported.error).toBeUndefined();
  const records = (await ipc('list_project_records', { projectId })).ok as { id: string; kind: string; fields: { name: string } }[];
  const sei13 = records.find((r) => r.kind === 'installation' && r.fields.name === 'SEI 13')!;
  const saved = await ipc('maintenance_save', {
    projectId, id: null, expectedRevision: 0,
    sheet: { typeId: 'bsp', posteId: sei13.id, poste: 'SEI 13', repere: 'BSP 1', ligne: 'Gonesse', voie: '1', pk: '17+920', logoHash: null, identification: {}, items: [], releves: [], observations: '' },
  });
  expect(saved.error).toBeUndefined();
  await reload_signed_out(page);
  await signIn();
  await openMaintenance();
  await page.getByLabel('Poste', { exact: true }).selectOption({ index: 0 });
  await page.getByRole('tab', { name: /Campagne/ }).click();
  await page.getByRole('button', { name: /BSP 1/ }).first().click();
  await expect(page.getByRole('heading', { name: /BSP 1/ })).toBeVisible();

  const chip = page.getByRole('button', { name: /^IN04077/ });
  await expect(chip).toContainText('V2');
  await chip.click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByRole('heading', { name: 'Aperçu de IN04077' })).toBeVisible();
  await viewer.getByRole('button', { name: 'Fermer l’aperçu' }).click();
  await expect(viewer).toHaveCount(0);
  await page.getByRole('button', { name: /^IN04076/ }).click();
  await expect(page.getByRole('alert').filter({ hasText: 'Aperçu impossible' })).toContainText('Aperçu impossible : IN04076 n’est pas disponible dans votre bibliothèque.');
});
