// The official library against the documentary server's loopback fake, reached through the data folder's peer
// settings: a read token kept in the native vault, the signed catalogue brought in, an official PDF kept for
// offline use and opened with the network cut, and a passage found in the PDFs' content opened on its page with
// its cited zone, still offline, from the library and from the assistant; a local notice clashing with an
// official one on the status; a token removed from the vault.
import { test, expect, type Page } from '@playwright/test';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { serve, page_ipc, sign_in_to_dashboard, artifact, type Served } from './server';
import { documentary_fake, type DocumentaryFake, type OfficialDocument } from './documentary_fake';
import { axe } from './checks';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const PASSAGE = 'Le serrage des éclisses est contrôlé après chaque bourrage.';

let fake: DocumentaryFake;
let served: Served | undefined;
let page: Page;
let official: OfficialDocument;

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

/** Three text pages; the passage on the second one, at the place its index names. */
async function notice_pdf(): Promise<Uint8Array> {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (const lines of [['IN 2080', 'Entretien des joints isolants collés'], [PASSAGE], ['Annexe : relevés']]) {
    const p = pdf.addPage([595, 842]);
    lines.forEach((l, i) => p.drawText(l, { x: 60, y: 842 - 120 - i * 24, size: 12, font }));
  }
  return pdf.save();
}

test.beforeAll(async ({ browser }) => {
  fake = await documentary_fake();
  official = {
    id: 'in-2080', number: 'IN 2080', title: 'Entretien des joints isolants collés', pdf: await notice_pdf(), pages: 3,
    passages: [{ page: 2, text: PASSAGE, bounds: [60, 108, 420, 124], width: 595, height: 842 }],
  };
  fake.publish([official]);
  served = await serve({ keyring: true, dataFiles: { 'peer-settings.json': JSON.stringify(fake.settings()) } });
  test.skip(!served, 'no keyring on this machine');
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served!.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
  await fake?.close();
});

test('an official PDF is kept for offline use from the signed catalogue and opens with the network cut', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Référentiels', exact: true }).click();
  await page.getByRole('tab', { name: 'Bibliothèque officielle' }).click();
  // Without a token the server refuses the catalogue.
  await page.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  await expect(page.getByText('Opération non terminée : Le serveur documentaire a répondu HTTP 401. Aucune activation partielle.')).toBeVisible();
  await page.getByLabel('Droit').selectOption({ label: 'Lecture' });
  await page.getByLabel('Jeton').fill(fake.issue_token('camille', 'read'));
  await page.getByRole('button', { name: 'Enregistrer dans le coffre' }).click();
  await expect(page.getByText('Jeton enregistré dans le coffre.')).toBeVisible();
  await page.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  await expect(page.getByText('Catalogue mis à jour.')).toBeVisible();
  expect(fake.requests.filter((r) => r.path.startsWith('/objects/'))).toEqual([]);

  await page.getByRole('tab', { name: 'Catalogue' }).click();
  await page.getByRole('button', { name: 'IN 2080 · Entretien des joints isolants collés' }).click();
  const notice = page.getByRole('article', { name: 'Notice IN 2080' });
  await expect(notice.getByTestId('reference-file-state')).toHaveText(' · Téléchargé à la première ouverture');
  await notice.getByRole('button', { name: 'Garder hors ligne' }).click();
  await expect(page.getByText('PDF vérifié et disponible hors ligne sur ce poste.')).toBeVisible();
  await expect(notice.getByTestId('reference-file-state')).toHaveText(' · Disponible hors ligne sur ce poste');
  expect(fake.requests.filter((r) => r.path.startsWith('/objects/')).map((r) => [r.status, r.account])).toEqual([[200, 'camille']]);

  fake.unreachable = true;
  const before = fake.requests.length;
  await notice.getByRole('button', { name: 'IN 2080.pdf' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByText(/Page 1 sur 3/)).toBeVisible();
  await page.screenshot({ path: artifact('referentiels-officiel-hors-ligne-1366.png') });
  expect(await axe(page)).toEqual([]);
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  expect(fake.requests.length).toBe(before);
});

test('a passage found in the PDFs’ content opens on its page with its cited zone, offline', async () => {
  expect(fake.unreachable).toBe(true);
  const content = page.getByRole('region', { name: 'Contenu des PDF' });
  await content.getByLabel('Contenu des PDF').fill('éclisses');
  await content.getByRole('button', { name: 'Rechercher' }).click();
  await content.getByRole('button', { name: `Page 2 · ${PASSAGE}` }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByText(/Page 2 sur 3/)).toBeVisible();
  await expect(viewer.getByRole('img', { name: 'Zone du passage cité' })).toBeVisible();
  await page.screenshot({ path: artifact('referentiels-passage-cite-1366.png') });
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
});

test('without a central account the assistant answers from the indexed pages, and the passage opens on its page', async () => {
  expect(fake.unreachable).toBe(true);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'O.S.T.R.E.L' }).click();
  const q = page.getByLabel('Votre question');
  await q.fill('serrage des éclisses contrôlé');
  await q.press('Enter');
  const answer = page.getByTestId('assistant-answer').last();
  await expect(answer).toContainText('Passages à vérifier dans leur contexte.');
  await expect(answer).toContainText(`[1] ${PASSAGE}`);
  await answer.getByRole('button', { name: 'Ouvrir la page 2' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByRole('heading', { name: 'Page citée' })).toBeVisible();
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Référentiels', exact: true }).click();
});

test('a local notice bearing an official notice’s number is shown on the official library’s status', async () => {
  const official_tab = page.getByRole('tab', { name: 'Bibliothèque officielle' });
  await official_tab.click();
  await expect(page.getByText('Dernière synchronisation :')).toBeVisible();
  await expect(page.getByText(/Provenances distinctes à examiner/)).toHaveCount(0);
  const saved = await page_ipc(page, 'change_reference', {
    change: { action: 'document', id: null, revision: null, data: { number: 'IN 2080', title: 'Joints isolants — copie locale', aliases: [], userIndex: '' } },
  });
  expect(saved.error).toBeUndefined();
  await page.getByRole('tab', { name: 'Catalogue' }).click();
  await official_tab.click();
  await expect(page.getByText('Provenances distinctes à examiner : IN 2080. Cette notice locale porte le numéro d’une notice officielle.')).toBeVisible();
});

test('a token removed from the vault no longer opens the catalogue', async () => {
  await page.getByRole('tab', { name: 'Bibliothèque officielle' }).click();
  await page.getByLabel('Droit').selectOption({ label: 'Lecture' });
  await page.getByRole('button', { name: 'Retirer le jeton du coffre' }).click();
  await expect(page.getByText('Jeton retiré du coffre.')).toBeVisible();
  // Removing a token that was never stored is no error.
  await page.getByLabel('Droit').selectOption({ label: 'Publication' });
  await page.getByRole('button', { name: 'Retirer le jeton du coffre' }).click();
  await expect(page.getByText('Jeton retiré du coffre.')).toBeVisible();
  fake.unreachable = false;
  await page.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  await expect(page.getByText('Opération non terminée : Le serveur documentaire a répondu HTTP 401. Aucune activation partielle.')).toBeVisible();
});
