// "Mon travail" against the real core, in the terrain layout, at 390×844 (a phone) and 768×1024 (a tablet):
// the list, a mission, a fiche pointed with two provisional reserves ("R ?", "R ?2", the first dropped when its
// only point is cleared), the entry saved by the core, and the transmission that asks for a reason because one
// fiche is not started. The missions are written in the workstation's database the way the mission command
// tests write them (a manager entrusts them from another workstation); the entries and the transmission go
// through the page and the core's commands. Screenshots of each step; axe-core; no sideways scrolling.
import { test, expect, type Browser, type Page, type Route } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import { PHONE_AGENT, axe, overflow } from './checks';
import { new_book, new_fiche, type CahierVt } from '../../../web/src/cahier_vt/model';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const LEA = { firstName: 'Léa', lastName: 'Petit', username: 'lpetit', password: 'pointage-terrain-77', email: '', phone: '', role: 'technician' };
const MISSIONS = ['7c9e6679-7425-40de-944b-e07fc1f90ae7', '9a8b7c6d-1111-4222-8333-444455556666'];

let served: Served;
let db = '';
let bookId = '';
let projectId = '';
const fiches: { id: string; identification: string }[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

function find_database(root: string): string {
  for (const name of readdirSync(root)) {
    const p = join(root, name);
    if (statSync(p).isDirectory()) {
      const found = find_database(p);
      if (found) return found;
    } else if (name === 'quentrovia.sqlite') return p;
  }
  return '';
}

const sql = (text: string) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, text], { encoding: 'utf8' }).trim();
const quote = (s: string) => `'${s.replace(/'/g, "''")}'`;

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const page = await browser.newPage();
  await page.goto(served.address);
  expect((await page_ipc(page, 'create_admin', { input: ADMIN })).ok?.username).toBe(ADMIN.username);
  expect((await page_ipc(page, 'create_user', { input: LEA })).error).toBeUndefined();
  const project = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste de Creil', number: 'CR-2026-04', companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  const me = (await page_ipc(page, 'current_user')).ok.id as string;
  const book: CahierVt = new_book({
    kind: 'vt', me, myName: 'Camille Roussel', title: 'Torches de la zone nord', number: 'VT-12', indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: 'Creil', uo: '', location: 'Creil', line: '', perimeter: '', externalControl: false, preparationName: 'Roussel',
  });
  for (const identification of ['Torche T1', 'Torche T2', 'Torche T3', 'Torche T4']) {
    const f = new_fiche('vt', 57, identification, me);
    book.fiches.push(f);
    fiches.push({ id: f.id, identification });
  }
  const created = await page_ipc(page, 'cahier_vt_create', { projectId, cahier: book });
  expect(created.error).toBeUndefined();
  bookId = created.ok.id;
  await page.close();
  db = find_database(served.dataHome);
  expect(db).not.toBe('');
  // Two missions entrusted to Léa by the VT manager: T1 and T2, then T3 and T4.
  const lea = sql(`SELECT id FROM users WHERE username='lpetit'`);
  const at = '2026-03-01T10:00:00+00:00';
  MISSIONS.forEach((id, i) => {
    const doc = {
      number: i + 1, assignee: lea, assigneeName: 'Léa Petit', instructions: i === 0 ? 'Commencer par la torche côté quai.' : '',
      targets: [fiches[2 * i], fiches[2 * i + 1]].map((f) => ({ cahierId: bookId, fiche: f.id })), state: 'attribuee',
      createdBy: me, createdByName: 'Camille Roussel', createdAt: at, updatedAt: at,
    };
    if (!doc.instructions) delete (doc as { instructions?: string }).instructions;
    sql(`INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(${quote(id)},${quote(projectId)},${quote(JSON.stringify(doc))},NULL,${quote(at)})`);
  });
});

test.afterAll(() => served?.stop());

async function open_terrain(browser: Browser, width: number, height: number, phone: boolean): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width, height },
    hasTouch: true,
    isMobile: phone,
    ...(phone ? { userAgent: PHONE_AGENT } : {}),
    bypassCSP: true,
    locale: 'fr-FR',
  });
  const page = await context.newPage();
  await page.route('**/ipc', (route) => {
    commands.push((route.request().postDataJSON() as { command?: string }).command ?? '');
    return route.fallback();
  });
  await page.goto(served.address + (phone ? '' : '&terrain=1'));
  await page_ipc(page, 'lock_session');
  await page.reload();
  commands.length = 0;
  await page.getByLabel('Identifiant').fill(LEA.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(LEA.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  return page;
}

// A signed procedure catalogue as the platform distributes it (the local mode has none), and what the page
// asked of the core: the procedure of fiche 57 and its neighbours, one withdrawn.
const procedure_item = (id: string, reference: string, state = 'published') => ({
  id, state, pinned: false, available: true,
  document: { procedureId: `p-${id}`, revisionId: id, reference, title: `Mode opératoire ${reference}`, version: '1', family: 'cdv', effectiveAt: '2026-01-05T00:00:00Z' },
});
const PROCEDURES = [procedure_item('r-3571', 'INS-3571'), procedure_item('r-357-2', 'INS-357-2'), procedure_item('r-357', 'INS-357'), procedure_item('r-357-0', 'INS-357.0', 'withdrawn')];
async function play_procedures(page: Page, items: unknown[]) {
  const handler = async (route: Route) => {
    const body = route.request().postDataJSON() as { command?: string; args?: { revisionId?: string } };
    const ok = (v: unknown) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: v }) });
    if (body.command === 'procedure_catalog') return ok({ checkedAt: '2026-12-18T07:00:00Z', items });
    if (body.command === 'procedure_open') {
      const item = (items as { id: string; document: Record<string, unknown> }[]).find((i) => i.id === body.args?.revisionId)!;
      return ok({ ...item, document: { ...item.document, schemaVersion: 1, owner: 'Pôle signalisation', rightsVerified: true, distribution: 'interne', source: null, sections: [
        { id: 's1', title: 'Torche : contrôle', blocks: [{ id: 'b1', kind: 'rich_text', text: 'Vérifier le serrage de la torche.', review: 'verifie', source: null, issue: null, rows: [], measurement: null }] },
      ] } });
    }
    return route.fallback();
  };
  await page.route('**/ipc', handler);
  return () => page.unroute('**/ipc', handler);
}
// Every command the terrain pages sent, in order.
const commands: string[] = [];

async function check(page: Page, name: string) {
  expect(await axe(page), name).toEqual([]);
  expect(await overflow(page), name).toBeLessThanOrEqual(0);
  await page.screenshot({ path: artifact(`terrain-${name}.png`), fullPage: true });
  // The dark theme too (the theme button is in the top bar, outside any dialog).
  if (await page.getByRole('dialog').count()) return;
  await page.getByRole('button', { name: 'Changer de thème' }).click();
  expect(await axe(page), `${name} dark`).toEqual([]);
  await page.getByRole('button', { name: 'Changer de thème' }).click();
}

// The rows of Mon travail, apart from any in-page mission notice naming the same mission.
const rows = (page: Page) => page.getByRole('region', { name: 'Mon travail', exact: true });

async function story(page: Page, size: string, n: number) {
  const [first, second] = [fiches[2 * (n - 1)], fiches[2 * (n - 1) + 1]];
  const row = rows(page).getByRole('button', { name: new RegExp(`mission n° ${n}\\b`) });
  await expect(row).toContainText('Poste de Creil');
  await expect(row).toContainText('2 fiches · 0/26 points');
  await expect(row).toContainText(`${first.identification} — F57 ·`);
  await check(page, `${size}-list`);

  await row.click();
  await expect(page.getByRole('heading', { name: `Mission n° ${n}`, level: 2 })).toBeVisible();
  if (n === 1) await expect(page.getByText('Commencer par la torche côté quai.')).toBeVisible();
  const card = page.getByRole('button', { name: new RegExp(`^${first.identification}`) });
  await expect(card).toContainText('À faire');
  await check(page, `${size}-mission`);

  await card.click();
  await expect(page.getByRole('heading', { name: first.identification, level: 2 })).toBeVisible();
  await expect(page.getByText(`Mission n° ${n} ·`)).toBeVisible();
  await expect(page.getByRole('button', { name: 'Mode opératoire INS-357' })).toBeVisible();
  if (n === 1) {
    // The fiche's procedure: none published yet, then the first of those whose reference is the sheet's.
    const none = await play_procedures(page, [PROCEDURES[0]]);
    await page.getByRole('button', { name: 'Mode opératoire INS-357' }).click();
    await expect(page.getByText('Aucun mode opératoire publié pour cette fiche (INS-357).')).toBeVisible();
    await none();
    const played = await play_procedures(page, PROCEDURES);
    await page.getByRole('button', { name: 'Mode opératoire INS-357' }).click();
    await expect(page.getByRole('heading', { name: 'INS-357 · Mode opératoire INS-357' })).toBeVisible();
    await expect(page.getByText('Vérifier le serrage de la torche.')).toBeVisible();
    await check(page, `${size}-procedure`);
    await page.getByRole('button', { name: 'Retour à la fiche' }).click();
    await expect(page.getByRole('heading', { name: first.identification, level: 2 })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Retour à la fiche' })).toHaveCount(0);
    await played();
  }
  const point = (k: number) => page.getByRole('group', { name: `Enregistrement du point ${k}`, exact: true });
  await point(1).getByRole('button', { name: 'C', exact: true }).click();
  await expect(point(1).getByRole('button', { name: 'C', exact: true })).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByText('Enregistré', { exact: true })).toBeVisible();

  // Two reserves: "R ?" then "R ?2".
  for (const [k, text] of [
    [2, 'Bouchon de protection absent'],
    [3, 'Fil dénudé au bornier 12'],
  ] as const) {
    await point(k).getByRole('button', { name: 'R', exact: true }).click();
    const sheet = page.getByRole('dialog', { name: 'Réserve' });
    await expect(sheet.getByRole('button', { name: 'Créer la réserve' })).toBeDisabled();
    await sheet.getByLabel('Nouvelle réserve : ce que vous constatez').fill(text);
    await sheet.getByRole('button', { name: 'Bloquant', exact: true }).click();
    if (k === 3) await expect(sheet.getByText('Ou citer une réserve ouverte')).toBeVisible();
    if (k === 3) await check(page, `${size}-reserve`);
    await sheet.getByRole('button', { name: 'Créer la réserve' }).click();
  }
  await expect(point(2).getByRole('button', { name: 'Réserve R ?', exact: true })).toBeVisible();
  await expect(point(3).getByRole('button', { name: 'Réserve R ?2', exact: true })).toBeVisible();
  // Clearing the only point citing the first reserve drops it.
  await point(2).getByRole('button', { name: 'R', exact: true }).click();
  await expect(point(2).getByRole('button', { name: 'Réserve R ?', exact: true })).toHaveCount(0);
  await point(2).getByRole('button', { name: 'NA', exact: true }).click();
  for (let k = 4; k <= 13; k++) await point(k).getByRole('button', { name: 'C', exact: true }).click();
  await expect(page.getByLabel('Points répondus')).toHaveText('13/13');
  await expect(page.getByText('Enregistré', { exact: true })).toBeVisible();
  await check(page, `${size}-fiche`);
  await page.getByRole('button', { name: 'Enregistrer et revenir' }).click();

  await expect(page.getByRole('heading', { name: `Mission n° ${n}`, level: 2 })).toBeVisible();
  await expect(card).toContainText('Complète');
  // The core holds the entry: the second reserve only, above 9 000.
  const payload = sql(
    `SELECT payload FROM mission_saisies WHERE mission_id=${quote(MISSIONS[n - 1])} AND json_extract(payload,'$.fiche.id')=${quote(first.id)}`,
  );
  const entry = JSON.parse(payload);
  expect(entry.reserves.map((r: { number: number; identification: string; blocking: boolean }) => [r.number, r.identification, r.blocking])).toEqual([
    [9002, 'Fil dénudé au bornier 12', true],
  ]);

  await expect(page.getByRole('button', { name: new RegExp(`^${second.identification}`) })).toContainText('À faire');
  await page.getByRole('button', { name: 'Terminer et transmettre' }).click();
  const dialog = page.getByRole('dialog', { name: 'Terminer et transmettre' });
  await expect(dialog.getByText('Non commencée')).toBeVisible();
  await expect(dialog.getByText('Complète')).toBeVisible();
  await expect(dialog.getByRole('button', { name: 'Transmettre' })).toBeDisabled();
  await dialog.getByLabel('Tout n’est pas rempli : indiquez pourquoi').fill('  Torche T2 inaccessible : voie occupée  ');
  await check(page, `${size}-transmit`);
  await dialog.getByRole('button', { name: 'Transmettre' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText(/Transmission en attente de réseau|Transmise au responsable/)).toBeVisible();
  await expect(page.getByRole('button', { name: 'Terminer et transmettre' })).toHaveCount(0);
  const mission = JSON.parse(sql(`SELECT payload FROM missions WHERE id=${quote(MISSIONS[n - 1])}`));
  expect([mission.state, mission.transmission.motif, mission.transmission.saisies.length]).toEqual(['transmise', 'Torche T2 inaccessible : voie occupée', 1]);
  // A transmitted fiche opens read-only.
  await card.click();
  await expect(page.getByText('La mission est transmise.')).toBeVisible();
  await expect(point(1).getByRole('button', { name: 'C', exact: true })).toBeDisabled();
  await page.getByRole('button', { name: 'Revenir' }).click();
  await check(page, `${size}-transmitted`);
}

test('a phone at 390×844: list → mission → fiche → reserves → transmit with a reason', async ({ browser }) => {
  const page = await open_terrain(browser, 390, 844, true);
  await expect(page.getByText('2 missions en cours')).toBeVisible();
  await expect(page.getByText('Mode local : vos saisies sont enregistrées sur cet ordinateur, sans échange avec un serveur.')).toBeVisible();
  // Signed in on a terrain device without a mobile host: push messages are asked of the program, once.
  await expect.poll(() => commands.filter((c) => c.startsWith('push_'))).toEqual(['push_start']);
  await story(page, '390x844', 1);
  expect(commands.filter((c) => c.startsWith('push_'))).toEqual(['push_start']);
  await page.getByRole('button', { name: 'Retour à mon travail' }).click();
  await expect(rows(page).getByRole('button', { name: /mission n° 1\b/ })).toContainText(/Envoi en attente|Transmise/);
  await page.context().close();
});

test('a tablet at 768×1024: the same road on the second mission, list beside the mission', async ({ browser }) => {
  const page = await open_terrain(browser, 768, 1024, false);
  await expect(page.getByText('Choisissez une mission à gauche.')).toHaveCount(0); // below 800 px: one screen at a time
  await story(page, '768x1024', 2);
  await page.context().close();
});

test('the wide layout at 1366×768: the list beside the hint, then the mission beside the list', async ({ browser }) => {
  const page = await open_terrain(browser, 1366, 768, false);
  await expect(page.getByText('Choisissez une mission à gauche.')).toBeVisible();
  await rows(page).getByRole('button', { name: /mission n° 2\b/ }).click();
  await expect(page.getByRole('heading', { name: 'Mission n° 2', level: 2 })).toBeVisible();
  await expect(rows(page).getByRole('button', { name: /mission n° 2\b/ })).toHaveAttribute('aria-current', 'true');
  await check(page, '1366x768-wide');
  await page.context().close();
});
