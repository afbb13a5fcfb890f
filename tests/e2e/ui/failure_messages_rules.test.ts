// What a failure shows the user, whatever threw it: the core's refusal as it came; a lost connection, or a value
// that is not a failure, as the sentence of the unreachable core. The screens pass every caught failure through
// message_of, never a raw Error.message.
import { test, expect } from '@playwright/test';
import { BridgeError, UNREACHABLE_MESSAGE, call, is_unreachable, message_of, on_reachability, service_reachable } from '../../../web/src/bridge';

type Globals = { window?: unknown; fetch: typeof fetch };

test('what a failure shows: the core’s refusal as it came, a transport failure or a stray value as the unreachable sentence', async () => {
  const g = globalThis as unknown as Globals;
  const realFetch = g.fetch;
  const refusal = { code: 'Validation', message: 'Aucun calque KML dans ce fichier.' };
  const answers: (() => Promise<Response>)[] = [
    async () => new Response(JSON.stringify({ error: refusal }), { headers: { 'Content-Type': 'application/json' } }),
    async () => {
      throw new TypeError('Failed to fetch');
    },
  ];
  g.window = {};
  g.fetch = (async () => answers.shift()!()) as unknown as typeof fetch;
  const failure_of = (p: Promise<unknown>) => p.then(() => 'resolved', (f: unknown) => f);
  const told: boolean[] = [];
  const stop = on_reachability((up) => told.push(up));
  answers.push(async () => new Response(JSON.stringify({ ok: null }), { headers: { 'Content-Type': 'application/json' } }));
  try {
    // A refusal is an answer: the service is there.
    expect(message_of(await failure_of(call('map_kml_load', { source: 'a.kml' })))).toBe(refusal.message);
    expect(service_reachable()).toBe(true);
    const lost = await failure_of(call('map_kml_load', { source: 'a.kml' }));
    expect(lost).toBeInstanceOf(BridgeError);
    expect(is_unreachable(lost)).toBe(true);
    expect(is_unreachable(refusal)).toBe(false);
    // Not there, then there again: each change told once.
    expect(service_reachable()).toBe(false);
    await call('bootstrap');
    expect(service_reachable()).toBe(true);
    expect(told).toEqual([false, true]);
    // The raw text of a lost connection never reaches the user.
    expect((lost as Error).message).toContain('Failed to fetch');
    expect(message_of(lost)).toBe(UNREACHABLE_MESSAGE);
  } finally {
    stop();
    g.fetch = realFetch;
    delete g.window;
  }
  for (const stray of [undefined, null, 'boom', 42, { message: 7 }]) expect(message_of(stray)).toBe(UNREACHABLE_MESSAGE);
  expect(message_of(new Error('Fichier du banc sans en-tête : essai.txt'))).toBe('Fichier du banc sans en-tête : essai.txt');
});
