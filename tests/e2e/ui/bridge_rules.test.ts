// The page's call layer without a browser, over stand-in transports: a binary reply (a source's raw bytes)
// resolves with a Uint8Array under `serve` (an application/octet-stream answer) as in the window (a
// {"bytes": Base64} envelope), and an envelope still resolves with its value or rejects with its failure.
import { test, expect } from '@playwright/test';
import { call } from '../../../web/src/bridge';

type Globals = { window?: unknown; fetch: typeof fetch };

test('a binary reply resolves with its bytes, envelopes with their value or failure', async () => {
  const g = globalThis as unknown as Globals;
  const realFetch = g.fetch;
  const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 7) % 256);
  const json = { 'Content-Type': 'application/json' };
  const failure = { code: 'Validation', message: 'Source inaccessible dans ce chantier.' };
  const answers = [
    new Response(bytes, { headers: { 'Content-Type': 'application/octet-stream' } }),
    new Response(new Uint8Array(0), { headers: { 'Content-Type': 'Application/Octet-Stream; x=1' } }),
    // Bytes inside an envelope are a JSON value like any other: only the answer's type makes bytes.
    new Response('{"ok":{"bytes":"AAE="}}', { headers: json }),
    new Response(JSON.stringify({ error: failure }), { headers: json }),
  ];
  const sent: unknown[] = [];
  g.window = {};
  g.fetch = (async (_url: string, init: RequestInit) => {
    sent.push(JSON.parse(String(init.body)));
    return answers.shift()!;
  }) as typeof fetch;
  try {
    const args = { projectId: 'p', id: 's', expectedSha: null };
    const got = await call<Uint8Array>('geo_source', args);
    expect(got).toBeInstanceOf(Uint8Array);
    expect([...got]).toEqual([...bytes]);
    expect(sent[0]).toEqual({ command: 'geo_source', args });
    const empty = await call<Uint8Array>('geo_source', args);
    expect(empty).toBeInstanceOf(Uint8Array);
    expect(empty.length).toBe(0);
    expect(await call('geo_list', { projectId: 'p' })).toEqual({ bytes: 'AAE=' });
    await expect(call('geo_source', args)).rejects.toEqual(failure);

    // The window's envelope {"bytes": Base64} becomes the same bytes; {"ok": …} stays the value it holds.
    const envelopes: unknown[] = [
      { bytes: Buffer.from(bytes).toString('base64') },
      { bytes: '' },
      { ok: { bytes: 'AAE=' } },
    ];
    g.window = {
      __QUENTROVIA_SHELL__: 'window',
      webkit: { messageHandlers: { quentrovia: { postMessage: async () => envelopes.shift() } } },
    };
    const fromWindow = await call<Uint8Array>('geo_source', args);
    expect(fromWindow).toBeInstanceOf(Uint8Array);
    expect([...fromWindow]).toEqual([...bytes]);
    expect((await call<Uint8Array>('geo_source', args)).length).toBe(0);
    expect(await call('geo_list', { projectId: 'p' })).toEqual({ bytes: 'AAE=' });
  } finally {
    g.fetch = realFetch;
    delete g.window;
  }
});
