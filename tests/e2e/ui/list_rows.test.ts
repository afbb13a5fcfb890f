// The fields of the lists of rows, typed as a technician types on a touch tablet (a tap, then one key at a time):
// the safety documents' participants, contacts and batteries, a work sheet's reading cells and the relevé table of
// a phase-jump loop sheet each keep their focus and every key of "Łukasz Groß-Cœur" or "12,5", and the row's other
// field as typed; what was typed is what the core saves and, for the safety documents, what the PDF prints.
import { test, expect, type Locator, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { page_ipc, serve, type Served } from './server';
import { create_admin_and_sign_in, first_installation_id, open_project_folder, project_with_installation } from './field_setup';

const ADMIN = { firstName: 'Anouk', lastName: 'Lemaire', username: 'alemaire', password: 'lignes-de-rangs-2026' };
const HEAD = { name: 'Poste de Survilliers', number: 'SV-2026-11', line: 'Paris à Lille' };
const NAME = 'Łukasz Groß-Cœur';
const ENTITY = 'Infrapôle Île-de-France';

let served: Served;
let page: Page;
let projectId = '';
let installationId = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await (await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true, locale: 'fr-FR' })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Survilliers' }, { name: 'SEI 21', line: HEAD.line, order: '1' });
  installationId = await first_installation_id(page, projectId);
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const letters = (s: string) => s.replace(/[^\p{L}\p{N}]/gu, '');

/** A tap on the field, then the text one key at a time, as a person types: the field keeps its focus and every key. */
async function type_in(field: Locator, text: string) {
  await field.tap();
  await page.keyboard.type(text, { delay: 90 });
  await expect(field).toBeFocused();
  await expect(field).toHaveValue(text);
}

/** The text of the PDF whose path the note shows once the "PDF" button is pressed. */
async function pdf_text(note: Locator, button: Locator): Promise<string> {
  const before = (await note.count()) ? ((await note.textContent()) ?? '') : '';
  await button.click();
  await expect(note).not.toHaveText(before);
  await expect(note).toContainText('PDF enregistré : ');
  const file = (await note.textContent())!.replace(/^.*PDF enregistré : /, '').trim();
  execFileSync('qpdf', ['--check', file], { stdio: 'pipe' });
  return execFileSync('pdftotext', [file, '-']).toString();
}

test('the safety documents’ rows keep every key: participants, contacts and batteries, saved and printed as typed', async () => {
  await open_project_folder(page, HEAD, /Sécurité/);
  const stored = async (kind: string) =>
    ((await ipc('safety_list', { projectId })).ok.items as { doc: Record<string, unknown> }[]).find((i) => i.doc.kind === kind)!.doc;
  const cases: { kind: string; title: RegExp; add: string; fields: [string, string][]; list: string; keys: string[] }[] = [
    { kind: 'briefing', title: /Briefing sécurité du/, add: 'Ajouter un participant', fields: [['Nom du participant', NAME], ['Entité du participant', ENTITY]], list: 'participants', keys: ['nom', 'entite'] },
    { kind: 'ies', title: /Installation en service/, add: 'Ajouter un contact', fields: [['Nom', NAME], ['Fonction', 'Chef de sécurité'], ['Téléphone', '06 12 34 56 78']], list: 'contacts', keys: ['nom', 'fonction', 'telephone'] },
    { kind: 'isolement', title: /Suivi de l’isolement/, add: 'Ajouter une batterie', fields: [['Lieu de mesure', NAME], ['Moyenne des 5 derniers relevés', '12,5']], list: 'batteries', keys: ['lieu', 'moyenne'] },
  ];
  const buttons: Record<string, string> = { briefing: 'Briefing sécurité', ies: 'Installation en service', isolement: 'Suivi de l’isolement' };
  for (const c of cases) {
    await page.getByRole('button', { name: 'Nouveau document' }).click();
    await page.getByRole('dialog', { name: 'Nouveau document de sécurité' }).getByRole('button', { name: buttons[c.kind] }).click();
    const d = page.getByRole('dialog', { name: c.title });
    await d.getByRole('button', { name: c.add }).click();
    // Every field of the new row, the last of its list, typed one after the other: each keeps the other's text.
    for (const [label, text] of c.fields) await type_in(d.getByRole('textbox', { name: label, exact: true }).last(), text);
    for (const [label, text] of c.fields) await expect(d.getByRole('textbox', { name: label, exact: true }).last()).toHaveValue(text);
    await d.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(d.getByTestId('safety-doc-note')).toHaveText('Document enregistré.');
    const rows = (await stored(c.kind))[c.list] as Record<string, string>[];
    expect(c.keys.map((k) => rows[rows.length - 1][k])).toEqual(c.fields.map(([, text]) => text));
    const text = letters(await pdf_text(d.getByTestId('safety-doc-note'), d.getByRole('button', { name: 'PDF' })));
    for (const [label, typed] of c.fields) expect(text, `${c.kind}: ${label}`).toContain(letters(typed));
    await d.getByRole('button', { name: 'Fermer' }).click();
  }
});

test('a work sheet’s reading cells keep every key of "12,5", saved as typed', async () => {
  const reference = {
    docType: 'consignes',
    cdv: [{ marker: 'CV21', frequency: '2300', track: 'V2', pk: '28+100', ranges: { Uve: { min: 2, max: 15 }, Icc: { min: 0.6, max: null } } }],
    bsp: [],
    dcv: [],
  };
  expect((await ipc('work_sheet_save', { projectId, id: null, expectedRevision: 0, doc: reference })).error).toBeUndefined();
  await open_project_folder(page, HEAD, /Fiches de travaux/);
  await page.getByRole('button', { name: 'Nouvelle fiche de travail' }).click();
  const create = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await create.getByLabel('Poste').fill('SEI 21');
  await create.getByRole('button', { name: 'Créer la fiche' }).click();
  await type_in(page.getByLabel(/^CV21 Uve Sens 1/), '12,5');
  await type_in(page.getByLabel(/^CV21 Uve Sens 2/), '3,25');
  await expect(page.getByLabel(/^CV21 Uve Sens 1/)).toHaveValue('12,5');
  await page.getByLabel('Agents').fill(NAME);
  await page.getByLabel('Agents').press('Enter');
  await page.getByRole('button', { name: 'Enregistrer les valeurs' }).click();
  await expect(page.getByTestId('ws-bilan')).toBeVisible();
  const values = async () => ((await ipc('work_sheet_list', { projectId })).ok.items as { doc: { rows?: { values: Record<string, string> }[] } }[])
    .find((i) => i.doc.rows)!.doc.rows![0].values;
  await expect.poll(async () => [(await values())['Uve|Sens 1'], (await values())['Uve|Sens 2']]).toEqual(['12,5', '3,25']);
  // Its PDF is the form the agents fill by hand: its cells are printed empty, the values are not exported.
});

test('the relevé table of a phase-jump loop sheet keeps every key of each measure, saved and printed as typed', async () => {
  const saved = await ipc('maintenance_save', {
    projectId, id: null, expectedRevision: 0,
    sheet: { typeId: 'bsp', posteId: installationId, poste: 'SEI 21', repere: 'BSP 4', ligne: 'Survilliers', voie: '2', pk: '28+400', logoHash: null,
      identification: { msg1: 'ESL-Veille', msg2: 'ECSV1-Veille' }, items: [], releves: [], observations: '' },
  });
  expect(saved.error).toBeUndefined();
  await open_project_folder(page, HEAD, /Fiches de maintenance/);
  await page.getByLabel('Poste', { exact: true }).selectOption({ index: 0 });
  await page.getByRole('tab', { name: /Campagne/ }).click();
  await page.getByRole('button', { name: /BSP 4/ }).first().click();
  await expect(page.getByRole('heading', { name: /BSP 4/ })).toBeVisible();
  await page.getByRole('button', { name: 'Nouveau relevé' }).click();
  const releve = page.getByRole('article', { name: /^Relevé du / });
  const measures = releve.getByRole('textbox', { name: /message 1 du/ });
  await expect(measures.first()).toBeVisible();
  const typed = ['12,5', '131', '22,75'];
  for (const [k, text] of typed.entries()) await type_in(measures.nth(k), text);
  for (const [k, text] of typed.entries()) await expect(measures.nth(k)).toHaveValue(text);
  // The second message's row: its measure and its own date, in the same row.
  const second = releve.getByRole('textbox', { name: /message 2 du/ }).first();
  await type_in(second, '14,25');
  await expect(measures.first()).toHaveValue('12,5');
  await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
  const stored = async () => {
    const items = (await ipc('maintenance_list', { projectId })).ok.items as { sheet: { repere: string; releves: { values: Record<string, string> }[] } }[];
    const sheet = items.find((i) => i.sheet.repere === 'BSP 4')!.sheet;
    return sheet.releves.length ? Object.values(sheet.releves[0].values).filter((v) => v !== '' && !/^\d{4}-/.test(v)).sort() : [];
  };
  await expect.poll(stored).toEqual([...typed, '14,25'].sort());
  // The sheet's PDF prints each measure as typed.
  const text = await pdf_text(page.getByText(/PDF enregistré : /), page.getByRole('button', { name: 'PDF', exact: true }));
  for (const value of [...typed, '14,25']) expect(text).toContain(value);
});
