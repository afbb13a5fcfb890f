// The bundle of the page's modules the export benchmarks drive, served to a blank page of chromium.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';

const ROOT = resolve(__dirname, '..', '..');
const OUT = resolve(process.env.QV_TEST_TMP || tmpdir(), 'bench-web');
const ORIGIN = 'http://bench.invalid';

// Built once per run: a bundle left by an earlier run would measure the page's modules as they were then.
let built = false;

export async function open(page: Page) {
  if (!built) {
    mkdirSync(OUT, { recursive: true });
    execFileSync(join(ROOT, 'web', 'node_modules', '.bin', 'vite'), ['build', '--config', join(__dirname, 'vite.bench.config.mjs')], {
      cwd: join(ROOT, 'web'), env: { ...process.env, QV_BENCH_OUT: OUT }, stdio: 'inherit',
    });
    built = true;
  }
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = path === '/' ? null : existsSync(join(OUT, path)) ? join(OUT, path) : join(ROOT, 'web', 'public', path);
    if (!file || !existsSync(file)) return route.fulfill({ status: path === '/' ? 200 : 404, contentType: 'text/html', body: '<!doctype html><title>bench</title>' });
    const type = path.endsWith('.js') ? 'text/javascript' : 'application/octet-stream';
    return route.fulfill({ status: 200, contentType: type, body: readFileSync(file) });
  });
  await page.goto(`${ORIGIN}/`);
}
