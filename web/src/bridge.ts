// The page's only way to the native core: named commands, shell operations and events.
//
// The same page runs under two fronts, and this module hides the difference:
//
// * Desktop window (WebKitGTK). The shell injects, before any page script, the global
//   `__QUENTROVIA_SHELL__ = "window"` and a script message handler named "quentrovia".
//   A call is `window.webkit.messageHandlers.quentrovia.postMessage(request)`, which returns a
//   promise of the reply envelope. Events arrive as a DOM event "__quentrovia_shell_event" on
//   `window` whose `detail` is the delivery {event, id, payload}.
//
// * `quentrovia-studio serve` (a browser on 127.0.0.1). A call is `POST /ipc` with the request as
//   JSON body; the answer body is the reply envelope. Events arrive through the Server-Sent Events
//   stream `GET /events`, one delivery {event, id, payload} as the data of each message. The
//   per-launch secret travels in a same-site cookie set when the address printed by `serve` was
//   opened, so the page itself never handles it.
//
// Request: {"command": name, "args": {…camelCase…}} for a command of the program, or
//          {"shell": "service.operation", "args": {…}} for an operation of the window shell
//          (file dialogs, theme, zoom, full screen, attention), which exists only in the window.
// Reply envelope: {"ok": value} or {"error": failure}, where a failure is the core's AppError
//          {"code", "message"} or a bare text (argument errors, unknown command, refused operation).
// Binary reply: a command that answers a file's raw bytes (`geo_source`) resolves with a Uint8Array. Under
//          `serve` the bytes are the answer body itself, typed application/octet-stream (an envelope is
//          always application/json). The window's replies carry JSON values only, so there the envelope
//          is {"bytes": standard Base64}, decoded here.

export interface Delivery {
  event: string;
  id: number;
  payload: unknown;
}

type Envelope = { ok: unknown } | { error: unknown } | { bytes: string };

type Request =
  | { command: string; args: Record<string, unknown> }
  | { shell: string; args: Record<string, unknown> };

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUENTROVIA_SHELL__?: string;
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

const SHELL_EVENT = '__quentrovia_shell_event';

/** True when the page runs inside the desktop window (not in a browser under `serve`). */
export function inShell(): boolean {
  return window.__QUENTROVIA_SHELL__ === 'window' && !!window.webkit?.messageHandlers?.quentrovia;
}

/** A failure of the transport itself: the core could not be reached or answered nonsense. */
export class BridgeError extends Error {}

/**
 * Under `serve`, a core that answers but refuses this page's per-launch secret (HTTP 403): it was started again,
 * with a new secret, which only the address it printed carries. Nothing was done; the page must be opened again.
 */
export class SecretRefused extends BridgeError {}

/** True for the content type of a binary reply under `serve`. */
export function is_binary_reply(contentType: string | null): boolean {
  return (contentType ?? '').split(';')[0].trim().toLowerCase() === 'application/octet-stream';
}

/** Standard Base64 to bytes: natively where the engine has it (WebKitGTK does), else through atob. */
export function from_base64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as { fromBase64?: (t: string) => Uint8Array }).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) out[i] = binary.charCodeAt(i);
  return out;
}

// Whether the core answered the last call: a stopped or crashed service is told by the frame, never taken for
// an empty answer; nor is a core started again that no longer knows this page.
let reachable = true;
let refused = false;
const reachability = new Set<(reachable: boolean) => void>();

function set_reachable(value: boolean, secretRefused = false) {
  const changed = value !== reachable || secretRefused !== refused;
  reachable = value;
  refused = !value && secretRefused;
  if (!changed) return;
  if (value) reopen_events();
  for (const f of [...reachability]) f(value);
}

/** True while the core answers with a refusal of this page's secret (it was started again: see SecretRefused). */
export function service_refused(): boolean {
  return refused;
}

/** False from a call the core could not answer until one it answered. */
export function service_reachable(): boolean {
  return reachable;
}

/** Told each time the service stops or starts answering; the returned function stops telling. */
export function on_reachability(f: (reachable: boolean) => void): () => void {
  reachability.add(f);
  return () => reachability.delete(f);
}

async function send(request: Request): Promise<unknown> {
  try {
    const answer = await transport(request);
    set_reachable(true);
    return answer;
  } catch (e) {
    // A failure the core sent is an answer; only the transport's own failure means it is not there.
    set_reachable(!(e instanceof BridgeError), e instanceof SecretRefused);
    throw e;
  }
}

async function transport(request: Request): Promise<unknown> {
  let envelope: Envelope;
  if (inShell()) {
    try {
      envelope = (await window.webkit!.messageHandlers!.quentrovia!.postMessage(request)) as Envelope;
    } catch (e) {
      throw new BridgeError(String(e));
    }
  } else {
    let response: Response;
    try {
      response = await fetch('/ipc', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(request),
      });
    } catch (e) {
      throw new BridgeError(String(e));
    }
    if (!response.ok) {
      const text = await response.text().catch(() => '');
      if (response.status === 403 && text.includes('secret de lancement')) throw new SecretRefused(`HTTP 403 ${text}`);
      throw new BridgeError(`HTTP ${response.status}`);
    }
    try {
      if (is_binary_reply(response.headers.get('Content-Type'))) return new Uint8Array(await response.arrayBuffer());
      envelope = (await response.json()) as Envelope;
    } catch (e) {
      throw new BridgeError(String(e));
    }
  }
  if (envelope && typeof envelope === 'object' && 'ok' in envelope) return envelope.ok;
  if (envelope && typeof envelope === 'object' && 'bytes' in envelope && typeof envelope.bytes === 'string') {
    return from_base64(envelope.bytes);
  }
  if (envelope && typeof envelope === 'object' && 'error' in envelope) throw envelope.error;
  throw new BridgeError('réponse illisible');
}

/** Invokes one of the program's named commands; rejects with the core's failure as it came. */
export function call<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ command, args }) as Promise<T>;
}

/** Invokes an operation of the window shell ("window.set_theme", "dialog.open", …). */
export function shell<T = unknown>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return send({ shell: operation, args }) as Promise<T>;
}

type Handler = (delivery: Delivery) => void;
const handlers = new Map<string, Set<Handler>>();
let stream: EventSource | null = null;

function dispatch(delivery: Delivery) {
  const set = handlers.get(delivery.event);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h(delivery);
    } catch (e) {
      console.error(e);
    }
  }
}

/** The event stream ends for good on a refused request (an error status): it is opened again once the core
 *  answers again. On a lost connection the stream tries again by itself. */
function reopen_events() {
  if (stream && stream.readyState === EventSource.CLOSED) {
    stream = null;
    connect();
  }
}

function connect() {
  if (inShell()) {
    window.addEventListener(SHELL_EVENT, (e) => dispatch((e as CustomEvent<Delivery>).detail));
  } else if (!stream) {
    stream = new EventSource('/events', { withCredentials: true });
    stream.onmessage = (m) => {
      try {
        dispatch(JSON.parse(m.data) as Delivery);
      } catch (e) {
        console.error(e);
      }
    };
  }
}

let connected = false;

/** Subscribes to a named event; resolves with the unsubscribe operation. */
export async function listen<P = unknown>(event: string, handler: (payload: P, delivery: Delivery) => void) {
  if (!connected) {
    connected = true;
    connect();
  }
  const h: Handler = (d) => handler(d.payload as P, d);
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(h);
  return () => {
    set!.delete(h);
  };
}

/** The sentence shown when the core cannot be reached; the second sentence is the way out. */
export const UNREACHABLE_MESSAGE =
  'Impossible de joindre le service local. Fermez puis relancez l’application de bureau Quentrovia Studio.';

/** The sentence shown when a core started again no longer knows this page (`serve` only). */
export const RESTARTED_MESSAGE =
  'Le service local a redémarré avec un nouveau secret de lancement : cette page n’y a plus accès. Ouvrez l’adresse qu’il vient d’afficher ; sur le même port, vos saisies conservées sur cet appareil vous y seront proposées.';

/** The French sentence of any failure: the core's `message`, else the unreachable-service text. */
export function message_of(failure: unknown): string {
  if (failure instanceof SecretRefused) return RESTARTED_MESSAGE;
  if (failure instanceof BridgeError) return UNREACHABLE_MESSAGE;
  if (failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string') {
    return (failure as { message: string }).message;
  }
  return UNREACHABLE_MESSAGE;
}

const UPDATE_PAUSE_MESSAGE = 'Mise à jour en préparation. Les écritures sont temporairement suspendues.';

/** True for the failure of a write refused while an update is being installed. */
export function is_update_pause(failure: unknown): boolean {
  if (!failure || typeof failure !== 'object') return false;
  const { code, message } = failure as { code?: unknown; message?: unknown };
  if (code === 'UpdatePaused') return true;
  return code === 'Validation' && message === UPDATE_PAUSE_MESSAGE;
}

/** True when the failure is the transport's: the core did not answer (stopped, crashed), so nothing was refused. */
export function is_unreachable(failure: unknown): boolean {
  return failure instanceof BridgeError;
}

/** A failure raised by the page itself, shaped like the core's. */
export function ui_failure(message: string): { message: string } {
  return { message };
}
