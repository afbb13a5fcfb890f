// The library screens against the real core: a reference PDF imported, its edition described, classified,
// linked, archived, and an unused import deleted only with "SUPPRIMER" in upper case; the official library's
// status; the glossary searched, a 10,001-entry glossary refused and a valid one kept. Procedures: the local
// catalogue, a refresh refused without the platform, then a signed catalogue and a revision whose figure is a
// guide (answered by the test in the core's shapes) walked to "Recommencer". A work sheet against the core:
// from its reference to its "Bilan", A3 PDF saved (qpdf --check), scan and deletion. Screenshots at 1366×768
// and 768×1024, axe-core. A PDF attached to a new edition (the same bytes as a kept file reused only once
// confirmed) opens in the viewer as a reference; a local catalogue file brings its PDF in, and a second import
// finds it already there.
import { test, expect, type Page, type Route } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { serve, artifact, page_ipc, sign_in_to_dashboard, type Served } from './server';
import { axe } from './checks';
import { catalogue_pages, catalogue_pdf } from './ns1_fixture';
import { print_through_pipeline } from './print';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const source = process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..');

let served: Served;
let page: Page;
let work: string;
let projectId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const nav = (name: string) => page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name, exact: true });

test.beforeAll(async ({ browser }) => {
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  work = mkdtempSync(join(base, 'library-'));
  served = await serve({ exportDir: true });
  page = await browser.newPage({ viewport: { width: 1366, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  const font = readFileSync(join(source, 'web', 'public', 'fonts', 'LiberationSans-Regular.ttf'));
  for (const [name, board] of [['IN1234.pdf', 2], ['IN5678.pdf', 3]] as const) {
    writeFileSync(join(work, name), await catalogue_pdf(catalogue_pages([{ board, rows: [{ marker: '1', cells: { 1: 'NS1-BM 24' } }] }]), font));
  }
  projectId = (await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste de Creil', number: 'PL-2026-012', companyId: null, status: 'active', details: {} },
  })).ok;
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

test('a reference PDF is imported, described, classified, linked and archived; an unused import needs SUPPRIMER', async () => {
  await nav('Référentiels').click();
  await expect(page.getByRole('heading', { name: 'Référentiels', level: 1 })).toBeVisible();
  for (const [file, number, title] of [['IN1234.pdf', 'IN 1234', 'Maintenance des circuits de voie'], ['IN5678.pdf', 'IN 5678', 'Essais des joints isolants']]) {
    await page.getByRole('button', { name: 'Importer un référentiel PDF' }).click();
    const dialog = page.getByRole('dialog', { name: 'Importer un référentiel PDF' });
    await dialog.getByRole('button', { name: 'Choisir le PDF' }).click();
    const choice = page.getByRole('dialog', { name: 'Choisir un fichier' });
    await choice.getByLabel('Chemin du fichier (Document PDF)').fill(join(work, file));
    await choice.getByRole('button', { name: 'Choisir ce fichier' }).click();
    await expect(dialog.getByText('2 pages · PDF accepté')).toBeVisible();
    await dialog.getByLabel('Numéro de référence').fill(number);
    await dialog.getByLabel('Titre').fill(title);
    await dialog.getByLabel('N° de version').fill('3');
    await dialog.getByRole('button', { name: 'Importer' }).click();
    await expect(page.getByText('Enregistré dans votre bibliothèque. La publication nécessite ensuite une validation.')).toBeVisible();
  }
  await page.getByRole('button', { name: 'IN 1234 · Maintenance des circuits de voie' }).click();
  const notice = page.getByRole('article', { name: 'Notice IN 1234' });
  await expect(notice.getByText('Édition 3 · Validé par l’administrateur')).toBeVisible();
  await notice.getByRole('button', { name: 'Modifier les métadonnées de l’édition' }).click();
  const edition = page.getByRole('dialog', { name: 'Modifier les métadonnées de l’édition' });
  // Dates are typed JJ/MM/AAAA, as the dialog asks; one it cannot read is refused, and nothing is saved.
  await edition.getByLabel('Date de version').fill('juin 2024');
  await edition.getByRole('button', { name: 'Enregistrer l’édition' }).click();
  await expect(edition.getByRole('alert')).toHaveText(/^Veuillez saisir «.Date de version.» au format JJ\/MM\/AAAA\.$/);
  await edition.getByLabel('Date de version').fill('15/06/2024');
  await edition.getByLabel('Sécurité de l’exploitation').selectOption({ label: 'Oui' });
  await edition.getByRole('button', { name: 'Enregistrer l’édition' }).click();
  await expect(notice.getByText('15/06/2024')).toBeVisible();
  await expect(page.getByRole('status').filter({ hasText: 'Édition enregistrée.' })).toBeVisible();
  // Stored as the version label and the catalogue read it, shown back as typed.
  const docs = (await ipc('reference_library')).ok.documents as { number: string; editions: { metadata?: { versionDate?: string }; metadata_json?: { versionDate?: string } }[] }[];
  const stored = docs.find((d) => d.number === 'IN 1234')!.editions[0];
  expect((stored.metadata ?? stored.metadata_json)?.versionDate).toBe('2024-06-15');
  await notice.getByRole('button', { name: 'Modifier les métadonnées de l’édition' }).click();
  await expect(edition.getByLabel('Date de version')).toHaveValue('15/06/2024');
  await edition.getByRole('button', { name: 'Annuler' }).click();
  await expect(notice.locator('dt', { hasText: /^Sécurité de l’exploitation$/ }).locator('xpath=following-sibling::dd')).toHaveText('Oui');

  await notice.getByRole('button', { name: 'Ajouter une édition' }).click();
  const added = page.getByRole('dialog', { name: 'Ajouter une édition' });
  await added.getByLabel('N° de version').fill('4');
  await added.getByRole('button', { name: 'Enregistrer l’édition' }).click();
  const fourth = notice.getByRole('region', { name: 'Édition 4' });
  await expect(fourth.getByText('PDF manquant — aucun fichier local pour cette édition.')).toBeVisible();
  await fourth.getByRole('button', { name: 'Supprimer l’import inutilisé' }).click();
  const del = page.getByRole('dialog', { name: 'Supprimer l’import 4 ?' });
  await del.getByLabel('Confirmation').fill('supprimer');
  await expect(del.getByRole('button', { name: 'Supprimer l’import' })).toBeDisabled();
  await del.getByLabel('Confirmation').fill('SUPPRIMER');
  await del.getByRole('button', { name: 'Supprimer l’import' }).click();
  await expect(fourth).toHaveCount(0);

  await page.getByRole('button', { name: 'Organiser la bibliothèque' }).click();
  const organise = page.getByRole('dialog', { name: 'Organiser la bibliothèque' });
  await organise.getByLabel('Nouveau classement').fill('Circuits de voie');
  await organise.getByRole('button', { name: 'Ajouter' }).click();
  await expect(organise.getByRole('listitem').filter({ hasText: 'Circuits de voie' })).toBeVisible();
  await organise.getByRole('button', { name: 'Fermer' }).click();
  await notice.getByRole('button', { name: 'Classer le document' }).click();
  const classify = page.getByRole('dialog', { name: 'Classer le document' });
  await classify.getByLabel('Circuits de voie').check();
  await classify.getByRole('button', { name: 'Enregistrer le classement' }).click();
  await expect(notice.getByText('Classement : Circuits de voie')).toBeVisible();
  await notice.getByRole('button', { name: 'Lier à un document' }).click();
  const link = page.getByRole('dialog', { name: 'Lier à un document' });
  await link.getByLabel('Nature du lien').selectOption({ label: 'Complète' });
  await link.getByRole('button', { name: 'Ajouter le lien' }).click();
  await expect(notice.getByText('Complète · IN 5678 · Essais des joints isolants')).toBeVisible();
  await page.screenshot({ path: artifact('referentiels-01-notice-1366.png') });
  expect(await axe(page)).toEqual([]);


  await notice.getByRole('button', { name: 'Archiver' }).click();
  await expect(notice.getByRole('button', { name: 'Restaurer' })).toBeVisible();
  await expect(page.getByRole('button', { name: 'IN 1234 · Maintenance des circuits de voie' }).locator('xpath=..')).toContainText('Archivé');
  await page.setViewportSize({ width: 768, height: 1024 });
  await page.screenshot({ path: artifact('referentiels-02-notice-768.png') });
  expect(await axe(page)).toEqual([]);
  await page.setViewportSize({ width: 1366, height: 768 });
});

test('the official library shows its status; a failed step says so', async () => {
  await page.getByRole('tab', { name: 'Bibliothèque officielle' }).click();
  await expect(page.getByText('Dernière synchronisation : jamais')).toBeVisible();
  await page.getByRole('button', { name: 'Vérifier mes modifications' }).click();
  // Nothing is prepared yet: the comparison is that of the local notices as they stand; IN 1234, archived before
  // it was ever published, is not sent.
  await expect(page.getByText('Documents ajoutés : 1')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Envoyer pour validation' })).toBeVisible();
  await page.getByRole('button', { name: 'Mettre à jour le catalogue' }).click();
  await expect(page.getByText(/^Opération non terminée : |^Catalogue mis à jour\.$/)).toBeVisible();
  await page.screenshot({ path: artifact('referentiels-03-officielle.png') });
  expect(await axe(page)).toEqual([]);
});

test('the glossary is searched; a 10,001-entry glossary is refused and a valid one kept', async () => {
  let reply: unknown = null;
  const handler = async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    if (body.command === 'glossary_request' && reply) return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: reply }) });
    return route.fallback();
  };
  await page.route('**/ipc', handler);
  reply = { revision: 'trop', entries: Array.from({ length: 10_001 }, (_, i) => ({ id: `e-${i}`, term: `T${i}`, definition: 'd' })) };
  await nav('Glossaire').click();
  await expect(page.getByRole('heading', { name: 'Glossaire', level: 1 })).toBeVisible();
  // 349 entries: 307 terms, some with several meanings.
  await expect(page.getByText('307 termes · révision 2026-10-01')).toBeVisible();
  await expect(page.getByText(/· révision 2026-10-01$/)).toBeVisible();
  await page.getByLabel('Rechercher un terme').fill('feu  JAUNE');
  await expect(page.locator('.glossary-entry')).toHaveCount(1);
  await expect(page.locator('.glossary-entry')).toContainText('Feu jaune clignotant');
  await page.getByLabel('Rechercher un terme').fill('');
  await page.screenshot({ path: artifact('glossaire-01.png') });
  expect(await axe(page)).toEqual([]);
  reply = { revision: '2026-12-01', entries: [{ id: 'g-900', term: 'BAL', definition: 'Block automatique lumineux' }] };
  await nav('Tableau de bord').click();
  await nav('Glossaire').click();
  await expect(page.getByText(/· révision 2026-12-01$/)).toBeVisible();
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem('quentrovia-glossary-v2')))!).revision).toBe('2026-12-01');
  await page.unroute('**/ipc', handler);
});

// A revision as the core answers `procedure_open`: its catalogue item, the whole document in `document`.
const RAIL_DOC = {
  schemaVersion: 1,
  procedureId: 'proc-cdv-12',
  revisionId: 'rev-1',
  reference: 'MO-CDV-12',
  title: 'Essais de CdV',
  version: '2',
  owner: 'Pôle signalisation',
  rightsVerified: true,
  distribution: 'interne',
  family: 'cdv',
  effectiveAt: '2026-01-05T00:00:00Z',
  source: null,
  sections: [
    {
      id: 's1',
      title: 'Essai de rail cassé',
      blocks: [
        { id: 'b1', kind: 'rich_text', text: 'Réaliser l’essai pas à pas.', review: 'verifie', source: null, issue: null, rows: [], measurement: null },
        {
          id: 'b2',
          kind: 'image',
          text: 'Figure 3 — Détection du rail cassé',
          image: { sha256: 'a'.repeat(64), mime: 'image/png', name: 'interactif-rail-casse-ite.png', provenance: 'source' },
          review: 'verifie',
          source: null,
          issue: null,
          rows: [],
          measurement: null,
        },
      ],
    },
  ],
};
const RAIL_ITEM = {
  id: 'rev-1',
  state: 'published',
  document: { procedureId: 'proc-cdv-12', revisionId: 'rev-1', reference: 'MO-CDV-12', title: 'Essais de CdV', version: '2', family: 'cdv', effectiveAt: '2026-01-05T00:00:00Z' },
  pinned: false,
  available: false,
};

test('procedures: the local catalogue, a refresh refused offline; a procedure whose figure is a guide is walked to "Recommencer"', async () => {
  await nav('Modes opératoires').click();
  await expect(page.getByRole('heading', { name: 'Modes opératoires', level: 1 })).toBeVisible();
  // Nothing synchronised yet on this workstation, and no platform to ask.
  await expect(page.getByText('Aucun catalogue signé disponible sur ce poste.')).toBeVisible();
  await expect(page.getByText('Aucun mode opératoire dans le catalogue')).toBeVisible();
  await page.getByRole('button', { name: 'Actualiser les versions' }).click();
  await expect(page.getByRole('alert')).toBeVisible();
  const handler = async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string };
    const ok = (v: unknown) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: v }) });
    if (body.command === 'procedure_catalog' || body.command === 'procedure_sync') return ok({ checkedAt: '2026-12-18T07:00:00Z', items: [RAIL_ITEM] });
    if (body.command === 'procedure_open') return ok({ ...RAIL_ITEM, document: RAIL_DOC, available: true });
    return route.fallback();
  };
  await page.route('**/ipc', handler);
  await page.getByRole('button', { name: 'Actualiser les versions' }).click();
  await expect(page.getByText('Catalogue vérifié lors de cette actualisation.')).toBeVisible();
  await expect(page.getByText('Publiée · Date d’effet : 05/01/2026')).toBeVisible();
  await page.getByRole('button', { name: 'Ouvrir', exact: true }).click();
  await expect(page.getByRole('heading', { name: 'MO-CDV-12 · Essais de CdV' })).toBeVisible();
  const guide = page.getByRole('region', { name: 'Essai de rail cassé · pas à pas · MT32065 § 10.3' });
  await expect(guide.getByText('Étape 1 / 8 · Vérifications préalables')).toBeVisible();
  await expect(page.getByText('Figure 3 — Détection du rail cassé')).toBeVisible();
  for (let i = 0; i < 7; ++i) await guide.getByRole('button', { name: 'Étape suivante' }).click();
  await expect(guide.getByText('Étape 8 / 8 · Validation')).toBeVisible();
  await expect(guide.getByText(/^Essai validé : relais bas à chaque débranchement/)).toBeVisible();
  await page.screenshot({ path: artifact('modes-operatoires-01-guide.png') });
  expect(await axe(page)).toEqual([]);
  await guide.getByRole('button', { name: 'Recommencer' }).click();
  await expect(guide.getByText('Étape 1 / 8 · Vérifications préalables')).toBeVisible();
  await guide.getByLabel('Montage').selectOption({ label: 'Voie non électrifiée' });
  await expect(guide.getByLabel('Électrification')).toHaveCount(0);
  await expect(guide.getByText('Étape 1 / 4 · Vérifications préalables')).toBeVisible();
  await page.unroute('**/ipc', handler);
});

test('links inside content: a reference opens its card and the library at its code, a term opens the glossary at its entry', async () => {
  // A procedure whose text cites a reference of the library and another procedure, as its rich text links them.
  const linked = {
    ...RAIL_DOC,
    sections: [{
      id: 's1',
      title: 'Références',
      blocks: [{
        id: 'b9', kind: 'rich_text', text: 'Voir IN 5678 et MO-CDV-12.', review: 'verifie', source: null, issue: null, rows: [], measurement: null,
        rich: [[
          { text: 'Voir ', bold: false, italic: false, underline: false },
          { href: 'https://docs.example.fr/referentiel/IN%205678', text: 'IN 5678', bold: true, italic: false, underline: false },
          { text: ' et ', bold: false, italic: false, underline: false },
          { href: 'https://procedures.example.fr/mode-operatoire/MO-CDV-12', text: 'MO-CDV-12', bold: false, italic: false, underline: true },
          { text: '.', bold: false, italic: false, underline: false },
        ]],
      }],
    }],
  };
  const glossary = {
    revision: '2026-12-02',
    entries: [{ id: 'g-900', term: 'BAL', definition: 'Block automatique lumineux' }, { id: 'g-136', term: 'FA', definition: 'Fiche d’anomalie' }],
  };
  // A newer version of the same procedure, which the procedure link opens.
  const newer = { ...RAIL_ITEM, id: 'rev-3', document: { ...RAIL_ITEM.document, revisionId: 'rev-3', version: '3', effectiveAt: '2026-06-01T00:00:00Z' } };
  const handler = async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { revisionId?: string } };
    const ok = (v: unknown) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: v }) });
    if (body.command === 'procedure_catalog') return ok({ checkedAt: '2026-12-18T07:00:00Z', items: [RAIL_ITEM, newer] });
    if (body.command === 'procedure_open') {
      const item = body.args?.revisionId === 'rev-3' ? newer : RAIL_ITEM;
      return ok({ ...item, document: { ...linked, ...item.document }, available: true });
    }
    if (body.command === 'glossary_request') return ok(glossary);
    return route.fallback();
  };
  await page.route('**/ipc', handler);
  await nav('Tableau de bord').click();
  await nav('Modes opératoires').click();
  await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
  await expect(page.getByText('Voir IN 5678 et MO-CDV-12.')).toBeVisible();
  await page.getByRole('button', { name: 'IN 5678', exact: true }).click();
  const card = page.getByRole('dialog', { name: 'Référentiel IN 5678' });
  await expect(card.getByText('IN 5678 · Essais des joints isolants')).toBeVisible();
  await expect(card.getByText('V3', { exact: true })).toBeVisible();
  expect(await axe(page)).toEqual([]);
  await card.getByRole('button', { name: 'Ouvrir dans Référentiels' }).click();
  await expect(page.getByRole('heading', { name: 'Référentiels', level: 1 })).toBeVisible();
  await expect(page.getByRole('article', { name: 'Notice IN 5678' })).toBeVisible();
  await expect(card).toHaveCount(0);

  // The procedure link opens the newest published procedure of that reference, over the older one shown.
  await nav('Modes opératoires').click();
  await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
  await expect(page.getByText('Version 2 · Date d’effet : 05/01/2026')).toBeVisible();
  await page.getByRole('button', { name: 'MO-CDV-12', exact: true }).click();
  await expect(page.getByText('Version 3 · Date d’effet : 01/06/2026')).toBeVisible();

  // The help centre's lexicon names the glossary's terms: "FA" opens the glossary at its entry.
  await nav('Glossaire').click();
  await expect(page.getByText(/· révision 2026-12-02$/)).toBeVisible();
  await nav('Aide').click();
  await page.getByRole('button', { name: 'FA — Fiche d’anomalie' }).click();
  await expect(page.getByRole('heading', { name: 'Glossaire', level: 1 })).toBeVisible();
  await expect(page.getByLabel('Rechercher un terme')).toHaveValue('FA');
  await expect(page.locator('[aria-current="true"][data-glossary-entry="g-136"]')).toContainText('Fiche d’anomalie');
  // "MOE" is not in this glossary: its line is no link.
  await nav('Aide').click();
  await expect(page.getByText('MOE — Maîtrise d’œuvre')).toBeVisible();
  await expect(page.getByRole('button', { name: 'MOE — Maîtrise d’œuvre' })).toHaveCount(0);
  await page.unroute('**/ipc', handler);
});

test('a work sheet goes from the reference to its Bilan, A3 PDF, scan and deletion', async () => {
  await nav('Chantiers').click();
  await page.getByRole('button', { name: /PL-2026-012/ }).click();
  await page.getByRole('button', { name: /^Fiches de travaux/ }).click();
  await expect(page.getByRole('heading', { name: 'Fiches de travaux', level: 1 })).toBeVisible();
  await expect(page.getByText('Aucune fiche de travail : créez-en une pour la prochaine intervention.')).toBeVisible();
  await page.getByRole('button', { name: 'Référentiel', exact: true }).click();
  await page.getByRole('button', { name: 'Coller depuis un tableur' }).click();
  const paste = page.getByRole('dialog', { name: 'Coller depuis un tableur' });
  await paste.getByLabel('Lignes copiées').fill('Zone\tFréquence\tVoie\tPK\tUve min\tUve max\tIcc\nCV12\t1700\tV1\t12+300\t2\t5\t0,6\nCV14\t2300\tV1\t12+900\t2\t5\t0,6');
  await paste.getByRole('button', { name: 'Compléter le référentiel' }).click();
  await expect(page.getByText('1700 Hz')).toBeVisible();
  // A value pasted with a decimal comma reads with one.
  const reference = page.getByRole('article', { name: 'Référentiel des équipements' });
  const cv12 = reference.getByRole('row').filter({ hasText: 'CV12' });
  await expect(cv12.getByRole('cell', { name: '0,6', exact: true })).toBeVisible();
  await expect(cv12).not.toContainText('0.6');
  await page.getByRole('button', { name: 'Enregistrer le référentiel' }).click();
  // Saved, the editor gives way to the list, which says so.
  await expect(page.getByRole('button', { name: 'Enregistrer le référentiel' })).toHaveCount(0);
  await expect(page.getByRole('status').filter({ hasText: 'Référentiel enregistré : 2 équipements.' })).toBeVisible();
  // The reference is the project's one "consignes" sheet in the core.
  const listed = (await ipc('work_sheet_list', { projectId })).ok;
  expect([listed.items.length, listed.consignes.doc.docType, listed.consignes.revision]).toEqual([0, 'consignes', 1]);
  await page.getByRole('button', { name: 'Nouvelle fiche de travail' }).click();
  const create = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await create.getByLabel('Poste').fill('PRCI Creil');
  await create.getByRole('button', { name: 'Créer la fiche' }).click();
  const sheet = page.getByRole('article', { name: 'Relevé CDV voie — PRCI Creil' });
  // "Imprimer (A3)" prints: the sheet through the print pipeline, on A3 landscape paper; its print date is kept.
  const printed = await print_through_pipeline(page, sheet, served.home, 'fiche-travail-imprimee', 'Imprimer (A3)');
  expect(printed.suggested).toBe('Relevé CDV voie — PRCI Creil.pdf');
  expect(printed.at.sizes[0]).toBe('420mm 297mm qv-print-0');
  expect(printed.at.rules).toContain('@page qv-print-0 { size: 420.00mm 297.00mm; margin: 0; }');
  expect(execFileSync('pdftotext', [printed.file, '-']).toString()).toContain('Fiche de travail — Relevé CDV voie');
  await expect.poll(async () => typeof (await ipc('work_sheet_list', { projectId })).ok.items[0]?.doc.imprimeeLe).toBe('string');
  // The same sheet saved as a file, and seen before printing.
  await sheet.getByRole('button', { name: 'PDF (A3)' }).click();
  const saved = sheet.getByText(/^PDF enregistré : /);
  await expect(saved).toBeVisible();
  const pdf = (await saved.textContent())!.replace(/^PDF enregistré : /, '');
  expect(pdf.startsWith(served.exportDir!)).toBe(true);
  execFileSync('qpdf', ['--check', pdf]);
  expect(execFileSync('pdftotext', [pdf, '-']).toString()).toContain('Fiche de travail — Relevé CDV voie');
  await sheet.getByRole('button', { name: 'Aperçu' }).click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer).toContainText('aperçu avant impression');
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();
  await sheet.getByLabel('CV12 Uve Sens 1 (plage 2 – 5)').fill('5,4');
  await expect(sheet.getByTestId('ws-bilan')).toHaveText(/^1 \/ 12 valeurs saisies · 1 hors plage · imprimée le \d{2}\/\d{2}\/\d{4}$/);
  await expect(sheet.getByText('CV12 · Uve · Sens 1 · 5,4 (plage 2 – 5)')).toBeVisible();
  // Two agents typed without "Entrée" are saved with the values, as two names; the field is empty once saved.
  await sheet.getByLabel('Agents').fill('dupont, Martin');
  await sheet.getByRole('button', { name: 'Enregistrer les valeurs' }).click();
  await expect(sheet.getByText('Fiche « Relevé CDV voie — PRCI Creil » enregistrée.')).toBeVisible();
  await expect(sheet.getByLabel('Agents')).toHaveValue('');
  await expect(sheet.getByText('DUPONT, MARTIN', { exact: true })).toBeVisible();
  expect((await ipc('work_sheet_list', { projectId })).ok.items[0].doc.agents).toEqual(['DUPONT', 'MARTIN']);
  await sheet.locator('input[type=file]').setInputFiles({ name: 'fiche-signee.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
  await expect(sheet.getByText('Scan : fiche-signee.png')).toBeVisible();
  // The core keeps the values, the print date and the scan with the sheet.
  const stored = (await ipc('work_sheet_list', { projectId })).ok.items[0];
  expect(stored.doc.rows[0].values['Uve|Sens 1']).toBe('5,4');
  expect([stored.doc.docType, stored.doc.scan.name, stored.doc.scan.mime, typeof stored.doc.imprimeeLe]).toEqual(['fiche', 'fiche-signee.png', 'image/png', 'string']);
  await page.screenshot({ path: artifact('fiches-travaux-01-bilan.png') });
  expect(await axe(page)).toEqual([]);
  await sheet.getByRole('button', { name: 'Supprimer la fiche' }).click();
  const del = page.getByRole('dialog', { name: 'Supprimer cette fiche ?' });
  await expect(del.getByRole('button', { name: 'Supprimer définitivement' })).toBeDisabled();
  await del.getByLabel('Je supprime définitivement cette fiche de travail.').check();
  await del.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(page.getByText('Aucune fiche de travail : créez-en une pour la prochaine intervention.')).toBeVisible();
  expect((await ipc('work_sheet_list', { projectId })).ok.items).toEqual([]);
});

test('a PDF is attached to an edition and opens as a reference; a local catalogue is imported once', async () => {
  await nav('Référentiels').click();
  await page.getByRole('button', { name: 'IN 5678 · Essais des joints isolants' }).click();
  const notice = page.getByRole('article', { name: 'Notice IN 5678' });
  await notice.getByRole('button', { name: 'Ajouter une édition' }).click();
  const added = page.getByRole('dialog', { name: 'Ajouter une édition' });
  await added.getByLabel('N° de version').fill('4');
  await added.getByRole('button', { name: 'Enregistrer l’édition' }).click();
  const fourth = notice.getByRole('region', { name: 'Édition 4' });
  await expect(fourth.getByText('PDF manquant — aucun fichier local pour cette édition.')).toBeVisible();
  // IN 1234's bytes: already kept, so attached only once the reuse is confirmed. Refused, nothing is attached and
  // nothing says it was.
  const choice = page.getByRole('dialog', { name: 'Choisir un fichier' });
  const reuse = page.getByRole('alertdialog', { name: 'Réutiliser le fichier identique ?' });
  const attach_in1234 = async () => {
    await fourth.getByRole('button', { name: 'Joindre un PDF' }).click();
    await choice.getByLabel('Chemin du fichier (Document PDF)').fill(join(work, 'IN1234.pdf'));
    await choice.getByRole('button', { name: 'Choisir ce fichier' }).click();
    await expect(reuse).toContainText('Ce contenu est déjà conservé.');
  };
  await attach_in1234();
  await reuse.getByRole('button', { name: 'Annuler' }).click();
  await expect(reuse).toHaveCount(0);
  await expect(page.getByText('PDF joint à l’édition.')).toHaveCount(0);
  await expect(fourth.getByText('PDF manquant — aucun fichier local pour cette édition.')).toBeVisible();
  await attach_in1234();
  await reuse.getByRole('button', { name: 'Réutiliser le fichier identique' }).click();
  await expect(page.getByText('PDF joint à l’édition.')).toBeVisible();
  await expect(fourth.getByTestId('reference-file-state')).toHaveText(' · Disponible hors ligne sur ce poste');
  await fourth.getByRole('listitem').getByRole('button').first().click();
  const viewer = page.getByRole('dialog', { name: /Lecteur PDF/ });
  await expect(viewer.getByRole('heading', { name: 'IN 5678 · Essais des joints isolants' })).toBeVisible();
  await expect(viewer.getByText('Version 4')).toBeVisible();
  await expect(viewer.getByRole('button', { name: 'Lecteur externe' })).toBeVisible();
  await viewer.getByRole('button', { name: 'Fermer le lecteur PDF' }).click();

  const folder = join(work, 'catalogue');
  mkdirSync(join(folder, 'pdf'), { recursive: true });
  const font = readFileSync(join(source, 'web', 'public', 'fonts', 'LiberationSans-Regular.ttf'));
  const bytes = await catalogue_pdf(catalogue_pages([{ board: 5, rows: [{ marker: '1', cells: { 1: 'NS1-BM 24' } }] }]), font);
  writeFileSync(join(folder, 'pdf', 'IN9012.pdf'), bytes);
  const pages = Number(execFileSync('qpdf', ['--show-npages', join(folder, 'pdf', 'IN9012.pdf')]).toString().trim());
  writeFileSync(join(folder, 'catalogue.json'), JSON.stringify({
    schemaVersion: 1,
    documents: [{
      number: 'IN 9012', title: 'Réglage des détecteurs', version: '1', versionDate: '2025-03-01', kind: 'document',
      category: 'Détection', pages, sha256: createHash('sha256').update(bytes).digest('hex'), path: 'pdf/IN9012.pdf', notes: '',
    }],
  }));
  for (const counts of ['1 PDF ajouté · 0 déjà présent', '0 PDF ajouté · 1 déjà présent']) {
    await page.getByRole('button', { name: 'Importer un catalogue' }).click();
    const pick = page.getByRole('dialog', { name: 'Choisir un fichier' });
    await pick.getByLabel('Chemin du fichier (Catalogue Quentrovia)').fill(join(folder, 'catalogue.json'));
    await pick.getByRole('button', { name: 'Choisir ce fichier' }).click();
    await expect(page.getByText(`Catalogue importé : ${counts}.`)).toBeVisible();
  }
  await page.getByRole('button', { name: 'IN 9012 · Réglage des détecteurs' }).click();
  await expect(page.getByRole('article', { name: 'Notice IN 9012' }).getByText('Classement : Détection')).toBeVisible();
  expect(await axe(page)).toEqual([]);

  // A catalogue refused after that: the red line names the entry, and the earlier success line is gone.
  const second = join(work, 'catalogue-faux');
  mkdirSync(join(second, 'pdf'), { recursive: true });
  writeFileSync(join(second, 'pdf', 'IN9013.pdf'), bytes);
  writeFileSync(join(second, 'catalogue.json'), JSON.stringify({
    schemaVersion: 1,
    documents: [{
      number: 'IN 9013', title: 'Réglage des pédales', version: '2', versionDate: '2025-04-01', kind: 'document',
      category: 'Détection', pages: pages + 1, sha256: createHash('sha256').update(bytes).digest('hex'), path: 'pdf/IN9013.pdf', notes: '',
    }],
  }));
  await page.getByRole('button', { name: 'Importer un catalogue' }).click();
  const pick = page.getByRole('dialog', { name: 'Choisir un fichier' });
  await pick.getByLabel('Chemin du fichier (Catalogue Quentrovia)').fill(join(second, 'catalogue.json'));
  await pick.getByRole('button', { name: 'Choisir ce fichier' }).click();
  await expect(page.locator('.field-error', { hasText: 'Le nombre de pages' })).toHaveText('Le nombre de pages diffère du catalogue. Entrée 1 du catalogue : IN 9013 2 (pdf/IN9013.pdf).');
  await expect(page.getByText(/^Catalogue importé : /)).toHaveCount(0);

  // The search in the PDFs' content says that the PDFs imported here are not in it.
  await expect(page.getByTestId('ref-unindexed')).toHaveText(/^Les \d+ PDF importés sur ce poste ne sont pas indexés : /);
  await page.getByRole('searchbox', { name: 'Contenu des PDF' }).fill('détecteurs');
  await page.getByRole('region', { name: 'Contenu des PDF' }).getByRole('button', { name: 'Rechercher' }).click();
  await expect(page.getByText('Aucun résultat dans les pages indexées disponibles.')).toBeVisible();
  await expect(page.getByTestId('ref-unindexed')).toBeVisible();
});

test('a catalogue edition PDF imported in the library is offered to the NS1 catalogue, which stays open meanwhile', async () => {
  // The NS1 catalogue opened first: its screen stays mounted while the library is used.
  await nav('Catalogue NS1').click();
  await page.getByRole('tab', { name: 'Imports et versions' }).click();
  await expect(page.getByText(/^Édition \/ copie 7 disponible pour analyse/)).toHaveCount(0);
  const font = readFileSync(join(source, 'web', 'public', 'fonts', 'LiberationSans-Regular.ttf'));
  const file = join(work, 'IG33302-7.pdf');
  writeFileSync(file, await catalogue_pdf(catalogue_pages([{ board: 7, rows: [{ marker: '2', cells: { 1: 'NS1-BM 48' } }] }]), font));
  await nav('Référentiels').click();
  await page.getByRole('button', { name: 'Importer un référentiel PDF' }).click();
  const dialog = page.getByRole('dialog', { name: 'Importer un référentiel PDF' });
  await dialog.getByRole('button', { name: 'Choisir le PDF' }).click();
  const choice = page.getByRole('dialog', { name: 'Choisir un fichier' });
  await choice.getByLabel('Chemin du fichier (Document PDF)').fill(file);
  await choice.getByRole('button', { name: 'Choisir ce fichier' }).click();
  await expect(dialog.getByText(/PDF accepté/)).toBeVisible();
  await dialog.getByLabel('Numéro de référence').fill('IG33302');
  await dialog.getByLabel('Titre').fill('Catalogue NS1');
  await dialog.getByLabel('N° de version').fill('7');
  await dialog.getByRole('button', { name: 'Importer' }).click();
  await expect(page.getByText('Enregistré dans votre bibliothèque. La publication nécessite ensuite une validation.')).toBeVisible();
  // Back in the catalogue, without a reload: the edition is there to analyse.
  await nav('Catalogue NS1').click();
  await expect(page.getByText('Édition / copie 7 disponible pour analyse. La publication actuelle reste active.')).toBeVisible();
});
