// Starts `quentrovia-studio serve --legacy-migration` on an empty data directory and hands back
// the address it prints (with its per-launch secret). With `exportDir`, serve answers every save
// dialog in a fresh folder of its own (`--export-dir`), so that exports land on disk.
import { expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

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

/** Resolves once the child has exited: it is asked to end, and killed when it has not after 10 s. The
 *  folder it writes in is removed only then, or a write of its last moments meets the removal. */
export async function ended(child: ChildProcess, signal: () => void = () => child.kill('SIGTERM')): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exit = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  signal();
  const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
  await exit;
  clearTimeout(timer);
}

export async function serve(options: { exportDir?: boolean; env?: (home: string) => Record<string, string> } = {}): Promise<Served> {
  const binary = process.env.QV_BINARY;
  if (!binary) throw new Error('QV_BINARY is not set');
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const home = mkdtempSync(join(base, 'e2e-ui-'));
  const exportDir = options.exportDir ? join(home, 'exports') : undefined;
  if (exportDir) mkdirSync(exportDir);
  const args = ['serve', '--legacy-migration', ...(exportDir ? ['--export-dir', exportDir] : [])];
  const child: ChildProcess = spawn(binary, args, {
    env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), ...(options.env?.(home) ?? {}) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout! });
  const address = await new Promise<string>((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`serve exited with ${code}`)));
  });
  return {
    address,
    home,
    dataHome: join(home, 'data'),
    exportDir,
    async stop() {
      await ended(child);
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

/**
 * Closes the core's session, then reloads: the page shows its sign-in screen. (A reload alone goes on with a
 * session the core still holds.)
 */
export async function reload_signed_out(page: Page) {
  await page_ipc(page, 'lock_session');
  await page.reload();
}

/** Reloads the page and signs in as `who` through the sign-in screen, up to the dashboard. */
export async function sign_in_to_dashboard(page: Page, who: { username: string; password: string }) {
  await reload_signed_out(page);
  await page.getByLabel('Identifiant').fill(who.username);
  await page.getByLabel('Mot de passe', { exact: true }).fill(who.password);
  await page.getByRole('button', { name: 'Se connecter' }).click();
  await expect(page.getByRole('heading', { name: 'Tableau de bord', level: 1 })).toBeVisible();
}
