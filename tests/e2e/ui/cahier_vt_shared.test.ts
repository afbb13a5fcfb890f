// Shared work on a VT book ("Mon travail") through the real core: a VT manager and an agent, two local
// accounts on one project. The manager assigns the fiche to the agent and signs one of its operations; the
// agent signs the same operation, so the point waits for the manager's decision, meets the refusal of a
// decision once the platform names them agent (the reason typed stays), and transmits the work package;
// the manager retains the agent's statement with a reason; the book's PDF then carries the journal of the
// retained statements. Screens are photographed at tablet and laptop sizes and checked by axe-core.
import { test, expect, type Locator, type Page } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { execFileSync } from 'node:child_process';
import { serve, artifact, page_ipc, reload_answering, sign_in_to_dashboard, type Served } from './server';
import { new_vt_book_with_torch_fiche } from './field_setup';

const MANAGER = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'cahier-vt-poste-77' };
const AGENT = { firstName: 'Yanis', lastName: 'Benali', username: 'ybenali', password: 'pointage-terrain-77' };
const MANAGER_ONLY = 'Cette action est réservée au responsable VT. Votre saisie reste à l’écran.';
const OP1 = 'Distance au point protégé';
const OP2 = 'Type de torche';

let served: Served;
let page: Page;
let projectId = '';
let bookId = '';
const consoleErrors: string[] = [];

test.describe.configure({ mode: 'serial' });
test.setTimeout(120_000);

const ipc = (command: string, args: Record<string, unknown> = {}) => page_ipc(page, command, args);

/** The profile database of `serve --legacy-migration` (plain SQLite). */
function database(): string {
  return execFileSync('find', [served.dataHome, '-name', 'quentrovia.sqlite']).toString().trim().split('\n')[0];
}

/** Runs a small Python script on the profile database, its arguments bound as SQL parameters. */
function on_database(script: string, ...args: string[]) {
  execFileSync('python3', ['-c', `import json, sqlite3, sys\nc = sqlite3.connect(sys.argv[1], timeout=10)\n${script}\nc.commit()`, database(), ...args]);
}

test.beforeAll(async ({ browser }) => {
  served = await serve({ exportDir: true });
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
  page = await context.newPage();
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(served.address);
  expect((await ipc('create_admin', { input: MANAGER })).ok).toBeTruthy();
  const tech = await ipc('create_user', { input: { ...AGENT, email: '', phone: '', role: 'technician' } });
  expect(tech.error).toBeUndefined();
  const project = await ipc('save_project', {
    input: { id: null, revision: null, name: 'Poste 77 Vémars', number: 'VEM-77', companyId: null, status: 'active', details: {} },
  });
  projectId = project.ok;
  expect(projectId).toBeTruthy();
});

test.afterAll(async () => {
  await page?.context().close();
  await served?.stop();
});

const heading = (name: string | RegExp) => page.getByRole('heading', { name, level: 1 });
const work = () => page.getByRole('tabpanel');
const actError = () => page.getByTestId('vt-act-error');
const row = (label: string) => work().getByRole('row', { name: new RegExp(`· ${label}$`) });
const dialog = () => page.getByRole('dialog', { name: 'Signer mon constat' });

const signIn = (who: { username: string; password: string }) => sign_in_to_dashboard(page, who);

async function openWork() {
  await page.keyboard.press('Control+k');
  await page.keyboard.type('contr');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: /Poste 77 Vémars/ }).click();
  await page.getByRole('button', { name: 'Cahier VT 77-0' }).click();
  await expect(heading('Cahier VT 77-0')).toBeVisible();
  await page.getByRole('tab', { name: 'Mon travail' }).click();
  await expect(work().getByRole('heading', { name: 'Travail partagé' })).toBeVisible();
}

/** Tablet and laptop screenshots of the tab from `from` down, and no serious or critical axe violation on it. */
async function record(name: string, from: Locator = work()) {
  for (const [w, h] of [
    [768, 1024],
    [1366, 768],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    // Below the workspace's sticky top bar.
    await from.evaluate((e) => window.scrollTo(0, e.getBoundingClientRect().top + window.scrollY - 90));
    await page.screenshot({ path: artifact(`cahier-vt-mon-travail-${name}-${w}x${h}.png`) });
  }
  const axe = await new AxeBuilder({ page }).include('[role=tabpanel]').analyze();
  const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), name).toEqual([]);
}

/** Signs a statement on one operation of the table. */
async function sign(label: string, code: string, label_of_code: string) {
  await row(label).getByRole('button', { name: `${code} · ${label_of_code} : ${label}` }).click();
  await expect(dialog()).toContainText(`F1 · Torche T12 · ${label}`);
  await dialog().getByRole('button', { name: 'Signer et enregistrer sur cet appareil' }).click();
  await expect(dialog()).toHaveCount(0);
}

test('the manager prepares a book whose shared work the server confirmed', async () => {
  await signIn(MANAGER);
  await new_vt_book_with_torch_fiche(page, /Poste 77 Vémars/, 'Cahier VT Poste 77');
  await expect(page.getByTestId('vt-save-status')).toHaveText('Enregistré');
  const list = await ipc('cahier_vt_list', { projectId });
  bookId = list.ok.items[0].id;

  // Stands in for the server's confirmation of the activation, which the sync engine would bring: the
  // received "start" act holding the book as it stood, as the platform leaves it on the workstation.
  on_database(
    `book, actor, name, at = sys.argv[2:]
project, payload = c.execute("SELECT project_id, payload FROM cahiers_vt WHERE id=?", (book,)).fetchone()
act = {"event": {"id": "00000000-0000-4000-8000-000000000001", "cahierId": book, "actor": actor, "actorName": name,
       "at": at, "action": {"type": "start", "data": {"snapshot": json.loads(payload)}}}, "receivedAt": at, "late": False}
c.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?,?,?,?,1)",
          (act["event"]["id"], project, book, json.dumps(act, ensure_ascii=False, separators=(",", ":"))))`,
    bookId,
    list.ok.me,
    'Hélène Fabre',
    new Date().toISOString(),
  );
  await signIn(MANAGER);
  await openWork();
  await expect(page.getByRole('tab', { name: 'Données partagées conservées' })).toHaveCount(0);
  await expect(page.getByTestId('vt-work-status')).toHaveText('Saisies reçues par le serveur');
  // No platform here: presence says so, and the work goes on.
  await expect(work()).toContainText('Présence indisponible · vos saisies restent enregistrées sur cet appareil');
  await expect(work()).toContainText('Aucun lot affiché. Le responsable peut attribuer une fiche');
  // The fiches are pointed here now; their tab keeps only their structure.
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await expect(page.getByText('Les pointages sont saisis et consultés dans')).toContainText('. Cette page permet de préparer la structure des fiches.');
  await expect(page.getByLabel(`Enregistrement 1 ${OP1}`)).toBeDisabled();
  await work().getByRole('button', { name: 'Mon travail', exact: true }).click();
  await expect(work().getByRole('heading', { name: 'Travail partagé' })).toBeVisible();
});

test('the manager assigns the fiche to the agent and signs one of its operations', async () => {
  await work().getByLabel('Fiche', { exact: true }).selectOption({ label: 'F1 · Torche T12' });
  await expect(work().getByLabel('Installation')).toHaveValue('');
  await work().getByLabel('Agent', { exact: true }).selectOption({ label: 'Yanis Benali' });
  await work().getByRole('button', { name: 'Attribuer', exact: true }).click();
  await expect(work().getByRole('listitem', { name: 'Lot de Yanis Benali' })).toContainText('Yanis Benali · F1 · Torche T12 · 0/13 · À transmettre');
  await expect(page.getByTestId('vt-work-status')).toHaveText('1 saisie enregistrée sur cet appareil · envoi en attente');

  // Outside the manager's own packages: the agent's fiche is shown on request, and searched.
  await work().getByLabel('Afficher aussi les autres fiches').check();
  await expect(work()).toContainText('13 opérations');
  await expect(row(OP1)).toContainText('Attribuée à Yanis Benali');
  await work().getByLabel('Rechercher une opération').fill('CÂBLE');
  await expect(work()).toContainText('2 opérations');
  await work().getByLabel('Rechercher une opération').fill('pas une opération');
  await expect(work()).toContainText('Aucune opération ne correspond à ces filtres.');
  await work().getByLabel('Rechercher une opération').fill('');

  await row(OP1).getByRole('button', { name: `NC · Non conforme : ${OP1}` }).click();
  await expect(dialog()).toContainText('Code : NC · signé par Hélène Fabre, visa HFA');
  await dialog().getByRole('button', { name: 'Signer et enregistrer sur cet appareil' }).click();
  await expect(row(OP1).getByTestId('vt-retained')).toHaveText(/^NC · Hélène Fabre · visa HFA · \d{4}-\d\d-\d\d$/);
  await record('responsable');
});

test('the agent signs the same operation, meets a refusal that keeps the input, and transmits', async () => {
  await signIn(AGENT);
  await openWork();
  await expect(work()).toContainText('13 opérations');
  await sign(OP1, 'C', 'Conforme');
  // Two members signed the operation: both statements are kept and the point waits for a decision.
  await expect(row(OP1).getByTestId('vt-retained')).toHaveText('À vérifier');
  const point = work().getByRole('article', { name: `Point à vérifier F1 · Torche T12 · ${OP1}` });
  await expect(point).toContainText('Plusieurs constats signés : décision du responsable nécessaire');
  await expect(point).toContainText('Hélène Fabre · NC');
  await expect(point).toContainText('Yanis Benali · C');
  await expect(point).toContainText(/\d{4}-\d\d-\d\d · Visa YBE/);

  // R needs an open reserve, and the book has none: signing stays impossible.
  await row(OP2).getByRole('button', { name: `R · Réserve : ${OP2}` }).click();
  await expect(dialog().getByLabel('Choisir une réserve ouverte')).toBeVisible();
  await expect(dialog().getByRole('button', { name: 'Signer et enregistrer sur cet appareil' })).toBeDisabled();
  await dialog().getByRole('button', { name: 'Annuler' }).click();
  await sign(OP2, 'C', 'Conforme');

  // The platform names this account agent on the project while the book is open (the grant stands in
  // for its access decision): the decision the screen still offers is refused by the core, and the
  // reason typed stays on the screen.
  on_database(`c.execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) VALUES(?,1,1,0,0,'agent')", (sys.argv[2],))`, projectId);
  await work().getByLabel('Motif de la décision ou du retrait').fill('Distance mesurée au décamètre');
  await point.getByRole('listitem').filter({ hasText: 'Yanis Benali · C' }).getByRole('button', { name: 'Retenir ce constat' }).click();
  await expect(actError()).toHaveText(MANAGER_ONLY);
  await expect(work().getByLabel('Motif de la décision ou du retrait')).toHaveValue('Distance mesurée au décamètre');
  await expect(row(OP1).getByTestId('vt-retained')).toHaveText('À vérifier');
  // The core refuses an assignment just the same.
  const me = (await ipc('cahier_vt_list', { projectId })).ok.me;
  const refused = await ipc('cahier_vt_act', {
    id: bookId,
    action: { type: 'assign', data: { lot: { fiche: 'x', installation: null, assignee: me, assigneeName: 'Yanis Benali' }, replaces: [] } },
  });
  expect(refused.error?.message).toBe(MANAGER_ONLY);

  // Reopened, the screen offers an agent's actions only.
  await page.getByRole('button', { name: 'Cahiers' }).click();
  await openWork();
  await expect(work().getByText('Attribuer le travail')).toHaveCount(0);
  await expect(work().getByRole('button', { name: 'Retenir ce constat' })).toHaveCount(0);
  await expect(point.getByRole('button', { name: 'Retirer ma proposition' })).toHaveCount(1);
  const lot = work().getByRole('listitem', { name: 'Lot de Yanis Benali' });
  await expect(lot.getByRole('button', { name: 'Reprendre les saisies reçues' })).toHaveCount(0);
  await lot.getByRole('button', { name: 'Terminer et transmettre' }).click();
  await expect(lot).toContainText('Transmission enregistrée · envoi au retour du réseau');
  await expect(lot.getByRole('button', { name: 'Terminer et transmettre' })).toBeDisabled();
  await record('agent', work().getByRole('heading', { name: 'Lots attribués' }));
});

test('the manager retains the agent’s statement with a reason', async () => {
  await signIn(MANAGER);
  await openWork();
  const point = work().getByRole('article', { name: `Point à vérifier F1 · Torche T12 · ${OP1}` });
  const retain = point.getByRole('listitem').filter({ hasText: 'Yanis Benali · C' }).getByRole('button', { name: 'Retenir ce constat' });
  // A decision needs its reason.
  await expect(retain).toBeDisabled();
  await work().getByLabel('Motif de la décision ou du retrait').fill('Distance contrôlée avec l’agent sur place');
  await retain.click();
  await expect(work()).toContainText('Aucun point en désaccord.');
  await work().getByLabel('Afficher aussi les autres fiches').check();
  await expect(row(OP1).getByTestId('vt-retained')).toHaveText(/^C · Yanis Benali · visa YBE · \d{4}-\d\d-\d\d$/);
  await expect(work().getByRole('listitem', { name: 'Lot de Yanis Benali' })).toContainText(
    'F1 · Torche T12 · 2/13 · Transmission enregistrée · envoi au retour du réseau',
  );
  await expect(work().getByLabel('Motif de la décision ou du retrait')).toHaveValue('');
  // Activation, assignment, three statements, the transmission and the decision; the refused act left nothing.
  await expect(work().getByText('Historique conservé (7 actes)')).toBeVisible();
  await work().getByText('Historique conservé (7 actes)').click();
  await expect(work()).toContainText(/Hélène Fabre · \d{4}-\d\d-\d\dT[^·]+ · Décision/);
  await record('decision', work().getByRole('heading', { name: 'Mon travail', exact: true }));
  // The fiches show the book as the acts make it: the retained statement is the operation's pointage.
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await expect(page.getByLabel(`Enregistrement 1 ${OP1}`)).toHaveValue('C');
  await expect(page.getByLabel(`Enregistrement 2 ${OP2}`)).toHaveValue('C');
  await expect(page.getByLabel(`Enregistrement 3 ${'Intégrité de la torche dont la présence du bouchon de protection'}`)).toHaveValue('');
  expect(consoleErrors).toEqual([]);
});

test('the PDF of the shared book carries the journal of its retained statements', async () => {
  await page.getByRole('button', { name: 'Exporter' }).click();
  const dialog = page.getByRole('dialog', { name: 'Exporter le cahier' });
  await dialog.getByRole('button', { name: 'PDF', exact: true }).click();
  const status = dialog.getByRole('status');
  await expect(status).toContainText('Enregistré : ');
  const path = (await status.textContent())!.replace('Enregistré : ', '').trim();
  const text = execFileSync('pdftotext', [path, '-']).toString().replace(/\s+/g, ' ');
  const journal = text.slice(text.indexOf('Journal des constats retenus'));
  expect(journal).toContain('Journal des constats retenus Fiche · emplacement · opération : pointage — signature');
  // The agent's statement retained by the manager's decision, and the agent's one alone on its operation; not the
  // manager's statement set aside, nor the operations nobody signed.
  const signed = String.raw`Yanis Benali · visa YBE · \d\d/\d\d/\d{4} \d\d:\d\d`;
  expect(journal).toMatch(new RegExp(`F1 · Torche T12 · fiche entière · ${OP1} : C — ${signed} F1 · Torche T12 · fiche entière · ${OP2} : C — ${signed}`));
  expect(journal).not.toContain(`${OP1} : NC`);
  expect(journal).not.toContain('Intégrité de la torche');
  // The fiches printed before it show the book as the acts make it: the agent's C on its line of the fiche's table.
  const table = execFileSync('pdftotext', ['-layout', path, '-']).toString();
  expect(table).toMatch(new RegExp(`1\\s+${OP1}\\s+C\\s+BENALI`));
  await dialog.getByRole('button', { name: 'Fermer' }).click();
});

test('a measured value typed before its statement is signed comes back in one tap after a reload, and goes once signed', async () => {
  const op = 'Résistance de stabilisation';
  const value = '12,5 Ω — relevé au pont';
  // On the book since the export: its shared work.
  const to_work = async () => {
    await expect(heading('Cahier VT 77-0')).toBeVisible();
    await page.getByRole('tab', { name: 'Mon travail' }).click();
    await expect(work().getByRole('heading', { name: 'Travail partagé' })).toBeVisible();
  };
  await to_work();
  await work().getByLabel('Afficher aussi les autres fiches').check();
  await row(op).getByRole('button', { name: `C · Conforme : ${op}` }).click();
  const measure = dialog().getByLabel('Valeur relevée');
  await measure.click();
  await page.keyboard.type(value, { delay: 90 });
  await expect(measure).toBeFocused();
  await reload_answering(page);
  await to_work();
  const offered = work().getByRole('region', { name: 'Saisies non enregistrées', exact: true });
  await expect(offered).toContainText(`Valeur relevée · F1 · Torche T12 · ${op} · ${value}`);
  await offered.getByRole('button', { name: 'Reprendre' }).click();
  await expect(dialog()).toContainText(`F1 · Torche T12 · ${op}`);
  await expect(dialog()).toContainText('Code : C');
  await expect(measure).toHaveValue(value);
  await dialog().getByRole('button', { name: 'Signer et enregistrer sur cet appareil' }).click();
  await expect(dialog()).toHaveCount(0);
  await expect(offered).toHaveCount(0);
  await reload_answering(page);
  await to_work();
  await work().getByLabel('Afficher aussi les autres fiches').check();
  await expect(row(op).getByTestId('vt-retained')).toContainText(value);
  await expect(offered).toHaveCount(0);
});
