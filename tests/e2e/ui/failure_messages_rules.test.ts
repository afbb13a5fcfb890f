// What a failure shows the user, whatever threw it: the core's refusal as it came; a lost connection, or a value
// that is not a failure, as the sentence of the unreachable core. The screens pass every caught failure through
// message_of, never a raw Error.message.
import { test, expect } from '@playwright/test';
import {
  BridgeError, RESTARTED_MESSAGE, SecretRefused, UNREACHABLE_MESSAGE, call, is_unreachable, message_of, on_reachability, service_reachable,
  service_refused,
} from '../../../web/src/bridge';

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

test('a core started again that refuses this page’s secret is told apart from one that does not answer', async () => {
  const g = globalThis as unknown as Globals;
  const realFetch = g.fetch;
  const text = (status: number, body: string) => async () => new Response(body, { status, headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
  const answers: (() => Promise<Response>)[] = [
    text(403, 'Accès refusé : secret de lancement absent ou invalide.'),
    text(403, 'Accès refusé : origine non autorisée.'),
    text(500, 'Erreur'),
    text(403, 'Accès refusé : secret de lancement absent ou invalide.'),
    async () => new Response(JSON.stringify({ ok: null }), { headers: { 'Content-Type': 'application/json' } }),
  ];
  g.window = {};
  g.fetch = (async () => answers.shift()!()) as unknown as typeof fetch;
  const failure_of = (p: Promise<unknown>) => p.then(() => 'resolved', (f: unknown) => f);
  const told: boolean[] = [];
  const stop = on_reachability((up) => told.push(up));
  try {
    const refused = await failure_of(call('bootstrap'));
    expect(refused).toBeInstanceOf(SecretRefused);
    // Nothing was done, and nobody is signed out for it: it counts as a core that cannot be reached...
    expect([is_unreachable(refused), service_reachable(), service_refused()]).toEqual([true, false, true]);
    // ...but its sentence says what to do instead of waiting.
    expect(message_of(refused)).toBe(RESTARTED_MESSAGE);
    for (const other of [await failure_of(call('bootstrap')), await failure_of(call('bootstrap'))]) {
      expect(other).toBeInstanceOf(BridgeError);
      expect(other).not.toBeInstanceOf(SecretRefused);
      expect(message_of(other)).toBe(UNREACHABLE_MESSAGE);
      expect([service_reachable(), service_refused()]).toEqual([false, false]);
    }
    await failure_of(call('bootstrap'));
    expect(service_refused()).toBe(true);
    await call('bootstrap');
    expect([service_reachable(), service_refused()]).toEqual([true, false]);
    // Each change of what the frame must say is told: refused, silent (twice the same: once), refused, back.
    expect(told).toEqual([false, false, false, true]);
  } finally {
    stop();
    g.fetch = realFetch;
    delete g.window;
  }
});
