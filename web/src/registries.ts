// Process-wide registries shared by the screens: running bench readings, editors that save on
// their own, and pending protected writes.

// ---- Bench readings ----------------------------------------------------------------------------
let benchReadings = 0;

export const BENCH_LOCK_REFUSAL =
  'Lecture du banc en cours\u202f: arrêtez-la avant de verrouiller ou de vous reconnecter. L’application reste utilisable hors ligne.';

/** Counts a running bench reading; the returned release works once. */
export function begin_bench_reading(): () => void {
  benchReadings += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    benchReadings -= 1;
  };
}

export function bench_reading_running(): boolean {
  return benchReadings > 0;
}

// ---- Pending saves of editors ------------------------------------------------------------------
type Flush = () => Promise<void>;
const pendingSaves = new Set<{ flush: Flush }>();

export function register_pending_save(flush: Flush): () => void {
  const entry = { flush };
  pendingSaves.add(entry);
  return () => pendingSaves.delete(entry);
}

/** What an editor that saves on its own tells the registry about itself. */
export interface EditorSave {
  /** The editor may save (rights, project open). */
  editable: () => boolean;
  /** Changes not saved yet. */
  dirty: () => boolean;
  /** A save of this editor is running. */
  saving: () => boolean;
  /** Saves now; rejects with the failure of the save. */
  save: () => Promise<void>;
  /** The sentence of a flush that meets the editor's own save still running. */
  running: string;
}

/**
 * Registers an editor's flush: unsaved changes of an editable editor are saved at once; while the editor's own
 * save runs the flush fails with its sentence (the caller waits and tries again), never saving the same changes
 * twice beside it.
 */
export function register_editor_save(editor: EditorSave): () => void {
  return register_pending_save(async () => {
    if (!editor.editable() || !editor.dirty()) return;
    if (editor.saving()) throw { message: editor.running };
    await editor.save();
  });
}

/** Runs every registered flush in turn; fails with the first failure. */
export async function flush_pending_saves(): Promise<void> {
  for (const entry of [...pendingSaves]) await entry.flush();
}

// ---- Protected entries (central mode only) -----------------------------------------------------
const pendingWrites = new Map<string, Flush>();

export function set_pending_write(writer: string, flush: Flush | null) {
  if (flush) pendingWrites.set(writer, flush);
  else pendingWrites.delete(writer);
}

/** Awaits every pending protected write in turn; nothing to do in local mode. */
export async function flush_protected_entries(): Promise<void> {
  for (const flush of [...pendingWrites.values()]) await flush();
}
