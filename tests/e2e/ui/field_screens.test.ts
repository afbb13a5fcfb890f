// Field use, second pass, in local mode: every screen a technician was misled by, at a 390×844 phone (the
// terrain layout where it has the screen, a finger in the workspace otherwise), a 1024×768 touch tablet and a
// 1366×768 laptop: axe-core finds nothing serious, every target is 44 px under a finger and 36 px under a mouse
// (the whole theme card, a switch's whole row, a disclosure, a slider), and nothing scrolls sideways. Then what
// each action says it did: a work sheet saved, a VT book trashed (its number shown, the bare number accepted, an
// earlier refusal's toast gone), restored, purged, a project deleted; the words of the cable, VT and reserve
// screens; what the local mode's assistant, NS1 catalogue and palette do instead; several maintenance sheets
// deleted, named, and a refusal midway naming the refused sheet and those not tried; the palette closed over a
// dialog and a question; the dashboard telling that unsaved input waits after the tab was closed.
import { test, expect, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { join } from 'node:path';
import { artifact, page_ipc, serve, type Served } from './server';
import { create_admin_and_sign_in, first_installation_id, project_with_installation } from './field_setup';
import { PHONE_AGENT, axe, overflow, small_targets } from './checks';
import { CATALOGUE, new_sheet } from '../../../web/src/maintenance/catalogue';
import { new_book, new_fiche } from '../../../web/src/cahier_vt/model';
import { ensure_generic, new_group, new_survey } from '../../../web/src/cahier_vt/creation';
import { new_line } from '../../../web/src/cahier_vt/survey';
import { new_cable } from '../../../web/src/cables/rules';

const ADMIN = { firstName: 'Éloïse', lastName: 'Lemaire', username: 'elemaire', password: 'poste-lille-flandres-7' };
const HEAD = { name: 'Poste de Lille-Flandres', number: '7-0', line: 'Lille à Douai' };
const source = process.env.QV_SOURCE_DIR ?? join(__dirname, '..', '..', '..');
const DCV = Array.from({ length: 12 }, (_, i) => `DCV ${i + 1}`);
const FIRST_OP = 'Position du dispositif conforme au plan (ouvrage, PK, voie)';

let served: Served;
let page: Page;
let projectId = '';
let posteId = '';
let bookId = '';
let um71Id = '';

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);
const sidebar = () => page.getByRole('navigation', { name: 'Navigation principale' });
const to = (p: Page, hash: string) => p.evaluate((h) => (window.location.hash = h), hash);

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR', bypassCSP: true })).newPage();
  await page.goto(served.address);
  await create_admin_and_sign_in(page, ADMIN);
  projectId = await project_with_installation(page, HEAD, { name: 'Base de Lille' }, { name: 'PRS Lille', line: HEAD.line, order: '1' });
  posteId = await first_installation_id(page, projectId);

  // A VT book numbered 77 (indice 0) with enough fiches for its repertoire, a reserve on one of them.
  const me = (await ipc('current_user')).ok.id as string;
  const book = new_book({
    kind: 'vt', me, myName: 'Éloïse Lemaire', title: 'Poste 77 Lille-Flandres', number: '77', indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: HEAD.name, uo: '', location: 'Lille', line: HEAD.line, perimeter: '',
    externalControl: false, preparationName: 'Lemaire',
  });
  for (const [n, id] of [[57, 'Torche côté quai voie 2'], [1, 'Aiguille 103 a'], [13, 'CdV 1205 Lille-Flandres'], [49, 'DBC Ouest 5']] as const) {
    book.fiches.push(new_fiche('vt', n, id, me));
  }
  // A group fiche of twelve DCV on its generic fiche, and a relay survey of two lines.
  const { book: withGeneric, generic } = ensure_generic(book, 'vt', 18, me);
  withGeneric.fiches.push(new_group(generic, 'DCV quai', DCV, me));
  withGeneric.fiches.push({ ...new_survey('vt', 'Relais NS1', 'Poste 77 salle relais', me), material: [new_line(), new_line()] });
  const created = await ipc('cahier_vt_create', { projectId, cahier: withGeneric });
  expect(created.error).toBeUndefined();
  bookId = created.ok.id;

  // A cable type of one pair, and one cable of the poste given it, still to complete.
  expect((await ipc('cable_type_save', { cableType: { name: 'Câble 1 paire 0,9', symbol: 'P1', kind: 'paire', count: 1, sectionMm2: 0.9 } })).error).toBeUndefined();
  const types = (await ipc('cable_list', { projectId })).ok.types as { id: string; kind: string }[];
  const cable = { ...new_cable({ id: posteId, name: 'PRS Lille' }, null, {}), name: 'CAB-7 PRS Lille', cableType: types[0] };
  expect((await ipc('cable_save', { projectId, id: null, expectedRevision: 0, cable })).error).toBeUndefined();

  // Two DBC sheets of the poste, one relevé between them, and a UM 71 CB sheet for its switches.
  const poste = { id: posteId, name: 'PRS Lille', track: '', pk: '', line: '', lineName: HEAD.line };
  const dbc = CATALOGUE.find((t) => t.id === 'dbc')!;
  for (const [repere, releves] of [['Ouest 5', 1], ['Est 6', 0], ['Nord 7', 0]] as const) {
    const sheet = new_sheet(dbc, poste, HEAD.line);
    sheet.repere = repere;
    sheet.releves = Array.from({ length: releves }, (_, i) => ({ id: `r${i}`, date: '2026-03-02', nature: 'Maintenance', agent: '', observations: '', values: {}, items: {} }));
    expect((await ipc('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet })).error).toBeUndefined();
  }
  const um71 = { ...new_sheet(CATALOGUE.find((t) => t.id === 'cdv-um71-cb')!, poste, HEAD.line), repere: 'R1205' };
  const saved = await ipc('maintenance_save', { projectId, id: null, expectedRevision: 0, sheet: um71 });
  expect(saved.error).toBeUndefined();
  um71Id = saved.ok.id;

  // The work sheets' reference, and one sheet of it.
  const reference = {
    docType: 'consignes',
    cdv: [{ marker: 'CV1205', frequency: '1700', track: 'V2', pk: '233+450', ranges: { Uve: { min: 2, max: 5 } } }],
    bsp: [],
    dcv: [],
  };
  expect((await ipc('work_sheet_save', { projectId, id: null, expectedRevision: 0, doc: reference })).error).toBeUndefined();
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

// ---- The screens at three sizes --------------------------------------------------------------------------------

type Size = { name: string; width: number; height: number; finger: boolean; phone: boolean };
const SIZES: Size[] = [
  { name: '390x844', width: 390, height: 844, finger: true, phone: false },
  { name: '1024x768', width: 1024, height: 768, finger: true, phone: false },
  { name: '1366x768', width: 1366, height: 768, finger: false, phone: false },
];
const PHONE: Size = { name: '390x844-terrain', width: 390, height: 844, finger: true, phone: true };

async function open_at(browser: Browser, size: Size): Promise<{ context: BrowserContext; p: Page }> {
  const context = await browser.newContext({
    viewport: { width: size.width, height: size.height },
    hasTouch: size.finger,
    isMobile: size.phone,
    ...(size.phone ? { userAgent: PHONE_AGENT } : {}),
    bypassCSP: true,
    locale: 'fr-FR',
  });
  const p = await context.newPage();
  await p.goto(served.address);
  await expect(p.locator('.workspace')).toBeVisible();
  return { context, p };
}

/** What a screen shows wrong at a size: serious axe violations, small targets, sideways scrolling. */
async function faults(p: Page, size: Size, screen: Screen): Promise<string[]> {
  const name = screen.name;
  await p.screenshot({ path: artifact(`field-screens-${size.name}-${name}.png`), fullPage: true });
  const found: string[] = [];
  for (const v of await axe(p)) found.push(`${size.name} ${name}: ${v}`);
  for (const s of await small_targets(p, size.finger ? 44 : screen.mouse)) found.push(`${size.name} ${name}: ${s}`);
  const wide = await overflow(p);
  if (wide > 0) found.push(`${size.name} ${name}: ${wide} px sideways`);
  for (const fault of (await screen.check?.(p, size)) ?? []) found.push(`${size.name} ${name}: ${fault}`);
  // The top bar's labels hold on one line each (a label broken in two reads as two).
  const broken = await p.evaluate(() =>
    [...document.querySelectorAll('.topbar .pill-label, .topbar .update-trigger-label')]
      .filter((e) => {
        // The lines its text is laid on: one top per line.
        const range = document.createRange();
        range.selectNodeContents(e);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1;
      })
      .map((e) => e.textContent),
  );
  for (const label of broken) found.push(`${size.name} ${name}: "${label}" on two lines`);
  return found;
}

interface Screen {
  name: string;
  /** The target under a mouse: 36 px in the frame and the VT books, the page's own 24 px (WCAG's minimum) on the
   *  screens of dense lists. */
  mouse: 36 | 24;
  /** Brings the screen up from anywhere, and waits until it is whole. */
  show(p: Page): Promise<void>;
  /** What else the screen must hold at every size, as faults. */
  check?(p: Page, size: Size): Promise<string[]>;
}

/** Boxes that overlap, among the elements `selector` finds inside `scope` (each named by its text). */
async function overlapping(p: Page, scope: string, selector: string): Promise<string[]> {
  return p.evaluate(([scope, selector]) => {
    const out: string[] = [];
    for (const root of document.querySelectorAll(scope)) {
      const parts = [...root.querySelectorAll<HTMLElement>(selector)].map((e) => ({ e, r: e.getBoundingClientRect() }));
      for (let i = 0; i < parts.length; i++)
        for (let j = i + 1; j < parts.length; j++) {
          const [a, b] = [parts[i].r, parts[j].r];
          if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) {
            out.push(`"${parts[i].e.textContent?.trim()}" over "${parts[j].e.textContent?.trim()}"`);
          }
        }
    }
    return out;
  }, [scope, selector] as const);
}

/** The group fiche: each column header's parts apart, and the last installation reached by the keyboard inside the
 *  screen (the table scrolls within its box, the page does not). */
async function group_fiche_check(p: Page): Promise<string[]> {
  const found = await overlapping(p, '.vt-grid th.vt-installation', '.vt-row-label, .link-button');
  // Read as it shows: the label on its line, each action on its own.
  const head = p.locator('.vt-grid th.vt-installation').first();
  const lines = (await head.innerText()).split('\n').map((l) => l.trim()).filter(Boolean);
  if (lines[0] !== 'DCV 1' || lines[1] !== 'Pointer C les cases vides de cette colonne') found.push(`header reads "${lines.join(' | ')}"`);
  const last = p.getByRole('button', { name: `DCV 12 · ${FIRST_OP} : vide` });
  await last.focus();
  const box = await last.boundingBox();
  const width = p.viewportSize()!.width;
  if (!box || box.x < 0 || box.x + box.width > width) found.push(`DCV 12 out of reach (${box ? Math.round(box.x) : 'none'})`);
  if ((await overflow(p)) > 0) found.push('the page scrolls sideways once DCV 12 is reached');
  return found;
}

const SCREENS: Screen[] = [
  {
    name: 'parametres',
    mouse: 36,
    show: async (p) => {
      await to(p, '#/parametres');
      await expect(p.getByRole('radio', { name: /Automatique/ })).toBeAttached();
    },
  },
  {
    name: 'photo',
    mouse: 36,
    show: async (p) => {
      await to(p, '#/parametres');
      await p.locator('#profile-photo-file').setInputFiles(join(source, 'tests', 'fixtures', 'ui', 'logo-signalisation.png'));
      await expect(p.getByRole('dialog', { name: 'Recadrer votre photo' })).toBeVisible();
    },
  },
  {
    name: 'palette',
    mouse: 36,
    show: async (p) => {
      await to(p, '#/outils');
      await expect(p.getByRole('heading', { name: 'Outils', level: 1 })).toBeVisible();
      await p.keyboard.press('Control+k');
      await expect(p.getByRole('dialog', { name: 'Navigation rapide' })).toBeVisible();
    },
  },
  {
    name: 'cahiers',
    mouse: 36,
    show: async (p) => {
      await to(p, `#/cahiers-vt/${projectId}`);
      await expect(p.getByRole('table', { name: 'Cahiers du chantier' })).toBeVisible();
    },
  },
  {
    name: 'cahier-repertoire',
    mouse: 36,
    show: async (p) => {
      await to(p, `#/cahiers-vt/${projectId}/${bookId}/fiches`);
      await expect(p.getByRole('table', { name: 'Répertoire des fiches' })).toBeVisible();
    },
  },
  {
    name: 'cahier-regroupement',
    mouse: 36,
    show: async (p) => {
      await to(p, `#/cahiers-vt/${projectId}/${bookId}/fiches`);
      await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT18bis Regroupements · DCV quai', exact: true }).click();
      await expect(p.getByRole('region', { name: /Regroupements · DCV quai/ })).toContainText('Opérations suivant la fiche générique FG (V18)');
    },
    check: group_fiche_check,
  },
  {
    name: 'cahier-releve',
    mouse: 36,
    show: async (p) => {
      await to(p, `#/cahiers-vt/${projectId}/${bookId}/fiches`);
      await p.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT39 Relevé du matériel de signalisation · Poste 77 salle relais', exact: true }).click();
      await expect(p.getByLabel('Repère ligne 2', { exact: true })).toBeVisible();
    },
  },
  {
    name: 'chantier',
    mouse: 36,
    show: async (p) => {
      await to(p, `#/chantiers/${projectId}`);
      await expect(p.getByRole('button', { name: 'Modifier le chantier' })).toBeVisible();
    },
    // The project's name never runs under its actions.
    check: (p) => overlapping(p, '.project-header', '.page-title, .button-row .button'),
  },
  {
    name: 'utilisateurs',
    mouse: 36,
    show: async (p) => {
      await to(p, '#/utilisateurs');
      await expect(p.getByRole('heading', { name: 'Utilisateurs', level: 1 })).toBeVisible();
    },
  },
  {
    name: 'cahier-garde',
    mouse: 36,
    show: async (p) => {
      await to(p, `#/cahiers-vt/${projectId}/${bookId}/cover`);
      await expect(p.getByText(/^Historique \(\d+ versions?\)$/)).toBeVisible();
    },
  },
  {
    name: 'cables',
    mouse: 24,
    show: async (p) => {
      await to(p, `#/chantiers/${projectId}/cables`);
      await expect(p.getByRole('heading', { name: 'Fiches de vie câbles', level: 1 })).toBeVisible();
      await expect(p.getByText('CAB-7 PRS Lille').first()).toBeVisible();
    },
  },
  {
    name: 'travaux',
    mouse: 24,
    show: async (p) => {
      await to(p, `#/chantiers/${projectId}/travaux`);
      await expect(p.getByRole('heading', { name: 'Fiches de travaux', level: 1 })).toBeVisible();
    },
  },
  {
    name: 'maintenance',
    mouse: 24,
    show: async (p) => {
      await to(p, `#/chantiers/${projectId}/maintenance`);
      await expect(p.getByRole('heading', { name: 'Fiches de maintenance', level: 1 })).toBeVisible();
    },
  },
  {
    name: 'um71cb',
    mouse: 24,
    show: async (p) => {
      await to(p, `#/chantiers/${projectId}/maintenance/${um71Id}`);
      await expect(p.getByText('Trait du montage')).toBeVisible();
    },
  },
  {
    name: 'referentiels',
    mouse: 24,
    show: async (p) => {
      await to(p, '#/referentiels');
      await expect(p.getByRole('heading', { name: 'Référentiels', level: 1 })).toBeVisible();
      // The notice imported before the screens is listed, and opens.
      const first = p.getByRole('list', { name: 'Notices' }).getByRole('button').first();
      await expect(first).toBeVisible();
      await first.click();
      await expect(p.getByRole('article', { name: /^Notice / })).toBeVisible();
    },
  },
  {
    name: 'ns1',
    mouse: 24,
    show: async (p) => {
      await to(p, '#/catalogue-ns1');
      await expect(p.getByRole('heading', { name: 'Catalogue NS1', level: 1 })).toBeVisible();
      await expect(p.getByText(/^Vérification ou téléchargement impossible/)).toBeVisible();
    },
  },
  {
    name: 'assistant',
    mouse: 24,
    show: async (p) => {
      await to(p, '#/o-s-t-r-e-l');
      await expect(p.getByRole('heading', { name: 'O.S.T.R.E.L', level: 1 })).toBeVisible();
    },
  },
  {
    name: 'tableau-de-bord',
    mouse: 24,
    show: async (p) => {
      await to(p, '#/tableau-de-bord');
      await expect(p.getByRole('list', { name: 'Compteurs des chantiers ouverts' })).toBeVisible();
    },
  },
];

/** A dialog or the palette left open by a screen is closed before the next one. */
async function close_over(p: Page) {
  for (let i = 0; i < 3 && (await p.locator('[role="dialog"], [role="alertdialog"]').count()) > 0; i++) await p.keyboard.press('Escape');
}

test('every screen named, at 390 (workspace under a finger), 1024 under a finger and 1366 with a mouse', async ({ browser }) => {
  // A local reference PDF for the notice, so that its file and digest are shown.
  await import_reference_pdf();
  const found: string[] = [];
  for (const size of SIZES) {
    const { context, p } = await open_at(browser, size);
    try {
      for (const screen of SCREENS) {
        await screen.show(p);
        found.push(...(await faults(p, size, screen)));
        await close_over(p);
      }
    } finally {
      await context.close();
    }
  }
  expect(found).toEqual([]);
});

test('the phone’s terrain layout: its settings, the photo crop and the palette', async ({ browser }) => {
  const { context, p } = await open_at(browser, PHONE);
  const found: string[] = [];
  try {
    for (const screen of SCREENS.filter((s) => ['parametres', 'photo', 'palette'].includes(s.name))) {
      await screen.show(p);
      found.push(...(await faults(p, PHONE, screen)));
      await close_over(p);
    }
    // The whole theme card is the choice: a finger on its preview, or on its line, chooses it.
    await to(p, '#/parametres');
    const press = async (part: ReturnType<Page['locator']>) => {
      await part.scrollIntoViewIfNeeded();
      const box = (await part.boundingBox())!;
      await p.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    };
    await press(p.locator('.theme-option', { hasText: 'Sombre' }).locator('.theme-preview'));
    await expect(p.getByRole('radio', { name: /Sombre/ })).toBeChecked();
    await expect(p.locator('html')).toHaveAttribute('data-theme', 'dark');
    await press(p.locator('.theme-option', { hasText: 'Clair' }).locator('.theme-line'));
    await expect(p.locator('html')).toHaveAttribute('data-theme', 'light');
    // And the switch's whole row: a finger on its hint turns it.
    const motion = p.getByRole('switch', { name: 'Réduire les animations' });
    const was = await motion.isChecked();
    const hint = p.getByText('Limite les mouvements et les transitions dans l’interface.');
    await press(hint);
    await expect(motion).toBeChecked({ checked: !was });
    await press(hint);
    await expect(motion).toBeChecked({ checked: was });
  } finally {
    await context.close();
  }
  expect(found).toEqual([]);
});

/** Imports a small PDF into the library as a local notice, through the typed path of the serve front. */
async function import_reference_pdf() {
  const library = (await ipc('reference_library')).ok as { documents: unknown[] };
  if (library.documents.length) return;
  const pdf = join(source, 'tests', 'fixtures', 'ui', 'consignes-de-visite.pdf');
  await to(page, '#/referentiels');
  await page.getByRole('button', { name: 'Importer un référentiel PDF' }).click();
  const dialog = page.getByRole('dialog', { name: 'Importer un référentiel PDF' });
  await dialog.getByRole('button', { name: 'Choisir le PDF' }).click();
  const choice = page.getByRole('dialog', { name: 'Choisir un fichier' });
  await choice.getByLabel('Chemin du fichier (Document PDF)').fill(pdf);
  await choice.getByRole('button', { name: 'Choisir ce fichier' }).click();
  await expect(dialog.getByText(/PDF accepté/)).toBeVisible();
  await dialog.getByLabel('Numéro de référence').fill('IN 2556');
  await dialog.getByLabel('Titre').fill('Consignes de visite des installations de signalisation');
  await dialog.getByLabel('N° de version').fill('2');
  await dialog.getByRole('button', { name: 'Importer' }).click();
  await expect(page.getByText('Enregistré dans votre bibliothèque. La publication nécessite ensuite une validation.')).toBeVisible();
}

// ---- What each action says it did ------------------------------------------------------------------------------

const toast = () => page.locator('#error-notifications [role="alert"]');

test('a work sheet saved says so', async () => {
  await to(page, `#/chantiers/${projectId}/travaux`);
  await page.getByRole('button', { name: 'Nouvelle fiche de travail' }).click();
  const create = page.getByRole('dialog', { name: 'Nouvelle fiche de travail' });
  await create.getByLabel('Poste').fill('PRS Lille');
  await create.getByRole('button', { name: 'Créer la fiche' }).click();
  const sheet = page.getByRole('article', { name: /^Relevé CDV voie/ });
  await sheet.getByLabel(/^CV1205 Uve Sens 1/).fill('3,1');
  await sheet.getByRole('button', { name: 'Enregistrer les valeurs' }).click();
  await expect(sheet.getByRole('status').filter({ hasText: /^Fiche « Relevé CDV voie — PRS Lille » enregistrée\.$/ })).toBeVisible();
  await expect.poll(async () => (await ipc('work_sheet_list', { projectId })).ok.items.find((i: { doc: { docType: string } }) => i.doc.docType === 'fiche')?.doc.rows[0].values['Uve|Sens 1']).toBe('3,1');
});

test('the words of the cable, VT book and reserve screens read as French', async () => {
  // Cables: the header takes the project's line when the settings name none; a pair is one pair; the core's list
  // of what is missing keeps its words with a typographic apostrophe.
  await to(page, `#/chantiers/${projectId}/cables`);
  await expect(page.locator('.page-subtitle')).toHaveText('7-0 · Ligne de Lille à Douai · 1 câble dont 1 à compléter');
  await page.getByRole('button', { name: 'Types de câbles' }).click();
  await expect(page.getByRole('dialog', { name: 'Types de câbles' })).toContainText('P1 · 1 paire (2 conducteurs) · 0,9 mm²');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Réglages câbles du chantier' }).click();
  const settings = page.getByRole('dialog', { name: 'Réglages câbles du chantier' });
  await expect(settings.getByLabel('Ligne de')).toHaveValue('Lille');
  await expect(settings.getByLabel('à', { exact: true })).toHaveValue('Douai');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'CAB-7 PRS Lille' }).first().click();
  const review = page.getByTestId('cable-review');
  await expect(review).toContainText('raccordement d’origine');
  await expect(review).not.toContainText("'");
  await page.keyboard.press('Escape');

  // The VT book: its history in the plural it needs, a signature dated as a French date.
  await to(page, `#/cahiers-vt/${projectId}/${bookId}/cover`);
  await expect(page.getByText(/^Historique \(\d+ versions?\)$/)).toBeVisible();
  await expect(page.getByText(/version\(s\)/)).toHaveCount(0);
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('table', { name: 'Répertoire des fiches' }).getByRole('button', { name: 'VT57 Torches · Torche côté quai voie 2', exact: true }).click();
  const fiche = page.getByRole('region', { name: 'VT57 Torches · Torche côté quai voie 2', exact: true });
  await fiche.getByRole('button', { name: /^Tout conforme/ }).click();
  const conform = page.getByRole('dialog', { name: 'Tout passer en conforme' });
  await expect(conform).toContainText(/Signé \S+ · \d\d\/\d\d\/\d{4}/);
  await conform.getByRole('button', { name: /^Passer \d+ vérifications en C$/ }).click();
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
  // A reserve's lift is dated the same way.
  await expect.poll(async () => (await ipc('cahier_vt_list', { projectId })).ok.items[0].revision).toBeGreaterThan(1);
  const view = (await ipc('cahier_vt_list', { projectId })).ok.items[0];
  const reserve = { id: 'r1205torche', number: 1, identification: 'Torche côté quai voie 2', observations: 'Bouchon absent', blocking: false, lift: null, photos: [] };
  expect((await ipc('cahier_vt_save', { id: bookId, expectedRevision: view.revision, cahier: { ...view.cahier, reserves: [reserve] }, seenActs: null })).error).toBeUndefined();
  await page.reload();
  await page.getByRole('tab', { name: 'Réserves et écarts' }).click();
  const row = page.getByRole('article', { name: 'Réserve R1' });
  await row.locator('summary').click();
  await expect(row.getByRole('group', { name: 'Suivi de levée' })).toContainText(/^Suivi de levée\d\d\/\d\d\/\d{4} · /);
  // A fiche deleted from the repertoire: the list says which one went.
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('button', { name: 'Supprimer VT49 DBC · DBC Ouest 5', exact: true }).click();
  await page.getByRole('dialog', { name: 'Supprimer cette fiche du répertoire ?' }).getByRole('button', { name: 'Supprimer la fiche seule' }).click();
  await expect(page.getByRole('status').filter({ hasText: 'du répertoire' })).toHaveText('Fiche VT49 DBC · DBC Ouest 5 supprimée du répertoire.');
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
  expect((await ipc('cahier_vt_list', { projectId })).ok.items[0].cahier.fiches.map((f: { template: number }) => f.template)).not.toContain(49);
});

test('a VT book trashed shows its number, takes it as the creation form held it, and says so; restored, purged', async () => {
  await to(page, `#/cahiers-vt/${projectId}/${bookId}/cover`);
  await page.getByRole('button', { name: 'Corbeille' }).click();
  const trash = page.getByRole('dialog', { name: 'Mettre ce cahier VT à la corbeille ?' });
  await expect(trash.getByLabel('Saisissez le numéro du cahier pour confirmer.')).toHaveAccessibleDescription('77-0');
  // A wrong number is refused: nothing goes.
  await trash.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('78');
  await trash.getByRole('button', { name: 'Mettre à la corbeille' }).click();
  await expect(toast()).toContainText('Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.');
  // The number as the creation form's "Numéro" held it.
  await trash.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('77');
  await trash.getByRole('button', { name: 'Mettre à la corbeille' }).click();
  const notice = page.getByTestId('vt-books-notice');
  await expect(notice).toHaveText('Cahier VT 77-0 mis à la corbeille : vous pouvez le restaurer pendant 30 jours.');
  // The earlier refusal no longer stands over the list.
  await expect(toast()).toHaveCount(0);
  const bin = page.getByRole('region', { name: 'Corbeille (1)' });
  await bin.getByRole('button', { name: 'Restaurer' }).click();
  await expect(notice).toHaveText('Cahier VT 77-0 restauré.');
  await expect(page.getByRole('table', { name: 'Cahiers du chantier' })).toContainText('Cahier VT 77-0');

  const view = (await ipc('cahier_vt_list', { projectId })).ok.items[0];
  expect((await ipc('cahier_vt_trash', { id: bookId, expectedRevision: view.revision, confirmation: '77-0' })).error).toBeUndefined();
  await page.reload();
  await page.getByRole('region', { name: 'Corbeille (1)' }).getByRole('button', { name: 'Supprimer définitivement Cahier VT 77-0' }).click();
  const purge = page.getByRole('dialog', { name: 'Supprimer définitivement ce cahier VT ?' });
  await expect(purge.getByLabel('Saisissez le numéro du cahier pour confirmer.')).toHaveAccessibleDescription('77-0');
  await purge.getByLabel('Saisissez le numéro du cahier pour confirmer.').fill('77');
  await purge.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(notice).toHaveText('Cahier VT 77-0 supprimé définitivement.');
  expect((await ipc('cahier_vt_list', { projectId })).ok).toMatchObject({ items: [], trash: [] });
});

test('a project deleted says so above the list', async () => {
  const id = (await ipc('save_project', {
    input: { id: null, revision: null, name: 'Chantier à supprimer', number: 'DEL-1', companyId: null, status: 'active', details: {} },
  })).ok as string;
  await to(page, `#/chantiers/${id}`);
  await page.getByRole('button', { name: 'Supprimer le chantier' }).click();
  const dialog = page.getByRole('dialog', { name: 'Supprimer définitivement ce chantier ?' });
  await dialog.getByLabel('Saisissez le numéro du chantier pour confirmer.').fill('DEL-1');
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(page.getByTestId('projects-notice')).toHaveText('Chantier « Chantier à supprimer » (DEL-1) supprimé définitivement.');
  // Shown once: another place of the area, and it goes.
  await page.getByRole('button', { name: new RegExp(HEAD.number) }).click();
  await sidebar().getByRole('button', { name: 'Chantiers' }).click();
  await expect(page.getByTestId('projects-notice')).toHaveCount(0);
});

test('in local mode the assistant, the NS1 catalogue and the palette say what they do instead', async () => {
  await to(page, '#/o-s-t-r-e-l');
  await page.getByLabel('Votre question').fill('Quelle tension relever sur un circuit de voie à joints ?');
  await page.getByRole('button', { name: 'Demander' }).click();
  const log = page.locator('.assistant');
  await expect(log).toContainText('Mode local : la rédaction d’une réponse demande un compte central.');
  await expect(log).not.toContainText('Session centrale requise');

  await to(page, '#/catalogue-ns1');
  const failure = page.getByText(/^Vérification ou téléchargement impossible/);
  await expect(failure).toContainText('En mode local, le catalogue se télécharge avec votre jeton individuel de la bibliothèque officielle');
  await expect(failure).toContainText('Vos demandes de matériel restent enregistrées sur ce poste.');

  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Navigation rapide' })).toContainText(
    'Seules les pages sont proposées ici : cherchez un chantier ou une fiche dans « Chantiers », un document dans « Référentiels » et une règle ou un sigle avec « O.S.T.R.E.L ».',
  );
  await page.keyboard.press('Escape');
});

test('several sheets deleted are named; a refusal midway names the refused sheet and those not tried', async () => {
  await to(page, `#/chantiers/${projectId}/maintenance`);
  await page.getByRole('tab', { name: /^Campagne/ }).click();
  const group = page.getByRole('region', { name: 'Détecteurs de boîtes chaudes (DBC)' });
  const choose = async () => {
    await group.getByRole('button', { name: /^Sélectionner plusieurs fiches/ }).click();
    for (const r of ['Ouest 5', 'Est 6', 'Nord 7']) await group.getByRole('checkbox', { name: r }).check();
    await group.getByRole('group', { name: /^Sélection des fiches/ }).getByRole('button', { name: 'Supprimer' }).click();
  };
  await choose();
  const dialog = page.getByRole('dialog', { name: 'Supprimer 3 fiches ?' });
  await expect(dialog.getByRole('list', { name: 'Fiches à supprimer' }).getByRole('listitem')).toHaveText(['Est 6', 'Nord 7', 'Ouest 5']);
  await expect(dialog).toContainText('Je supprime ces 3 fiches et leur relevé, sur ce poste et pour toute l’équipe du chantier.');
  // In the cards' order; the core refuses the second: the first is gone, the third was not tried.
  const nord = ((await ipc('maintenance_list', { projectId })).ok.items as { id: string; sheet: { repere: string } }[]).find((s) => s.sheet.repere === 'Nord 7')!;
  await page.route('**/ipc', async (route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { id?: string } } | null;
    if (body?.command === 'maintenance_delete' && body.args?.id === nord.id) {
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: { code: 'Validation', message: 'Cette fiche a changé. Rouvrez-la.' } }) });
    }
    return route.continue();
  });
  await dialog.getByRole('checkbox', { name: /Je supprime ces 3 fiches/ }).check();
  await dialog.getByRole('button', { name: 'Supprimer définitivement' }).click();
  await expect(page.getByText('1 fiche supprimée (Est 6), puis : « Nord 7 » non supprimée — Cette fiche a changé. Rouvrez-la. Non tentée : Ouest 5.')).toBeVisible();
  await page.unroute('**/ipc');
  const left = ((await ipc('maintenance_list', { projectId })).ok.items as { sheet: { repere: string } }[]).map((s) => s.sheet.repere);
  expect(left.filter((r) => r !== 'R1205').sort()).toEqual(['Nord 7', 'Ouest 5']);
});

test('the palette opens over no dialog nor question, and a question refused leaves it closed', async () => {
  const palette = page.getByRole('dialog', { name: 'Navigation rapide' });
  // A modal editor: the cable sheet.
  await to(page, `#/chantiers/${projectId}/cables`);
  await page.getByRole('button', { name: 'CAB-7 PRS Lille' }).first().click();
  const cable = page.getByRole('dialog', { name: 'CAB-7 PRS Lille' });
  await cable.getByLabel('Voie', { exact: true }).fill('V2');
  await page.keyboard.press('Control+k');
  await expect(cable).toBeVisible();
  await expect(palette).toHaveCount(0);
  // Over the question its way out asks.
  await page.keyboard.press('Escape');
  const question = page.getByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  await expect(question).toBeVisible();
  await page.keyboard.press('Control+k');
  await expect(palette).toHaveCount(0);
  await question.getByRole('button', { name: 'Rester sur la fiche' }).click();
  await expect(palette).toHaveCount(0);
  await expect(cable.getByLabel('Voie', { exact: true })).toHaveValue('V2');
  await page.keyboard.press('Escape');
  await question.getByRole('button', { name: 'Quitter sans enregistrer' }).click();
  await expect(cable).toHaveCount(0);

  // A sheet on the page: the palette's choice asks, and the palette is gone once the question is refused.
  await to(page, `#/chantiers/${projectId}/travaux`);
  await page.getByRole('button', { name: 'Ouvrir Relevé CDV voie — PRS Lille' }).click();
  const sheet = page.getByRole('article', { name: /^Relevé CDV voie/ });
  await sheet.getByLabel(/^CV1205 Uve Sens 2/).fill('2,8');
  await page.keyboard.press('Control+k');
  await palette.getByPlaceholder('Rechercher une page…').fill('Outils');
  await page.keyboard.press('Enter');
  await question.getByRole('button', { name: 'Annuler' }).click();
  await expect(palette).toHaveCount(0);
  await expect(sheet.getByLabel(/^CV1205 Uve Sens 2/)).toHaveValue('2,8');
});

test('after the tab is closed with input unsaved, the dashboard says it waits and opens it back', async ({ browser }) => {
  // The sheet typed over above is left without saving: the tab closes (its question answered).
  const context = page.context();
  page.once('dialog', (d) => void d.accept());
  await page.close({ runBeforeUnload: true });
  await expect.poll(() => page.isClosed()).toBe(true);
  page = await context.newPage();
  await page.goto(served.address);
  await to(page, '#/tableau-de-bord');
  const waiting = page.getByTestId('dashboard-drafts');
  await expect(waiting.getByRole('heading', { name: 'Saisies non enregistrées (1)' })).toBeVisible();
  await expect(waiting).toContainText('1 saisie attend sur cet appareil sans avoir été enregistrée. Elle vous est proposée dans son dossier, avant la liste.');
  await expect(waiting).toContainText(`Relevé CDV voie — PRS Lille · Fiches de travaux · ${HEAD.number} ${HEAD.name}`);
  await waiting.getByRole('button', { name: /^Reprendre/ }).click();
  await expect(page.getByRole('heading', { name: 'Fiches de travaux', level: 1 })).toBeVisible();
  await page.getByRole('region', { name: 'Saisies non enregistrées' }).getByRole('button', { name: 'Reprendre' }).click();
  await expect(page.getByLabel(/^CV1205 Uve Sens 2/)).toHaveValue('2,8');
  void browser;
});
