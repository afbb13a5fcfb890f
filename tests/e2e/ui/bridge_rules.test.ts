// The page's call layer without a browser, over stand-in transports: a binary reply (a source's raw bytes)
// resolves with a Uint8Array under `serve` (an application/octet-stream answer) as in the window (a
// {"bytes": Base64} envelope), and an envelope still resolves with its value or rejects with its failure. The
// screens' file dialogs as the shell is asked for them, the editors' pending saves before a synchronisation, and a
// failure told while the service was away, as it reads once the service answers again.
import { test, expect } from '@playwright/test';
import { RESTARTED_MESSAGE, UNREACHABLE_MESSAGE, call } from '../../../web/src/bridge';
import { SERVICE_BACK_MESSAGE, failure_text_now } from '../../../web/src/ui/service_words';
import { FILE_DIALOGS, shell_dialog, type FileDialog } from '../../../web/src/ui/file_dialogs';
import { flush_pending_saves, register_editor_save } from '../../../web/src/registries';
import { BATTERY_SAVE_RUNNING } from '../../../web/src/battery/doc';
import { WORK_SHEET_SAVE_RUNNING } from '../../../web/src/work_sheets/rules';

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

test('each file dialog asks the shell for its own title, choice and filter, and reads the answer as paths', async () => {
  const g = globalThis as unknown as Globals;
  const requests: { shell: string; args: Record<string, unknown> }[] = [];
  let answer: unknown = null;
  g.window = {
    __QUENTROVIA_SHELL__: 'window',
    webkit: { messageHandlers: { quentrovia: { postMessage: async (r: { shell: string; args: Record<string, unknown> }) => (requests.push(r), { ok: answer }) } } },
  };
  try {
    for (const [name, want] of Object.entries(FILE_DIALOGS) as [string, FileDialog][]) {
      requests.length = 0;
      answer = ['/home/agent/a', '/home/agent/b'];
      const got = await shell_dialog(want);
      // A dialog without a title sends no title at all: the system's dialog keeps its own.
      expect(requests, name).toEqual([{
        shell: 'dialog.open',
        args: {
          ...(want.title ? { title: want.title } : {}), multiple: !!want.multiple, directory: !!want.directory,
          ...(want.filter ? { filters: [want.filter] } : {}),
        },
      }]);
      expect('title' in requests[0].args, name).toBe(!!want.title);
      // A dialog of one file keeps one even when the shell answers several.
      expect(got, name).toEqual(want.multiple ? ['/home/agent/a', '/home/agent/b'] : ['/home/agent/a']);
      for (const cancelled of [null, [], '']) {
        answer = cancelled;
        expect(await shell_dialog(want), `${name} cancelled`).toBeNull();
      }
      answer = '/home/agent/c';
      expect(await shell_dialog(want), name).toEqual(['/home/agent/c']);
    }
  } finally {
    delete g.window;
  }
});

test('a synchronisation saves what editors hold first, and waits for an editor whose own save runs', async () => {
  const saved: string[] = [];
  const editor = (name: string, state: { editable: boolean; dirty: boolean; saving: boolean; fails?: string }, running: string) =>
    register_editor_save({
      editable: () => state.editable,
      dirty: () => state.dirty,
      saving: () => state.saving,
      save: async () => {
        if (state.fails) throw { code: 'Validation', message: state.fails };
        saved.push(name);
        state.dirty = false;
      },
      running,
    });
  for (const running of [BATTERY_SAVE_RUNNING, WORK_SHEET_SAVE_RUNNING]) {
    saved.length = 0;
    const gone = [
      editor('read-only', { editable: false, dirty: true, saving: false }, running),
      editor('unchanged', { editable: true, dirty: false, saving: false }, running),
      editor('typed', { editable: true, dirty: true, saving: false }, running),
    ];
    await flush_pending_saves();
    expect(saved).toEqual(['typed']);
    // Saved once: a second synchronisation finds nothing left to save.
    await flush_pending_saves();
    expect(saved).toEqual(['typed']);

    // Its own save still running: the flush refuses with the editor's sentence instead of saving twice.
    const busy = { editable: true, dirty: true, saving: true };
    gone.push(editor('busy', busy, running));
    await expect(flush_pending_saves()).rejects.toEqual({ message: running });
    expect(saved).toEqual(['typed']);
    busy.saving = false;
    await flush_pending_saves();
    expect(saved).toEqual(['typed', 'busy']);

    // A save that fails stops the synchronisation with its own failure.
    gone.push(editor('refused', { editable: true, dirty: true, saving: false, fails: 'Cet essai a changé. Rouvrez-le.' }, running));
    await expect(flush_pending_saves()).rejects.toMatchObject({ message: 'Cet essai a changé. Rouvrez-le.' });
    for (const g of gone) g();
    await flush_pending_saves();
  }
  expect(BATTERY_SAVE_RUNNING).toBe('Attendez la fin de l’enregistrement de la décharge batterie.');
  expect(WORK_SHEET_SAVE_RUNNING).toBe('Attendez la fin de l’enregistrement de la fiche de travail.');
});

test('a failure told while the service did not answer follows the service; any other sentence stays as it is', () => {
  const cases: [string, 'up' | 'down' | 'refused', string][] = [
    [UNREACHABLE_MESSAGE, 'down', UNREACHABLE_MESSAGE],
    // Started again by hand: the page no longer has access, as the banner says.
    [UNREACHABLE_MESSAGE, 'refused', RESTARTED_MESSAGE],
    // Answering again: what was asked was not done, and may be asked again.
    [UNREACHABLE_MESSAGE, 'up', SERVICE_BACK_MESSAGE],
    ['Cette fiche a changé. Rouvrez-la.', 'refused', 'Cette fiche a changé. Rouvrez-la.'],
    ['Cette fiche a changé. Rouvrez-la.', 'up', 'Cette fiche a changé. Rouvrez-la.'],
  ];
  for (const [text, state, shown] of cases) expect(failure_text_now(text, state), `${state}: ${text}`).toBe(shown);
});
