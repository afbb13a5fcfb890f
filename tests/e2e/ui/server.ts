// Starts `quentrovia-studio serve --legacy-migration` on an empty data directory and hands back
// the address it prints (with its per-launch secret). With `exportDir`, serve answers every save
// dialog in a fresh folder of its own (`--export-dir`), so that exports land on disk. With `dataFiles`, those
// files are in its data folder before it starts (its peer settings, say); with `keyring`, it runs on a private
// session bus with an unlocked keyring (the native vault), or the caller is told there is none (undefined).
import { expect, type Dialog, type Page } from '@playwright/test';
import type { ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { end_child, start_child } from './children';

export interface Served {
  address: string;
  /** The temporary folder of this launch. */
  home: string;
  /** The data directory given to the program (XDG_DATA_HOME). */
  dataHome: string;
  /** The folder given to `--export-dir`, when asked for. */
  exportDir?: string;
  /** Ends the program, waits for it, then removes its folder. */
  stop(): Promise<void>;
}

export interface ServeOptions {
  exportDir?: boolean;
  env?: (home: string) => Record<string, string>;
  dataFiles?: Record<string, string>;
  keyring?: boolean;
}

export async function serve(options: ServeOptions & { keyring: true }): Promise<Served | undefined>;
export async function serve(options?: ServeOptions & { keyring?: false }): Promise<Served>;
export async function serve(options: ServeOptions = {}): Promise<Served | undefined> {
  const binary = process.env.QV_BINARY;
  if (!binary) throw new Error('QV_BINARY is not set');
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const home = mkdtempSync(join(base, 'e2e-ui-'));
  const exportDir = options.exportDir ? join(home, 'exports') : undefined;
  if (exportDir) mkdirSync(exportDir);
  const dataDir = join(home, 'data', 'com.quentrovia.studio');
  if (options.dataFiles) {
    mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    for (const [name, text] of Object.entries(options.dataFiles)) writeFileSync(join(dataDir, name), text);
  }
  const args = ['serve', '--legacy-migration', ...(exportDir ? ['--export-dir', exportDir] : [])];
  const env = { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), ...(options.env?.(home) ?? {}) };
  const source = process.env.QV_SOURCE_DIR;
  if (options.keyring && !source) throw new Error('QV_SOURCE_DIR is not set');
  // In a group of its own (under a keyring: the session bus, the script and the program), ended as one.
  const child: ChildProcess = options.keyring
    ? start_child(join(source!, 'tests', 'scripts', 'with_keyring.sh'), [binary, ...args], { env: { ...env, QV_KEEP_XDG: '1' }, stdio: ['ignore', 'pipe', 'inherit'] })
    : start_child(binary, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout! });
  const address = await new Promise<string | undefined>((resolve, reject) => {
    // The keyring daemon, started by the session bus, may write its own lines on the same output first.
    const take = (line: string) => {
      if (!line.startsWith('http')) return;
      lines.off('line', take);
      resolve(line);
    };
    lines.on('line', take);
    child.once('exit', (code) => (code === 77 && options.keyring ? resolve(undefined) : reject(new Error(`serve exited with ${code}`))));
  });
  if (!address) {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    return undefined;
  }
  return {
    address,
    home,
    dataHome: join(home, 'data'),
    exportDir,
    async stop() {
      // The folder it writes in is removed only once it has ended, or a write of its last moments meets the removal.
      await end_child(child);
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

export function artifact(name: string): string {
  const dir = process.env.QV_ARTIFACTS ?? 'test-artifacts/ui';
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

/** The core's next answer to `command` sent by the page itself (to wait for a list the page reads again). */
export function next_answer(page: Page, command: string) {
  return page.waitForResponse((r) => r.url().endsWith('/ipc') && (r.request().postData() ?? '').includes(`"${command}"`));
}

/** A command sent straight through the page's transport (POST /ipc), answered as the core answers it. */
export function page_ipc(page: Page, command: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    ([command, args]) =>
      fetch('/ipc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ command, args }),
      }).then((r) => r.json()),
    [command, args] as const,
  );
}

/** A command that must succeed, sent through the page's transport: its answer (the test fails on a refusal). */
export async function page_ok(page: Page, command: string, args: Record<string, unknown> = {}) {
  const reply = await page_ipc(page, command, args);
  expect(reply.error, `${command}: ${JSON.stringify(reply.error)}`).toBeUndefined();
  return reply.ok;
}

/**
 * Closes the core's session, then reloads: the page shows its sign-in screen. (A reload alone goes on with a
 * session the core still holds.)
 */
export async function reload_signed_out(page: Page) {
  await page_ipc(page, 'lock_session');
  await page.reload();
}

/** Reloads the page, answering the browser's own question on leaving; answers what was asked. */
export async function reload_answering(page: Page): Promise<string[]> {
  const asked: string[] = [];
  const answer = (d: Dialog) => {
    asked.push(d.type());
    void d.accept();
  };
  page.on('dialog', answer);
  await page.reload();
  page.off('dialog', answer);
  return asked;
}

/** Reloads the page and signs in as `who` through the sign-in screen, up to the dashboard. */
export async function sign_in_to_dashboard(page: Page, who: { username: string; password: string }) {
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(who.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(who.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
}
