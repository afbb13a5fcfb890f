// The reasons typed about a mission kept from the first key, against the real core: the agent's reason for handing
// a mission in unfinished ("Mon travail", on a phone), and the manager's reasons for sending a fiche back and for
// withdrawing another, each on its own mission (a book's "Missions" tab, on a profile bound as the mission stories
// bind it). Typed as a person types, the page reloaded at once while the field has the focus: each reason is
// offered back where it was typed, under its own mission, taken back as typed, then saved as typed, its offer gone.
import { test, expect, type Locator, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, page_ipc, page_ok, reload_answering, sign_in_to_dashboard, type Served } from './server';
import { entrusted_book, open_phone } from './terrain_setup';
import { new_book, new_fiche } from '../../../web/src/cahier_vt/model';

const SENTENCE = 'Câble sectionné à l’entrée du poste';
const WITHDRAWAL = 'Torche déposée : accès à l’armoire refusé';
const MANAGER = { firstName: 'Hélène', lastName: 'Fabre', username: 'hfabre', password: 'missions-poste-78-2026' };
const ORGANISATION = '77777777-7777-4777-8777-777777777777';
const MISSIONS = ['5d0c8a1e-2b3f-4c5d-8e9f-0a1b2c3d4e5f', '6e1d9b2f-3c4a-4d5e-9f0a-1b2c3d4e5f60'];

test.describe.configure({ mode: 'serial' });
test.setTimeout(180_000);

const served: Served[] = [];
test.afterAll(async () => {
  for (const s of served) await s.stop();
});

/** A tap in the field, then the text one key at a time, as a person types; the field keeps its focus. */
async function type_in(page: Page, field: Locator, text: string) {
  await field.click();
  await page.keyboard.type(text, { delay: 90 });
  await expect(field).toBeFocused();
  await expect(field).toHaveValue(text);
}

const sqlite = (db: string, statement: string) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
const database = (s: Served) => join(s.dataHome, readdirSync(s.dataHome, { recursive: true }).map(String).find((f) => f.endsWith('quentrovia.sqlite'))!);

test('the agent’s reason for handing a mission in unfinished, typed and reloaded at once, is offered back in the mission and sent as typed', async ({ browser }) => {
  const s = await serve();
  served.push(s);
  let other = '';
  await entrusted_book(browser, s, { name: 'Poste de Creil', number: 'CR-2026-08', line: 'Paris à Amiens' }, 'Torches du quai', 'VT-18', (book, me) => {
    const [f, g] = ['Torche T7', 'Torche T8'].map((name) => new_fiche('vt', 57, name, me));
    book.fiches.push(f, g);
    other = g.id;
    return { book, fiche: f.id };
  });
  // A second mission of the agent's, on the other fiche: it offers nothing of the first one's.
  const db = database(s);
  const [projectOf, payload] = sqlite(db, `SELECT project_id, payload FROM missions`).split('|');
  const firstMission = JSON.parse(payload);
  const secondMission = { ...firstMission, number: 2, targets: [{ cahierId: firstMission.targets[0].cahierId, fiche: other }] };
  sqlite(db, `INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('${MISSIONS[1]}','${projectOf}','${JSON.stringify(secondMission).replace(/'/g, "''")}',NULL,'${firstMission.updatedAt}')`);
  const page = await open_phone(browser, s);
  const mission = page.getByRole('button', { name: /mission n° 1\b/ });
  await mission.click();
  await page.getByRole('button', { name: 'Terminer et transmettre' }).click();
  const dialog = page.getByRole('dialog', { name: 'Terminer et transmettre' });
  await type_in(page, dialog.getByLabel('Tout n’est pas rempli : indiquez pourquoi'), SENTENCE);
  await reload_answering(page);
  // The reload comes back to "Mon travail": the mission offers its reason above its button.
  await expect(page.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  await mission.click();
  const offer = page.getByRole('region', { name: 'Saisie non enregistrée' });
  await expect(offer).toBeVisible();
  await page.getByRole('button', { name: 'Retour à mon travail' }).click();
  await page.getByRole('button', { name: /mission n° 2\b/ }).click();
  await expect(page.getByRole('heading', { name: 'Mission n° 2', level: 2 })).toBeVisible();
  await expect(page.getByRole('button', { name: 'Terminer et transmettre' })).toBeVisible();
  await expect(offer).toHaveCount(0);
  await page.getByRole('button', { name: 'Retour à mon travail' }).click();
  // The mission's one button, tapped while its reason waits, opens on that reason: nothing typed over it.
  await mission.click();
  await page.getByRole('button', { name: 'Terminer et transmettre' }).click();
  await expect(dialog.getByLabel('Tout n’est pas rempli : indiquez pourquoi')).toHaveValue(SENTENCE);
  await dialog.getByRole('button', { name: 'Continuer à remplir' }).click();
  await reload_answering(page);
  await expect(page.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  await mission.click();
  await offer.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(dialog.getByLabel('Tout n’est pas rempli : indiquez pourquoi')).toHaveValue(SENTENCE);
  await dialog.getByRole('button', { name: 'Transmettre' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Terminer et transmettre' })).toHaveCount(0);
  const stored = JSON.parse(sqlite(db, `SELECT payload FROM missions WHERE id<>'${MISSIONS[1]}'`));
  expect([stored.state, stored.transmission.motif]).toEqual(['transmise', SENTENCE]);
  await expect(offer).toHaveCount(0);
  expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes(':mission-transmit:')))).toEqual([]);
  await page.context().close();
});

test('a fiche sent back and another withdrawn, each typed and reloaded at once, are offered back on their own mission and saved as typed', async ({ browser }) => {
  const s = await serve();
  served.push(s);
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(s.address);
  expect((await page_ipc(page, 'create_admin', { input: MANAGER })).ok?.username).toBe(MANAGER.username);
  const projectId: string = await page_ok(page, 'save_project', {
    input: { id: null, revision: null, name: 'Poste 78 Survilliers', number: 'SUR-78', companyId: null, status: 'active', details: {} },
  });
  const me = (await page_ok(page, 'current_user')).id as string;
  const book = new_book({
    kind: 'vt', me, myName: 'Hélène Fabre', title: 'Torches de Survilliers', number: '78', indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: 'Survilliers', uo: '', location: 'Survilliers', line: '', perimeter: '', externalControl: false, preparationName: 'Fabre',
  });
  const fiches = ['Torche T1', 'Torche T2'].map((name) => new_fiche('vt', 57, name, me));
  book.fiches.push(...fiches);
  const bookId = (await page_ok(page, 'cahier_vt_create', { projectId, cahier: book })).id as string;
  // Bound as the mission stories bind it; two missions entrusted to the manager herself, the first handed in.
  const db = database(s);
  const at = '2026-03-01T10:00:00+00:00';
  sqlite(db,
    `INSERT INTO cloud_profile_binding VALUES(1,'https://127.0.0.1','iss','sub','${me}','${ORGANISATION}','poste-1');` +
    `INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at) VALUES('${projectId}',1,1,0,4102444800);` +
    `INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','${projectId}','{}');` +
    `INSERT INTO project_team_cache VALUES('${me}','${ORGANISATION}','${projectId}','{"members":[{"id":"${me}","name":"Hélène Fabre","state":"active"}],"requests":[]}');`);
  MISSIONS.forEach((id, i) => {
    const doc = {
      number: i + 1, assignee: me, assigneeName: 'Hélène Fabre', targets: [{ cahierId: bookId, fiche: fiches[i].id }], state: 'attribuee',
      createdBy: me, createdByName: 'Hélène Fabre', createdAt: at, updatedAt: at,
    };
    sqlite(db, `INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('${id}','${projectId}','${JSON.stringify(doc).replace(/'/g, "''")}',NULL,'${at}')`);
  });
  await page_ok(page, 'mission_transmit', { projectId, id: MISSIONS[0], motif: 'Torche T1 vue' });
  await sign_in_to_dashboard(page, MANAGER);
  await page.evaluate((to) => (window.location.hash = to), `#/cahiers-vt/${projectId}/${bookId}/missions`);
  const tab = page.getByRole('tabpanel');
  const first = tab.getByRole('article', { name: 'Mission n° 1' });
  const second = tab.getByRole('article', { name: 'Mission n° 2' });
  const sendBack = first.getByRole('group', { name: 'Renvoyer la fiche à l’agent' });
  const withdrawal = second.getByRole('group', { name: 'Retirer la fiche de la mission' });
  const reopen = async () => {
    await reload_answering(page);
    await expect(page.getByRole('tab', { name: 'Missions' })).toHaveAttribute('aria-selected', 'true');
    await expect(first).toBeVisible();
  };

  await first.getByRole('button', { name: 'Renvoyer' }).click();
  await type_in(page, sendBack.getByLabel('Motif du renvoi'), SENTENCE);
  await reopen();
  // Offered on its own mission only.
  const firstOffer = first.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(firstOffer).toContainText(`Motif du renvoi · Mission n° 1 · ${SENTENCE}`);
  await expect(second.getByRole('region', { name: 'Saisies non enregistrées' })).toHaveCount(0);
  // "Renvoyer" tapped again while the reason waits: offered in the form, the field held until the offer is answered.
  await first.getByRole('button', { name: 'Renvoyer' }).click();
  const held = sendBack.getByRole('region', { name: 'Saisie non enregistrée', exact: true });
  await expect(held).toBeVisible();
  await expect(sendBack.getByLabel('Motif du renvoi')).toHaveValue('');
  await expect(sendBack.getByLabel('Motif du renvoi')).toHaveAttribute('readonly', '');
  await expect(sendBack.getByRole('button', { name: 'Renvoyer la fiche' })).toBeDisabled();
  await held.getByRole('button', { name: 'Reprendre la saisie' }).click();
  await expect(sendBack.getByLabel('Motif du renvoi')).toHaveValue(SENTENCE);
  await expect(firstOffer).toHaveCount(0);

  // The other mission's withdrawal typed while the first reason is taken back and not saved: both wait.
  await second.getByRole('button', { name: 'Retirer la fiche' }).click();
  await type_in(page, withdrawal.getByLabel('Motif du retrait'), WITHDRAWAL);
  await reopen();
  await expect(firstOffer).toContainText(`Motif du renvoi · Mission n° 1 · ${SENTENCE}`);
  const secondOffer = second.getByRole('region', { name: 'Saisies non enregistrées' });
  await expect(secondOffer).toContainText(`Motif du retrait · Mission n° 2 · ${WITHDRAWAL}`);
  await expect(firstOffer).not.toContainText(WITHDRAWAL);

  await secondOffer.getByRole('button', { name: 'Reprendre' }).click();
  await expect(withdrawal.getByLabel('Motif du retrait')).toHaveValue(WITHDRAWAL);
  await withdrawal.getByRole('button', { name: 'Confirmer le retrait' }).click();
  await expect(tab.getByTestId('mission-note')).toHaveText('Fiche retirée de la mission n° 2.');
  await expect(secondOffer).toHaveCount(0);
  await firstOffer.getByRole('button', { name: 'Reprendre' }).click();
  await expect(sendBack.getByLabel('Motif du renvoi')).toHaveValue(SENTENCE);
  await sendBack.getByRole('button', { name: 'Renvoyer la fiche' }).click();
  await expect(tab.getByTestId('mission-note')).toHaveText('Fiche renvoyée à Hélène Fabre.');
  await expect(firstOffer).toHaveCount(0);

  const missions = (await page_ok(page, 'mission_list', { projectId })).missions as { id: string; mission: { targets: { review?: { reason?: string }; withdrawn?: { reason?: string } }[] } }[];
  const of = (id: string) => missions.find((m) => m.id === id)!.mission.targets[0];
  expect([of(MISSIONS[0]).review?.reason, of(MISSIONS[1]).withdrawn?.reason]).toEqual([SENTENCE, WITHDRAWAL]);
  // Saved, nothing waits: a reload offers nothing.
  await reopen();
  await expect(tab.getByRole('region', { name: 'Saisies non enregistrées' })).toHaveCount(0);
  await page.close();
});
