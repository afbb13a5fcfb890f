// `quentrovia-studio serve` in central mode for the browser tests: a data folder whose central settings point
// at the loopback fake, the program run on a private session bus with an unlocked keyring (the native vault),
// and a desktop handler for web links that hands the sign-in address over to the test, which opens it in its
// own chromium as the user's browser would.
import { expect, test, type BrowserContext, type Page } from '@playwright/test';
import type { ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { central_fake, type CentralFake } from './central_fake';
import { end_child, start_child } from './children';

export interface CentralServed {
  address: string;
  dataDir: string;
  exportDir: string;
  /** The next address the program asked the desktop to open. */
  next_opened(): Promise<string>;
  /** Ends the program and its keyring, waits for it, then removes its folder. */
  stop(): Promise<void>;
}

/**
 * Undefined when no keyring can be started on this machine (the caller skips). `dataFiles` are put in the data
 * folder before start-up (its peer settings, say); with `documentary`, its peer settings make the fake the
 * documentary server too.
 */
export async function serve_central(
  fake: CentralFake,
  options: { dataFiles?: Record<string, string>; documentary?: boolean } = {},
): Promise<CentralServed | undefined> {
  const binary = process.env.QV_BINARY;
  const source = process.env.QV_SOURCE_DIR;
  if (!binary || !source) throw new Error('QV_BINARY and QV_SOURCE_DIR must be set');
  const base = process.env.QV_TEST_TMP || tmpdir();
  mkdirSync(base, { recursive: true });
  const home = mkdtempSync(join(base, 'e2e-central-'));
  const dataHome = join(home, 'data');
  const configHome = join(home, 'config');
  const dataDir = join(dataHome, 'com.quentrovia.studio');
  const exportDir = join(home, 'exports');
  for (const d of [dataDir, configHome, join(dataHome, 'applications'), exportDir]) mkdirSync(d, { recursive: true });
  writeFileSync(join(dataDir, 'central-settings.json'), JSON.stringify(fake.settings()));
  const files = { ...options.dataFiles };
  if (options.documentary) files['peer-settings.json'] = JSON.stringify({ documentaryBase: fake.url, allowLoopbackHttp: true });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dataDir, name), text);

  // The "browser": a desktop handler for web links that writes each address to a file.
  const opened = join(home, 'opened.txt');
  const handler = join(home, 'browser.sh');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(handler, 0o755);
  writeFileSync(
    join(dataHome, 'applications', 'qv-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Navigateur de test\nExec=${handler} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=qv-test-browser.desktop\nx-scheme-handler/https=qv-test-browser.desktop\n',
  );

  // A process group of its own: the session bus, the program and the script end together.
  const child: ChildProcess = start_child(
    join(source, 'tests', 'scripts', 'with_keyring.sh'),
    [binary, 'serve', '--export-dir', exportDir],
    {
      env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: configHome, XDG_CACHE_HOME: join(home, 'cache'), QV_KEEP_XDG: '1' },
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  const lines = createInterface({ input: child.stdout! });
  const address = await new Promise<string | undefined>((resolve, reject) => {
    // The keyring daemon, started by the session bus, may write its own variables on the same output first.
    const take = (line: string) => {
      if (!line.startsWith('http')) return;
      lines.off('line', take);
      resolve(line);
    };
    lines.on('line', take);
    child.once('exit', (code) => (code === 77 ? resolve(undefined) : reject(new Error(`serve exited with ${code}`))));
  });
  if (!address) {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    return undefined;
  }
  let seen = 0;
  return {
    address,
    dataDir,
    exportDir,
    async next_opened() {
      for (let i = 0; i < 300; ++i) {
        const all = existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter((l) => l) : [];
        if (all.length > seen) return all[seen++];
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error('the program opened no address');
    },
    async stop() {
      // The keyring daemon leaves the group but ends with its session bus.
      await end_child(child);
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/**
 * Signs in through the central sign-in screen and the test's own browser tab, up to the dashboard (or, in the
 * terrain layout, up to "Mon travail"; with `dialogFirst`, up to the dialog shown over it).
 */
export async function central_sign_in(
  page: Page, context: BrowserContext, served: CentralServed, options: { terrain?: boolean; dialogFirst?: boolean } = {},
) {
  await page.goto(served.address + (options.terrain ? '&terrain=1' : ''));
  await page.getByRole('button', { name: 'Se connecter', exact: true }).click();
  const tab = await context.newPage();
  await tab.goto(await served.next_opened());
  await expect(tab.getByText('Connexion terminée')).toBeVisible();
  await tab.close();
  await expect(page.getByRole('heading', { name: 'Choisissez votre espace' })).toBeVisible();
  await expect(page.getByText('Maintenance Est')).toBeVisible();
  await page.getByRole('button', { name: 'Ouvrir mon espace' }).click();
  // A dialog opened over the workspace at once (the release notes) hides its heading until it is answered.
  if (options.dialogFirst) await expect(page.getByRole('dialog')).toBeVisible();
  else await expect(page.getByRole('heading', { name: options.terrain ? 'Mon travail' : 'Tableau de bord', level: 1 })).toBeVisible();
}

/**
 * A loopback platform and a central workstation of their own for each test of the calling file, stopped after it;
 * the test is skipped where no keyring can be started.
 */
export function central_for_each_test(): { fake: () => CentralFake; served: () => CentralServed } {
  let fake: CentralFake | undefined;
  let served: CentralServed | undefined;
  test.beforeEach(async () => {
    fake = await central_fake();
    served = await serve_central(fake);
    test.skip(!served, 'no keyring can be started on this machine');
  });
  test.afterEach(async () => {
    await served?.stop();
    await fake?.close();
  });
  return { fake: () => fake!, served: () => served! };
}
