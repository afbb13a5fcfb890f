// What the stories of a project's folders share: the first administrator created through the core and signed
// in through the sign-in screen, an active project with one site and one installation under it, the way into
// one of the project's folders, and photographs at tablet and laptop sizes with axe-core's verdict.
import { expect, type Page } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import { artifact, page_ipc, reload_signed_out } from './server';

export interface Person { firstName: string; lastName: string; username: string; password: string }
export interface ProjectHead { name: string; number: string; line: string }

/** Creates the first administrator through the core, then signs in as them through the sign-in screen. */
export async function create_admin_and_sign_in(page: Page, admin: Person) {
  expect((await page_ipc(page, 'create_admin', { input: admin })).ok).toBeTruthy();
  // Creating the administrator may already have opened a session: close it, so that the form is the way in.
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(admin.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(admin.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('navigation', { name: 'Navigation principale' })).toBeVisible();
}

/** Saves an active project and answers its id. */
export async function save_project(page: Page, head: ProjectHead): Promise<string> {
  const saved = await page_ipc(page, 'save_project', {
    input: { id: null, revision: null, name: head.name, number: head.number, companyId: null, status: 'active', details: { line: head.line } },
  });
  expect(saved.error).toBeUndefined();
  return saved.ok as string;
}

/** An active project with one site and one installation under that site; answers the project's id. */
export async function project_with_installation(
  page: Page,
  head: ProjectHead,
  site: Record<string, string>,
  installation: Record<string, string>,
): Promise<string> {
  const projectId = await save_project(page, head);
  const record = (kind: string, parentId: string | null, fields: Record<string, string>) =>
    page_ipc(page, 'save_project_record', { input: { id: null, projectId, kind, parentId, equipmentId: null, revision: null, fields } });
  expect((await record('site', null, site)).error).toBeUndefined();
  const saved = (await page_ipc(page, 'list_project_records', { projectId })).ok.find((r: { kind: string }) => r.kind === 'site');
  expect((await record('installation', saved.id, installation)).error).toBeUndefined();
  return projectId;
}

/** From wherever the page stands, into the folder `folder` of the project shown as `head`. */
export async function open_project_folder(page: Page, head: ProjectHead, folder: RegExp | string) {
  await page.getByRole('navigation', { name: 'Navigation principale' }).getByRole('button', { name: 'Chantiers' }).click();
  // From a folder, back to the project page; from the list (once loaded), into the project.
  const back = page.locator('.page-back').getByRole('button', { name: head.name });
  const card = page.getByRole('button', { name: new RegExp(head.number) });
  await expect(back.or(card)).toBeVisible();
  if (await back.count()) await back.click();
  else await card.click();
  await page.locator('#content').getByRole('button', { name: folder }).click();
}

/** Photographs the page at tablet and laptop sizes (`<name>-<w>x<h>.png`); axe-core finds nothing serious. */
export async function shots(page: Page, name: string) {
  for (const [w, h] of [[768, 1024], [1366, 768]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: artifact(`${name}-${w}x${h}.png`) });
  }
  const axe = await new AxeBuilder({ page }).analyze();
  const serious = axe.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  expect(serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`), name).toEqual([]);
}
