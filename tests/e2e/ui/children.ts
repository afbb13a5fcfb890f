// Every process a story starts ends with the story, also when it fails. Each is started in a process group of its
// own (with whatever it starts in turn) and kept in a list: a scope's `end` (the stories' hooks) asks each of its
// groups to end and kills what is left after 10 s, and the worker's exit kills every group still there. A worker
// that goes without either (killed when its time ran out) takes them along too: beside each group waits a watcher
// reading a pipe that only this worker holds open, which ends the group once the pipe closes.
import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process';

interface Tracked {
  child: ChildProcess;
  watcher: ChildProcess;
}

const live = new Set<Tracked>();

// The watcher: waits for the end of its input, then ends the group named by its argument (dash's `kill` takes
// the group as a negative number, without a `--` before it).
const WATCH = 'read _; kill -TERM "-$1" 2>/dev/null; sleep 2; kill -KILL "-$1" 2>/dev/null';

function signal_group(child: ChildProcess, signal: NodeJS.Signals) {
  try {
    process.kill(-child.pid!, signal);
  } catch {
    // The group is gone already.
  }
}

function forget(t: Tracked) {
  if (!live.delete(t)) return;
  // What the group leader left behind goes with it; then the watcher has nothing left to guard.
  signal_group(t.child, 'SIGKILL');
  t.watcher.kill('SIGKILL');
}

process.on('exit', () => {
  for (const t of [...live]) forget(t);
});

/** Starts `command` in a process group of its own, tracked until it ends. */
export function start_child(command: string, args: readonly string[], options: SpawnOptions = {}): ChildProcess {
  const child = spawn(command, args, { ...options, detached: true });
  // Not started (its 'error' event says why): nothing runs.
  if (child.pid === undefined) return child;
  const watcher = spawn('sh', ['-c', WATCH, 'sh', String(child.pid)], { stdio: ['pipe', 'ignore', 'ignore'], detached: true });
  watcher.unref();
  (watcher.stdin as unknown as { unref?: () => void }).unref?.();
  const t = { child, watcher };
  live.add(t);
  child.once('exit', () => forget(t));
  return child;
}

/** Resolves once `child` (started by `start_child`) and its group have ended: asked to end (`signal`, by default
 *  SIGTERM to the whole group), killed when it has not after 10 s. */
export async function end_child(child: ChildProcess, signal: () => void = () => signal_group(child, 'SIGTERM')): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null || child.pid === undefined) return;
  const exit = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  signal();
  const timer = setTimeout(() => signal_group(child, 'SIGKILL'), 10_000);
  await exit;
  clearTimeout(timer);
}

/** The processes started through it, to end together (a test's, in its `afterEach`; a file's, in `afterAll`). */
export function child_scope() {
  const mine = new Set<ChildProcess>();
  return {
    start(command: string, args: readonly string[], options: SpawnOptions = {}): ChildProcess {
      const child = start_child(command, args, options);
      mine.add(child);
      child.once('exit', () => mine.delete(child));
      return child;
    },
    async end(): Promise<void> {
      await Promise.all([...mine].map((c) => end_child(c)));
      mine.clear();
    },
  };
}
