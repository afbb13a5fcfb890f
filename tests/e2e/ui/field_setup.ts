// What the stories of a project's folders share: the first administrator created through the core and signed
// in through the sign-in screen, an active project with one site and one installation under it, the way into
// one of the project's folders, a new VT book with one fiche, a battery bench on a pseudo-terminal, and
// photographs at tablet and laptop sizes with axe-core's verdict.
import { expect, type Page } from '@playwright/test';
import AxeBuilder from '@axe-core/playwright';
import type { ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { child_scope } from './children';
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

/** The id of the project's first installation (a poste), as its records list it. */
export async function first_installation_id(page: Page, projectId: string): Promise<string> {
  const records = (await page_ipc(page, 'list_project_records', { projectId })).ok as { id: string; kind: string }[];
  return records.find((r) => r.kind === 'installation')!.id;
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

/**
 * From wherever the page stands, through the palette, a new VT book named `title` (number 77) of the project
 * named `project`, with one fiche "VT57 Torches" identified "Torche T12" (its "VT8 Câbles" left out); the book is
 * left open on its fiches.
 */
export async function new_vt_book_with_torch_fiche(page: Page, project: string | RegExp, title = 'Cahier VT PRS 77') {
  await page.keyboard.press('Control+k');
  await page.keyboard.type('contr');
  await page.getByRole('dialog', { name: 'Navigation rapide' }).getByRole('option', { name: 'Cahiers VT / Contrôles' }).click();
  await page.getByRole('button', { name: project }).click();
  await page.getByRole('button', { name: 'Nouveau cahier' }).click();
  await page.getByRole('dialog', { name: 'Nouveau cahier' }).getByRole('button', { name: 'Cahier VT' }).click();
  const form = page.getByRole('dialog', { name: 'Nouveau cahier VT' });
  await form.getByLabel('Nom du cahier *').fill(title);
  await form.getByLabel('Numéro *').fill('77');
  await form.getByLabel('Établissement *').fill('Infrapôle Nord');
  await form.getByRole('button', { name: 'Créer le cahier' }).click();
  await expect(page.getByRole('heading', { name: 'Cahier VT 77-0', level: 1 })).toBeVisible();
  await page.getByRole('tab', { name: /Fiches de VT/ }).click();
  await page.getByRole('button', { name: 'Ajouter une fiche' }).click();
  const add = page.getByRole('dialog', { name: 'Ajouter une fiche' });
  await add.getByLabel('Fiche type').selectOption({ label: 'VT57 Torches' });
  await add.getByLabel('VT8 Câbles').uncheck();
  await add.getByLabel('Identification de la fiche').fill('Torche T12');
  await add.getByRole('button', { name: 'Ajouter la fiche' }).click();
  await expect(page.getByRole('region', { name: /VT57 Torches · Torche T12/ })).toBeVisible();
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

/**
 * A battery bench on a pseudo-terminal in the folder `dir`: the port the page reads, the end the test writes frames
 * to, and the process joining them, started in `scope` (which the test's hook ends).
 */
export async function pty_bench(scope: ReturnType<typeof child_scope>, dir: string): Promise<{ port: string; feed: string; socat: ChildProcess }> {
  mkdirSync(dir, { recursive: true });
  const port = join(dir, 'ttyBANC');
  const feed = join(dir, 'ttyFEED');
  const socat = scope.start('socat', ['-d', `pty,raw,echo=0,link=${port}`, `pty,raw,echo=0,link=${feed}`], { stdio: 'ignore' });
  await expect.poll(() => existsSync(port) && existsSync(feed)).toBe(true);
  return { port, feed, socat };
}

/** Writes the frame `text` to the bench's `feed` `times` times, 1.1 s apart, from a process of `scope`. */
export async function send_frames(scope: ReturnType<typeof child_scope>, feed: string, text: string, times: number) {
  const loop = `i=0; while [ $i -lt ${times} ]; do printf '\\001%s\\002' "$1" > "$2"; sleep 1.1; i=$((i+1)); done`;
  const writer = scope.start('sh', ['-c', loop, 'sh', text, feed]);
  await new Promise((r) => writer.once('exit', r));
}
