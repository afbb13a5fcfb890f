// A group fiche on a phone in the terrain layout, at 390×844: the agent entrusted with a group fiche of three
// installations points it from "Mon travail"; each operation's label stays in view while the installations
// are gone through, and nothing on the screen scrolls sideways.
import { test, expect, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { serve, artifact, page_ipc, type Served } from './server';
import { PHONE_AGENT, overflow } from './checks';
import { save_project } from './field_setup';
import { new_book } from '../../../web/src/cahier_vt/model';
import { ensure_generic, new_group } from '../../../web/src/cahier_vt/creation';

const ADMIN = { firstName: 'Camille', lastName: 'Roussel', username: 'croussel', password: 'aiguillage-nord-2026' };
const LEA = { firstName: 'Léa', lastName: 'Petit', username: 'lpetit', password: 'pointage-terrain-77', email: '', phone: '', role: 'technician' };
const MISSION = '3f2b6a10-5c4d-4e8f-9a1b-2c3d4e5f6a7b';

let served: Served;

test.describe.configure({ mode: 'serial' });
test.setTimeout(150_000);

test.beforeAll(async ({ browser }) => {
  served = await serve();
  const page = await browser.newPage();
  await page.goto(served.address);
  // The administrator (the VT manager) and the agent.
  for (const [command, input] of [['create_admin', ADMIN], ['create_user', LEA]] as const) expect((await page_ipc(page, command, { input })).error).toBeUndefined();
  const projectId = await save_project(page, { name: 'Poste de Creil', number: 'CR-2026-05', line: 'Paris à Amiens' });
  const me = (await page_ipc(page, 'current_user')).ok.id as string;
  const book = new_book({
    kind: 'vt', me, myName: 'Camille Roussel', title: 'DCV du quai', number: 'VT-14', indice: '0', establishment: 'Infrapôle Nord',
    establishmentId: null, logoHash: null, chantier: 'Creil', uo: '', location: 'Creil', line: '', perimeter: '', externalControl: false, preparationName: 'Roussel',
  });
  const { book: withGeneric, generic } = ensure_generic(book, 'vt', 18, me);
  const group = new_group(generic, 'DCV quai', ['DCV 1 voie paire', 'DCV 2 voie impaire', 'DCV 3 quai central'], me);
  withGeneric.fiches.push(group);
  const created = await page_ipc(page, 'cahier_vt_create', { projectId, cahier: withGeneric });
  expect(created.error).toBeUndefined();
  await page.close();
  // The whole group fiche entrusted to Léa by the VT manager, written in the database as the mission command tests write it.
  const db = join(served.dataHome, readdirSync(served.dataHome, { recursive: true }).map(String).find((f) => f.endsWith('quentrovia.sqlite'))!);
  const sqlite = (...statement: string[]) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, ...statement], { encoding: 'utf8' }).trim();
  const lea = sqlite("SELECT id FROM users WHERE username='lpetit'");
  const at = '2026-03-01T10:00:00+00:00';
  const mission = JSON.stringify({
    number: 1, assignee: lea, assigneeName: 'Léa Petit', targets: [{ cahierId: created.ok.id, fiche: group.id }], state: 'attribuee',
    createdBy: me, createdByName: 'Camille Roussel', createdAt: at, updatedAt: at,
  });
  sqlite(`INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES('${MISSION}','${projectId}',json('${mission.replace(/'/g, "''")}'),NULL,'${at}')`);
});

test.afterAll(() => served?.stop());

async function open_phone(browser: import('@playwright/test').Browser): Promise<Page> {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT, locale: 'fr-FR',
  });
  const page = await context.newPage();
  await page.goto(served.address);
  await page_ipc(page, 'lock_session');
  await page.reload();
  await page.getByLabel('Identifiant').fill(LEA.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(LEA.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Mon travail', level: 1 })).toBeVisible();
  return page;
}

test('a phone at 390×844: a group fiche’s operation labels stay in view while its installations scroll by', async ({ browser }) => {
  const page = await open_phone(browser);
  await page.getByRole('button', { name: /mission n° 1\b/ }).click();
  await page.getByRole('button', { name: /^DCV quai/ }).click();
  await expect(page.getByRole('heading', { name: 'DCV quai', level: 2 })).toBeVisible();
  const installations = page.getByRole('tablist', { name: 'Installations' });
  const labels = page.locator('.terrain-point-label');
  for (const [k, name] of ['DCV 1 voie paire', 'DCV 2 voie impaire', 'DCV 3 quai central'].entries()) {
    const tab = installations.getByRole('tab', { name: new RegExp(`^${name} · `) });
    await tab.click();
    await expect(tab).toHaveAttribute('aria-selected', 'true');
    await expect(labels).toHaveCount(12);
    // Pushed sideways as a thumb would: nothing moves, and every operation's label is whole on the screen.
    await page.evaluate(() => window.scrollTo({ left: 600, top: 0 }));
    await page.locator('.terrain-point').first().evaluate((e) => e.parentElement!.scrollBy({ left: 600 }));
    expect(await page.evaluate(() => [window.scrollX, document.scrollingElement!.scrollWidth])).toEqual([0, 390]);
    expect(await overflow(page)).toBe(0);
    const boxes = await labels.evaluateAll((es) => es.map((e) => {
      const r = e.getBoundingClientRect();
      return [e.textContent?.trim().slice(0, 24) ?? '', Math.round(r.left), Math.round(r.right)] as const;
    }));
    expect(boxes.filter(([, left, right]) => left < 0 || right > 390)).toEqual([]);
    if (k === 2) await page.screenshot({ path: artifact('terrain-group-390-third-installation.png') });
  }
  // The point pressed belongs to the installation in front only.
  await page.getByRole('group', { name: 'Enregistrement du point 1', exact: true }).getByRole('button', { name: 'C', exact: true }).click();
  await expect(page.getByText('Enregistré', { exact: true })).toBeVisible();
  await expect(installations.getByRole('tab', { name: /^DCV 3 quai central · 1\/12/ })).toBeVisible();
  await expect(installations.getByRole('tab', { name: /^DCV 1 voie paire · 0\/12/ })).toBeVisible();
  await page.context().close();
});

