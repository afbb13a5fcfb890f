// Piece 1 of a VT book read from its diagram folder, in central mode: the VT manager types one reference by
// hand, then points at the E00 page among the folder's first ten pages; the documentary server (the central
// fake, reached through the data folder's peer settings with the account's token and device proof) first refuses
// a project it does not hold yet, which changes nothing in the book, then, once the project is synchronised,
// reads the E00 page drawn at 5,200 px and the footers of the bordereaux. The folders whose number precedes the
// folio are proposed, dated from their footers; the one already typed starts unticked; an unreadable date is
// typed in; two documents join piece 1 and are saved.
import { test, expect } from '@playwright/test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { central_fake, type CentralFake } from './central_fake';
import { central_sign_in, serve_central, type CentralServed } from './central';
import type { Picture } from './book_ocr_fake';
import { artifact, page_ok } from './server';
import { axe } from './checks';

let fake: CentralFake;
let served: CentralServed | undefined;

test.setTimeout(180_000);
// axe-core is added to the page as a script.
test.use({ bypassCSP: true });

const E00 = 2;
const PAGES = 12;
// Page n is 1,190 points wide and 842 - 6n high, so that the server's reader knows a page by its picture's size.
const height_of = (n: number) => 842 - 6 * n;
const ROWS = [
  { numero: 'V23.33.226.026 E02', designation: 'Plan de signalisation', indice: 'C' },
  { numero: 'V23.33.226.027 E03', designation: 'Schémas de principe', indice: 'B' },
  { numero: 'V23.33.226.028 E04', designation: 'Câblage des châssis', indice: 'A' },
  { numero: 'E05', designation: 'Notice de montage', indice: 'A' },
];
const FOOTERS = [
  { dossier: 'V23.33.226.026', folio: 'E02', indice: 'C', date: '14/03/2024' },
  { dossier: 'V23.33.226.027', folio: 'E03', indice: 'B', date: '02/05/2023' },
  { dossier: 'V23.33.226.028', folio: 'E04', indice: 'A', date: '31/02/2024' },
];

async function folder_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= PAGES; n++) {
    const h = height_of(n);
    const page = pdf.addPage([1190, h]);
    if (n === E00) {
      page.drawText('E00 - Repertoire des dossiers', { x: 60, y: h - 80, size: 28, font });
      ROWS.forEach((r, i) => page.drawText(`${r.numero}   ${r.designation.normalize('NFD').replace(/[\u0300-\u036f]/g, '')}   ${r.indice}`, { x: 60, y: h - 160 - 40 * i, size: 18, font }));
    } else {
      page.drawText(`Bordereau - page ${n}`, { x: 60, y: h - 80, size: 28, font });
    }
    const foot = FOOTERS[n - 3];
    page.drawRectangle({ x: 700, y: 20, width: 470, height: 90, borderWidth: 1 });
    if (foot) page.drawText(`${foot.dossier} ${foot.folio}  Ind. ${foot.indice}  ${foot.date}`, { x: 710, y: 60, size: 16, font });
  }
  return pdf.save();
}

/** The reading service: the E00 page's rows when it is given that page at 5,200 px, the bordereaux' footers when
 *  it is given the first pages' footers in one picture of that bound; anything else reads as nothing. */
function read(picture: Picture): unknown {
  if (picture.kind === 'bordereau') {
    const e00 = Math.ceil((5200 * height_of(E00)) / 1190 - 1e-6);
    return picture.width === 5200 && picture.height === e00 ? { lignes: ROWS } : undefined;
  }
  if (picture.kind === 'footers') return Math.max(picture.width, picture.height) === 5200 ? { pieds: FOOTERS } : undefined;
  return undefined;
}

test.beforeEach(async () => {
  fake = await central_fake();
  fake.bookOcr.reader = read;
  // The documentary side is the same platform.
  served = await serve_central(fake, { documentary: true });
  test.skip(!served, 'no keyring can be started on this machine');
});

test.afterEach(async () => {
  await served?.stop();
  await fake.close();
});

test('piece 1 is read from the diagram folder’s E00 page and its footers, checked, then added', async ({ page, context }) => {
  await central_sign_in(page, context, served!);
  // The rights to create a project come with the first synchronisation.
  await expect.poll(() => fake.sync.seen.includes('/v1/sync/project-access'), { timeout: 30_000 }).toBe(true);
  const projectId: string = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 26 Vémars', number: 'VEM-26', companyId: null, status: 'active', details: {} },
  });

  // A VT book of the project, its piece 1 holding one document typed by hand.
  await page.keyboard.press('Control+k');
  await page.keyboard.type('contr');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: /Poste 26 Vémars/ }).click();
  await page.getByRole('button', { name: 'Nouveau cahier' }).click();
  await page.getByRole('dialog', { name: 'Nouveau cahier' }).getByRole('button', { name: 'Cahier VT' }).click();
  const form = page.getByRole('dialog', { name: 'Nouveau cahier VT' });
  await form.getByLabel('Nom du cahier *').fill('Cahier VT Poste 26');
  await form.getByLabel('Numéro *').fill('26');
  await form.getByLabel('Établissement *').fill('Infrapôle Nord');
  await form.getByRole('button', { name: 'Créer le cahier' }).click();
  await expect(page.getByRole('heading', { name: 'Cahier VT 26-0', level: 1 })).toBeVisible();
  await page.getByRole('tab', { name: 'Documents de référence' }).click();
  await expect(page.getByText('Pas de version dématérialisée ? Saisissez les documents de référence à la main ou collez-les depuis Excel.')).toBeVisible();
  await page.getByRole('button', { name: 'Ajouter une ligne' }).click();
  await page.getByLabel('Documents ligne 1').fill('V23.33.226.027 E03 Schémas de principe');
  await page.getByLabel('Indice de modification ligne 1').fill('B');
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');

  // The folder's first ten pages, to point at its E00 page.
  await page.getByRole('button', { name: 'Documents de référence depuis le schéma' }).click();
  const dialog = page.getByRole('dialog', { name: 'Documents de référence depuis le schéma' });
  await dialog.getByLabel('Dossier de schémas (PDF)').setInputFiles({ name: 'Dossier V23.pdf', mimeType: 'application/pdf', buffer: Buffer.from(await folder_pdf()) });
  await expect(dialog.getByText('Vous indiquez la page E00 parmi les premières pages du dossier.')).toBeVisible();
  await expect(dialog.getByRole('radio')).toHaveCount(10);
  await expect(dialog.getByRole('button', { name: 'Lire la page E00' })).toBeDisabled();
  await dialog.getByRole('radio', { name: `Page ${E00}` }).check();
  await page.screenshot({ path: artifact('cahier-vt-references-pages.png') });

  // Once the platform holds the project, a reading service without its provider key refuses: said on this step,
  // and the book is unchanged.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('quentrovia-sync-now')));
  await expect.poll(() => fake.sync.state('project', projectId)?.authorId, { timeout: 30_000 }).toBe(fake.account);
  fake.bookOcr.reader = null;
  await dialog.getByRole('button', { name: `Lire la page ${E00}` }).click();
  await expect(dialog.getByTestId('vt-diagram-error')).toHaveText(
    'Lecture du texte impossible : OCR Mistral indisponible sur le serveur (clé non configurée ou service injoignable). Réessayez plus tard.',
    { timeout: 60_000 },
  );
  expect(fake.bookOcr.refusals).toEqual([{ status: 503, code: 'ocr_not_configured' }]);
  const before = await page_ok(page, 'cahier_vt_list', { projectId });
  expect(before.items[0].cahier.references.map((r: { document: string }) => r.document)).toEqual(['V23.33.226.027 E03 Schémas de principe']);

  fake.bookOcr.reader = read;
  await dialog.getByRole('button', { name: `Lire la page ${E00}` }).click();
  const table = dialog.getByRole('table', { name: 'Documents proposés' });
  await expect(table).toBeVisible({ timeout: 60_000 });
  await expect(dialog.getByTestId('vt-diagram-error')).toHaveCount(0);
  await expect(dialog.getByText('Dates reprises en pied de page des bordereaux, à valider avant l’ajout.')).toBeVisible();
  await expect(dialog.getByText('Seuls les dossiers dont le numéro précède le folio (ex. V23.33.226.026 E02) sont retenus.')).toBeVisible();
  await expect(dialog.getByTestId('vt-diagram-dropped')).toHaveText('1 ligne écartée.');

  // The E00 page at 5,200 px, then the footers of the nine other first pages, both for this project from this
  // workstation.
  expect(fake.bookOcr.reads.map((r) => [r.kind, r.mime, r.projectId, r.device])).toEqual([
    ['bordereau', 'image/jpeg', projectId, fake.devices[fake.devices.length - 1]],
    ['footers', 'image/jpeg', projectId, fake.devices[fake.devices.length - 1]],
  ]);
  expect([fake.bookOcr.reads[0].width, fake.bookOcr.reads[0].height]).toEqual([5200, Math.ceil((5200 * height_of(E00)) / 1190 - 1e-6)]);
  const footers = fake.bookOcr.reads[1];
  const bands = [1, 3, 4, 5, 6, 7, 8, 9, 10].reduce((sum, n) => sum + height_of(n) * 0.18, 0);
  expect([footers.width, footers.height]).toEqual([Math.ceil((1190 * 5200) / bands - 1e-6), 5200]);

  await expect(table.getByLabel('Document V23.33.226.026 E02')).toHaveValue('V23.33.226.026 E02 — Plan de signalisation');
  await expect(table.getByLabel('Date d’édition V23.33.226.026 E02')).toHaveValue('2024-03-14');
  await expect(table.getByLabel('Indice V23.33.226.026 E02')).toHaveValue('C');
  await expect(table.getByLabel('Ajouter V23.33.226.026 E02')).toBeChecked();
  // Already typed: unticked.
  await expect(table.getByLabel('Ajouter V23.33.226.027 E03')).not.toBeChecked();
  await expect(table.getByRole('row').filter({ has: page.getByLabel('Ajouter V23.33.226.027 E03') })).toContainText('déjà dans la pièce 1');
  // 31/02 is no date: left to type, and a wrong one stops the addition.
  const e04 = table.getByLabel('Date d’édition V23.33.226.028 E04');
  await expect(e04).toHaveValue('');
  await e04.fill('31/02/2024');
  await dialog.getByRole('button', { name: 'Ajouter 2 documents' }).click();
  await expect(dialog.getByTestId('vt-diagram-error')).toHaveText('Date à corriger (AAAA-MM-JJ ou JJ/MM/AAAA) : V23.33.226.028 E04 — Câblage des châssis');
  await e04.fill('12/01/2024');
  expect(await axe(page)).toEqual([]);
  await page.screenshot({ path: artifact('cahier-vt-references-proposals.png') });
  await dialog.getByRole('button', { name: 'Ajouter 2 documents' }).click();
  await expect(dialog).toHaveCount(0);

  await expect(page.getByLabel('Documents ligne 2')).toHaveValue('V23.33.226.026 E02 — Plan de signalisation');
  await expect(page.getByLabel('Date d’édition ligne 3')).toHaveValue('2024-01-12');
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
  const saved = await page_ok(page, 'cahier_vt_list', { projectId });
  expect(saved.items[0].cahier.references.map((r: Record<string, string>) => [r.document, r.editionDate, r.index])).toEqual([
    ['V23.33.226.027 E03 Schémas de principe', '', 'B'],
    ['V23.33.226.026 E02 — Plan de signalisation', '2024-03-14', 'C'],
    ['V23.33.226.028 E04 — Câblage des châssis', '2024-01-12', 'A'],
  ]);
});
