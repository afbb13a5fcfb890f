// What the terrain stories on a phone share: the VT manager (the first administrator) and an agent, a project
// with one VT book whose fiche is entrusted to the agent (mission n° 1, written in the database as the mission
// command tests write it), and the agent signed in on a phone at 390×844, on "Mon travail".
import { expect, type Browser, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { page_ipc, type Served } from './server';
import { PHONE_AGENT } from './checks';
import { save_project, type ProjectHead } from './field_setup';
import { new_book, type CahierVt } from '../../../web/src/cahier_vt/model';

export const MANAGER = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
export const AGENT = { firstName: 'Léa', lastName: 'Petit', username: 'lpetit', password: 'pointage-terrain-77', email: '', phone: '', role: 'technician' };
const MISSION = '3f2b6a10-5c4d-4e8f-9a1b-2c3d4e5f6a7b';

/** The book `title` (`number`) of the project `head`: `fill` adds its fiches (the manager's id given) and answers
 *  the one entrusted to the agent as mission n° 1. */
export async function entrusted_book(
  browser: Browser, served: Served, head: ProjectHead, title: string, number: string, fill: (book: CahierVt, me: string) => { book: CahierVt; fiche: string },
) {
  const page = await browser.newPage();
  await page.goto(served.address);
  for (const [command, input] of [['create_admin', MANAGER], ['create_user', AGENT]] as const) expect((await page_ipc(page, command, { input })).error).toBeUndefined();
  const projectId = await save_project(page, head);
  const me = (await page_ipc(page, 'current_user')).ok.id as string;
  const { book, fiche } = fill(new_book({
    kind: 'vt', me, myName: 'Camille Roussel', title, number, indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: 'Creil', uo: '', location: 'Creil', line: '', perimeter: '', externalControl: false, preparationName: 'Roussel',
  }), me);
  const created = await page_ipc(page, 'cahier_vt_create', { projectId, cahier: book });
  expect(created.error).toBeUndefined();
  await page.close();
  const db = join(served.dataHome, readdirSync(served.dataHome, { recursive: true }).map(String).find((f) => f.endsWith('quentrovia.sqlite'))!);
  const sqlite = (...statement: string[]) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, ...statement], { encoding: 'utf8' }).trim();
  const agent = sqlite(`SELECT id FROM users WHERE username='${AGENT.username}'`);
  const at = '2026-03-01T10:00:00+00:00';
  const mission = JSON.stringify({
    number: 1, assignee: agent, assigneeName: 'Léa Petit', targets: [{ cahierId: created.ok.id, fiche }], state: 'attribuee',
    createdBy: me, createdByName: 'Camille Roussel', createdAt: at, updatedAt: at,
  });
  sqlite(`INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('${MISSION}','${projectId}',json('${mission.replace(/'/g, "''")}'),NULL,'${at}')`);
}

/** The agent signed in under a finger on a phone at 390×844, on "Mon travail"; `axe`: its page lets axe-core in
 *  past the page's content policy. */
export async function open_phone(browser: Browser, served: Served, axe = false): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT, locale: 'fr-FR', bypassCSP: axe,
  });
  const page = await context.newPage();
  await page.goto(served.address);
  await page_ipc(page, 'lock_session');
  await page.reload();
  await page.getByLabel('Identifiant').fill(AGENT.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(AGENT.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  return page;
}
