// Typed work of the dialogs kept from the first key, against the real core: typed as a person types (a tap, then a
// key every 90 ms), the page reloaded at once, the dialog's input is offered back above its screen and taken back as
// typed, then saved as typed, its offer gone; a failed read is told where its result would stand, with
// "Réessayer", never as an empty list, a zero or an all-clear.
import { test, expect, type Page, type Route } from '@playwright/test';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { serve, page_ipc, page_ok, reload_answering, sign_in_to_dashboard, type Served } from './server';

const ADMIN = { firstName: 'Élodie', lastName: 'Łukasiewicz', username: 'elukasiewicz', password: 'aiguillage-sud-2026' };
const NUMBER = 'TD-2026-011';
const TYPED = 'Câble coupé à l’entrée du poste — Groß-Cœur';

let served: Served;
let page: Page;
let projectId = '';
// A second project, with a base and one installation whose execution drawing was read (its DEX).
let placesId = '';
let posteId = '';
const SENTENCE = 'Câble sectionné à l’entrée du poste';

/** A one-page text PDF at `path`. */
async function text_pdf(path: string, line: string) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  pdf.addPage([595, 842]).drawText(line, { x: 60, y: 760, size: 12, font });
  writeFileSync(path, await pdf.save());
}

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  page = await browser.newPage({ viewport: { width: 1024, height: 768 }, bypassCSP: true });
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  const project = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Laon', number: NUMBER, companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  placesId = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Vervins', number: 'TD-2026-012', companyId: null, status: 'active', details: { line: 'Laon à Hirson' } },
  });
  const record = (kind: string, parentId: string | null, fields: Record<string, string>) =>
    page_ok(page, 'save_project_record', { input: { id: null, projectId: placesId, kind, parentId, equipmentId: null, revision: null, fields } });
  await record('site', null, { name: 'Base de Vervins' });
  const site = (await page_ok(page, 'list_project_records', { projectId: placesId })).find((r: { kind: string }) => r.kind === 'site');
  await record('installation', site.id, { name: 'PRS Vervins', pk: '48+200' });
  posteId = (await page_ok(page, 'list_project_records', { projectId: placesId })).find((r: { kind: string }) => r.kind === 'installation').id;
  // Its execution drawing, read: two loops, the first of them proposed as repère "12".
  await text_pdf(join(served.home, 'DEX-Vervins.pdf'), 'DEX PRS Vervins');
  await text_pdf(join(served.home, 'Habilitation-H0B0.pdf'), 'Habilitation H0B0');
  const dex = await page_ok(page, 'management_import', {
    projectId: placesId, sectionCode: '200.DEX', path: join(served.home, 'DEX-Vervins.pdf'), documentId: null, title: null, person: null,
    group: posteId, centre: null, indice: 'A', date: null,
  });
  const document = structuredClone(dex.document);
  document.versions[document.versions.length - 1].extract = {
    collection: {
      version: 6, dossier: 'DEX 48', ligne: 'Laon à Hirson',
      familles: { releves: [{ bsp: 'BSP 12', km: '48+310', schema: { concorde: true, points: ['A1', 'A2'] } }, { bsp: 'BSP 14', km: '48+520' }] },
    },
  };
  await page_ok(page, 'management_save', { id: dex.id, expectedRevision: dex.revision, document });
  await sign_in_to_dashboard(page, ADMIN);
});

test.afterAll(async () => {
  await page?.close();
  await served?.stop();
});

const open_panel = async (panel: string, heading: string, project = projectId) => {
  await page.evaluate((to) => (window.location.hash = to), `#/chantiers/${project}/${panel}`);
  await expect(page.getByRole('heading', { name: heading, level: 1 })).toBeVisible();
};

/** A tap in the field, then the text one key at a time, as a person types; the field keeps its focus. */
const type_in = async (field: ReturnType<Page['getByLabel']>, text: string) => {
  await field.click();
  await page.keyboard.type(text, { delay: 90 });
  await expect(field).toBeFocused();
  await expect(field).toHaveValue(text);
};

const DIALOGS = [
  { what: 'a new anomaly sheet’s Objet', panel: 'fa', heading: 'Fiches d’anomalie', open: 'Nouvelle FA', field: 'Objet *', dialog: /FA/ },
  { what: 'a planning event’s Intitulé', panel: 'planning', heading: 'Planning', open: 'Nouvel événement', field: 'Intitulé *', dialog: /événement/i },
  { what: 'a poste’s Désignation', panel: 'donnees', heading: 'Données d’entrée', open: 'Ajouter un poste', field: 'Désignation *', dialog: /poste/i },
];

for (const d of DIALOGS) {
  test(`${d.what}, typed and reloaded at once, is offered back and taken back as typed; closed by hand, it still waits`, async () => {
    await open_panel(d.panel, d.heading);
    await page.getByRole('button', { name: d.open, exact: true }).click();
    const dialog = page.getByRole('dialog', { name: d.dialog });
    await type_in(dialog.getByLabel(d.field, { exact: true }), TYPED);
    // Reloaded while the field still has the focus, and at once.
    await reload_answering(page);
    await expect(page.getByRole('heading', { name: d.heading, level: 1 })).toBeVisible();
    const offered = page.getByRole('region', { name: 'Saisies non enregistrées' });
    await expect(offered).toContainText(TYPED);
    await offered.getByRole('button', { name: 'Reprendre' }).click();
    await expect(page.getByRole('dialog', { name: d.dialog }).getByLabel(d.field, { exact: true })).toHaveValue(TYPED);
    await page.keyboard.press('Escape');
    await expect(offered).toContainText(TYPED);
  });
}

test('the project form’s Description, typed and reloaded at once, is offered back in the form and taken back', async () => {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  await page.evaluate(() => (window.location.hash = '#/chantiers'));
  await page.getByRole('button', { name: 'Nouveau chantier' }).click();
  const description = page.getByLabel('Description', { exact: true });
  await type_in(description, TYPED);
  await reload_answering(page);
  // The reload comes back to the form, its address, which offers the input before it is typed over.
  const offer = page.getByRole('region', { name: 'Saisie non enregistrée' });
  await expect(offer).toBeVisible();
  await offer.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(page.getByLabel('Description', { exact: true })).toHaveValue(TYPED);
});

test('the assistant’s question, typed and reloaded at once, is back in its field', async () => {
  const nav = page.getByRole('navigation', { name: 'Navigation principale' });
  await nav.getByRole('button', { name: 'O.S.T.R.E.L' }).click();
  const text = 'Que veut dire « DBC » sur le poste de Groß-Cœur ?';
  await type_in(page.getByLabel('Votre question'), text);
  // The reload comes back to the assistant, its address.
  await reload_answering(page);
  await expect(page.getByLabel('Votre question')).toHaveValue(text);
  await expect(page.getByText('Question reprise de la saisie non envoyée sur cet appareil.')).toBeVisible();
});

test('a document’s person and its corrections, typed and reloaded at once, are offered back in their section and saved as typed', async () => {
  const person = 'Hélène Lefèvre-Cœur';
  await open_panel('management', 'Management', placesId);
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  const habilitations = page.getByRole('region', { name: 'Habilitations' });
  await habilitations.getByRole('button', { name: 'Importer' }).click();
  await type_in(page.getByRole('dialog', { name: 'Habilitations : pour qui ?' }).getByLabel('Nom de la personne'), person);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Management', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  const offered = habilitations.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(offered).toContainText(`Habilitations : ${person}`);
  await offered.getByRole('button', { name: 'Reprendre' }).click();
  const who = page.getByRole('dialog', { name: 'Habilitations : pour qui ?' });
  await expect(who.getByLabel('Nom de la personne')).toHaveValue(person);
  await who.getByRole('button', { name: 'Choisir le fichier' }).click();
  const choice = page.getByRole('dialog').filter({ has: page.getByLabel(/Chemin du fichier/) });
  await choice.getByLabel(/Chemin du fichier/).fill(join(served.home, 'Habilitation-H0B0.pdf'));
  await choice.getByRole('button', { name: 'Choisir ce fichier' }).click();
  await expect(habilitations.getByText(`Habilitations — ${person}`)).toBeVisible();
  await expect(offered).toHaveCount(0);

  // The data read, corrected: a label typed, then the page reloaded at once.
  await habilitations.getByRole('button', { name: 'Corriger les données lues' }).click();
  const fix = page.getByRole('dialog', { name: 'Corriger les données lues' });
  await type_in(fix.getByRole('group', { name: 'Habilitations (hors électrique)' }).getByLabel('Libellé'), SENTENCE);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Management', level: 1 })).toBeVisible();
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  await expect(offered).toContainText('Corriger les données lues');
  await offered.getByRole('button', { name: 'Reprendre' }).click();
  const label = fix.getByRole('group', { name: 'Habilitations (hors électrique)' }).getByLabel('Libellé');
  await expect(label).toHaveValue(SENTENCE);
  await fix.getByRole('button', { name: 'Enregistrer les corrections' }).click();
  await expect(fix).toHaveCount(0);
  await expect(offered).toHaveCount(0);
  const items = (await page_ok(page, 'management_list', { projectId: placesId })).items as { document: { section: string; versions: { extract?: { habilitations?: { libelle?: string }[] } }[] } }[];
  const versions = items.find((i) => i.document.section === '105.00')!.document.versions;
  const corrected = versions[versions.length - 1];
  expect(corrected.extract?.habilitations?.[0]?.libelle).toBe(SENTENCE);
  // Saved, nothing is offered after a reload.
  await reload_answering(page);
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  await expect(habilitations.getByRole('button', { name: 'Importer' })).toBeVisible();
  await expect(offered).toHaveCount(0);
  const kept = () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes(':management-')));
  // A name typed, then typed back to nothing and reloaded at once: nothing was kept.
  await habilitations.getByRole('button', { name: 'Importer' }).click();
  const again = page.getByRole('dialog', { name: 'Habilitations : pour qui ?' }).getByLabel('Nom de la personne');
  await type_in(again, 'X');
  await page.keyboard.press('Backspace');
  await expect(again).toHaveValue('');
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Management', level: 1 })).toBeVisible();
  expect(await kept()).toEqual([]);
  // Another typed and let go ("Écarter") after the reload: gone, a reload offers it no more.
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  await habilitations.getByRole('button', { name: 'Importer' }).click();
  await type_in(again, 'Yves Prévost');
  await reload_answering(page);
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  await expect(offered).toContainText('Habilitations : Yves Prévost');
  // "Importer" again while it waits: the name is offered in the dialog, its field held until the offer is answered.
  await habilitations.getByRole('button', { name: 'Importer' }).click();
  const held = page.getByRole('dialog', { name: 'Habilitations : pour qui ?' }).getByRole('region', { name: 'Saisie non enregistrée', exact: true });
  await expect(held).toBeVisible();
  await expect(again).toHaveValue('');
  await expect(again).toBeDisabled();
  await held.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(again).toHaveValue('Yves Prévost');
  await expect(again).toBeEnabled();
  await page.getByRole('dialog', { name: 'Habilitations : pour qui ?' }).getByRole('button', { name: 'Annuler' }).click();
  await expect(offered).toContainText('Habilitations : Yves Prévost');
  await offered.getByRole('button', { name: 'Écarter' }).click();
  await expect(offered).toHaveCount(0);
  expect(await kept()).toEqual([]);
  await reload_answering(page);
  await page.getByRole('button', { name: /105 Qualité/ }).click();
  await expect(habilitations.getByRole('button', { name: 'Importer' })).toBeVisible();
  await expect(offered).toHaveCount(0);
});

test('an edition’s metadata and a BSP repère, typed and reloaded at once, are offered back where they were typed and saved as typed', async () => {
  // A local notice of the library, its new edition typed.
  await page_ok(page, 'change_reference', {
    change: { action: 'document', id: null, revision: null, data: { number: 'IN 9001', title: 'Câblage des postes', aliases: [], userIndex: '' } },
  });
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Référentiels', exact: true }).click();
  await page.getByRole('button', { name: 'IN 9001 · Câblage des postes' }).click();
  const notice = page.getByRole('article', { name: 'Notice IN 9001' });
  await notice.getByRole('button', { name: 'Ajouter une édition' }).click();
  const edition = page.getByRole('dialog', { name: 'Ajouter une édition' });
  await type_in(edition.getByLabel('N° de version'), '5');
  await type_in(edition.getByLabel('Observations'), SENTENCE);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Référentiels', level: 1 })).toBeVisible();
  // The library offers it, and in one tap shows its notice with the edition's dialog open on it.
  const offered = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(offered).toContainText('IN 9001 · 5');
  await offered.getByRole('button', { name: 'Reprendre' }).click();
  await expect(edition.getByLabel('N° de version')).toHaveValue('5');
  await expect(edition.getByLabel('Observations')).toHaveValue(SENTENCE);
  await edition.getByRole('button', { name: 'Enregistrer l’édition' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'Édition enregistrée.' })).toBeVisible();
  await expect(offered).toHaveCount(0);
  const docs = (await page_ok(page, 'reference_library')).documents as { number: string; editions: { label: string; metadata?: Record<string, unknown>; metadata_json?: Record<string, unknown> }[] }[];
  const saved = docs.find((d) => d.number === 'IN 9001')!.editions[0];
  expect([saved.label, (saved.metadata ?? saved.metadata_json)?.observations]).toEqual(['5', SENTENCE]);

  // The installation's BSP loops: the first one's repère typed over, then the page reloaded at once.
  const repere = 'BSP 12 côté Hirson — entrée du poste';
  await open_panel('maintenance', 'Fiches de maintenance', placesId);
  await page.getByRole('button', { name: 'Générer les fiches' }).click();
  const generate = page.getByRole('dialog', { name: 'Générer depuis le schéma d’exécution' });
  const field = generate.getByLabel('Repère de la fiche BSP 12');
  await expect(field).toHaveValue('12');
  await field.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Backspace');
  await type_in(field, repere);
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Fiches de maintenance', level: 1 })).toBeVisible();
  const banner = page.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(banner).toContainText(`Générer depuis le schéma d’exécution · PRS Vervins · ${repere}`);
  // Opened anew while it waits: offered inside, the lines held, and left as it was when the dialog is closed.
  await page.getByRole('button', { name: 'Générer les fiches' }).click();
  await expect(generate.getByRole('region', { name: 'Saisie non enregistrée', exact: true })).toBeVisible();
  await expect(generate.getByLabel('Repère de la fiche BSP 12')).toHaveValue('12');
  await expect(generate.getByLabel('Repère de la fiche BSP 12')).toBeDisabled();
  await expect(generate.getByRole('button', { name: 'Générer 2 fiches' })).toBeDisabled();
  await generate.getByRole('button', { name: 'Fermer' }).first().click();
  await expect(generate).toHaveCount(0);
  await expect(banner).toContainText(`Générer depuis le schéma d’exécution · PRS Vervins · ${repere}`);
  await banner.getByRole('button', { name: 'Reprendre' }).click();
  await expect(generate.getByLabel('Repère de la fiche BSP 12')).toHaveValue(repere);
  await expect(generate.getByLabel('Repère de la fiche BSP 14')).toHaveValue('14');
  await generate.getByRole('button', { name: 'Générer 2 fiches' }).click();
  await expect(generate).toHaveCount(0);
  await expect(banner).toHaveCount(0);
  const sheets = (await page_ok(page, 'maintenance_list', { projectId: placesId })).items as { sheet: { repere: string } }[];
  expect(sheets.map((i) => i.sheet.repere).sort()).toEqual(['14', repere].sort());
  await reload_answering(page);
  // Read again, the loop whose repère was typed over is still proposed under its own; nothing is offered.
  await expect(page.getByRole('status', { name: 'Schéma d’exécution lu' })).toContainText('1 fiche à créer');
  await expect(banner).toHaveCount(0);
});

/** Answers one command with a refusal in the core's words, every other as the core does. */
const refuse = (command: string, message: string) => async (route: Route) => {
  const body = route.request().postDataJSON() as { command?: string } | null;
  if (body?.command === command) await route.fulfill({ json: { error: { code: 'Internal', message } } });
  else await route.continue();
};

test('a read that fails is told in its words where its result would stand, and asked again by “Réessayer”', async () => {
  // The planning: its listing refused, the panel says so instead of loading for ever.
  const planning = refuse('planning_list', 'Événement local illisible.');
  await page.route('**/ipc', planning);
  await open_panel('planning', 'Planning');
  const told = page.getByTestId('planning-read-failed');
  await expect(told).toContainText('Planning non lu : Événement local illisible.');
  await expect(page.getByText('Chargement du planning…')).toHaveCount(0);
  await page.unroute('**/ipc', planning);
  await told.getByRole('button', { name: 'Réessayer' }).click();
  await expect(told).toHaveCount(0);

  // The dashboard: the anomaly sheets refused, their count is not 0 and the day gets no all-clear.
  const sheets = refuse('fa_list', 'FA locale illisible.');
  await page.route('**/ipc', sheets);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Tableau de bord' }).click();
  const unread = page.getByRole('region', { name: 'Lectures impossibles' });
  await expect(unread).toContainText(`${NUMBER} · Fiches d’anomalie : FA locale illisible.`);
  await expect(page.getByText('Rien d’urgent : bonne journée sur les voies.')).toHaveCount(0);
  await expect(page.getByText('Tout est à jour')).toHaveCount(0);
  const faCounter = page.getByRole('list', { name: 'Compteurs des chantiers ouverts' }).getByRole('listitem').filter({ hasText: 'FA en cours' });
  await expect(faCounter).toContainText('—');
  await expect(faCounter).toContainText('Non compté : lecture impossible');
  await page.unroute('**/ipc', sheets);
  await unread.getByRole('button', { name: 'Réessayer' }).click();
  await expect(unread).toHaveCount(0);
  await expect(faCounter).toContainText('0');

  // The projects: the list refused, the screen says so, not "Votre premier chantier" nor "n’existe plus".
  const projects = refuse('list_projects', 'Données illisibles.');
  await page.route('**/ipc', projects);
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  const listTold = page.getByRole('alert').filter({ hasText: 'Liste des chantiers non lue : Données illisibles.' });
  await expect(listTold).toBeVisible();
  await expect(page.getByText('Votre premier chantier')).toHaveCount(0);
  await expect(page.getByText('Ce chantier n’existe plus sur ce poste.')).toHaveCount(0);
  await page.unroute('**/ipc', projects);
  await listTold.getByRole('button', { name: 'Réessayer' }).click();
  await expect(listTold).toHaveCount(0);

  // The plans: the list refused while the account opens again is told, then asked again by itself.
  await page.route('**/ipc', projects);
  await page.evaluate((to) => (window.location.hash = to), `#/situations-geographiques/${projectId}`);
  const geoTold = page.getByTestId('geo-projects-failed');
  await expect(geoTold).toContainText('Liste des chantiers non lue : Données illisibles.');
  await page.unroute('**/ipc', projects);
  await expect(geoTold).toHaveCount(0);
  await expect(page.getByLabel('Sélectionner un chantier').getByRole('option', { name: new RegExp(NUMBER) })).toHaveCount(1);
});
