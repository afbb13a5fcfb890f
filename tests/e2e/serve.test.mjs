// `quentrovia-studio serve` in Debian's headless chromium: the page loads under the configured
// policy, every asset has its content type, the page's `bootstrap` call answers through the bridge,
// and requests without the secret, from a foreign origin or for a foreign host are refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { createInterface } from 'node:readline';

const source = process.env.QV_SOURCE_DIR;
const binary = process.env.QV_BINARY;
const require = createRequire(join(source, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const base = process.env.QV_TEST_TMP || tmpdir();
mkdirSync(base, { recursive: true });
const dataHome = mkdtempSync(join(base, 'e2e-serve-'));

let server;
let address;
let browser;

before(async () => {
  server = spawn(binary, ['serve', '--legacy-migration'], {
    env: { ...process.env, XDG_DATA_HOME: join(dataHome, 'data'), XDG_CACHE_HOME: join(dataHome, 'cache') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: server.stdout });
  address = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    server.once('exit', (code) => reject(new Error(`serve exited with ${code}`)));
  });
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?secret=[0-9a-f]{64}$/);
  // A fresh profile folder for every run.
  browser = await chromium.launchPersistentContext(mkdtempSync(join(dataHome, 'chromium-')), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
  rmSync(dataHome, { recursive: true, force: true });
});

function raw(path, headers) {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: url.port, path, method: 'GET', headers }, (res) => {
      let body = '';
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('the page loads with its policy and calls bootstrap through the bridge', async () => {
  const page = await browser.newPage();
  const responses = [];
  const violations = [];
  page.on('response', (r) => responses.push(r));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/.test(m.text())) violations.push(m.text());
  });
  await page.goto(address);
  // The page's `bootstrap` call answered: an empty data directory opens on the first-launch form.
  await page.getByRole('heading', { name: 'Bienvenue à bord.' }).waitFor({ timeout: 20000 });
  // The same call straight through the page's call layer transport.
  const direct = await page.evaluate(async () => {
    const r = await fetch('/ipc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ command: 'no_such_command', args: {} }),
    });
    return r.json();
  });
  assert.deepEqual(direct, { error: 'Command no_such_command not found' });

  const entry = responses.find((r) => new URL(r.url()).pathname === '/' && r.status() === 200);
  assert.ok(entry, 'the entry page was served');
  const csp = (await entry.allHeaders())['content-security-policy'];
  assert.match(csp, /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval'( 'sha256-[A-Za-z0-9+/=]{44}')+; /);
  assert.match(csp, /object-src 'none'/);
  assert.match(csp, /; frame-ancestors 'none'$/);
  assert.ok(!/nonce-/.test(csp));
  const types = {
    '.js': /^text\/javascript/,
    '.css': /^text\/css/,
    '.html': /^text\/html/,
    '.woff2': /^font\/woff2/,
  };
  const assets = responses.filter((r) => new URL(r.url()).pathname.startsWith('/assets/'));
  assert.ok(assets.length >= 2, 'the script and the style sheet were loaded');
  for (const r of assets) {
    const ext = new URL(r.url()).pathname.match(/\.[a-z0-9]+$/)[0];
    assert.equal(r.status(), 200);
    assert.match((await r.allHeaders())['content-type'], types[ext]);
  }
  assert.deepEqual(violations, []);
  await page.close();
});

test('requests without the secret, from a foreign origin or for a foreign host are refused', async () => {
  const url = new URL(address);
  const secret = url.searchParams.get('secret');
  const host = `127.0.0.1:${url.port}`;
  // The address's secret moves into a cookie whose name is drawn for this launch.
  const moved = await raw(`/?secret=${secret}`, { Host: host });
  assert.equal(moved.status, 303);
  const cookie = String(moved.headers['set-cookie']).split(';')[0];
  assert.match(cookie, /^qv_secret_[0-9a-f]{16}=[0-9a-f]{64}$/);
  const cases = [
    [{ Host: host }, 403],
    [{ Host: host, 'X-Quentrovia-Secret': 'f'.repeat(64) }, 403],
    [{ Host: host, 'X-Quentrovia-Secret': secret, Origin: 'http://evil.example' }, 403],
    [{ Host: host, 'X-Quentrovia-Secret': secret, Origin: 'null' }, 403],
    [{ Host: `evil.example:${url.port}`, 'X-Quentrovia-Secret': secret }, 403],
    [{ Host: `localhost:${url.port}`, 'X-Quentrovia-Secret': secret }, 403],
    [{ Host: host, 'X-Quentrovia-Secret': secret }, 200],
    [{ Host: host, 'X-Quentrovia-Secret': secret, Origin: `http://${host}` }, 200],
    [{ Host: host, Cookie: cookie }, 200],
    [{ Host: host, Cookie: `qv_secret_${url.port}=${secret}` }, 403],
  ];
  for (const [headers, expected] of cases) {
    const r = await raw('/index.html', headers);
    assert.equal(r.status, expected, JSON.stringify(headers));
  }
  // An unknown address is unknown: no single-page fallback on this listener.
  const unknown = await raw('/assets/stale-0000.js', { Host: host, 'X-Quentrovia-Secret': secret });
  assert.equal(unknown.status, 404);
});

test('the launch address moves its secret into a cookie and keeps its other parameters', async () => {
  const url = new URL(address);
  const secret = url.searchParams.get('secret');
  const host = `127.0.0.1:${url.port}`;
  // [requested target, expected redirect]: the secret leaves, the rest stays; never another host.
  const cases = [
    [`/?secret=${secret}`, '/'],
    [`/?secret=${secret}&terrain=1`, '/?terrain=1'],
    [`/?terrain=1&secret=${secret}&x=a%20b`, '/?terrain=1&x=a%20b'],
    [`/index.html?secret=${secret}`, '/index.html'],
    [`//evil.example/?secret=${secret}&terrain=1`, '/?terrain=1'],
    [`/%5Cevil.example?secret=${secret}`, '/%5Cevil.example'],
  ];
  for (const [target, location] of cases) {
    const r = await raw(target, { Host: host });
    assert.equal(r.status, 303, target);
    assert.equal(r.headers.location, location, target);
    assert.match(r.headers['set-cookie'][0], new RegExp(`^qv_secret_[0-9a-f]{16}=${secret}; Path=/; HttpOnly; SameSite=Strict$`));
  }
});
