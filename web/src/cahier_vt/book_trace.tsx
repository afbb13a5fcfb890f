// "Conserver une trace": the whole book saved as PDF or Excel before it goes (trash, purge, deletion of its
// project), through the same export as the book's own screen (`book_file`).
import { Show, createSignal } from 'solid-js';
import { message_of } from '../bridge';
import { cahiers } from '../api/cahier_vt';
import { export_file_name, output_footer, type CahierVt } from './model';
import { book_lines, book_title, journal_lines, journal_part, part_suffix, pdf_bytes, xlsx_bytes, type Part } from './outputs';
import { review_count } from './collaboration';

export const REVIEW_PENDING = 'Export impossible : des pointages restent à vérifier dans Mon travail.';

/**
 * The file of a part of a book. A shared book (`shared`, or asked of its collaboration view when 'ask') is
 * exported as its acts make it, with the journal of its retained statements in the PDF, and not while a
 * statement awaits review (null).
 */
export async function book_file(
  id: string,
  book: CahierVt,
  project: { name: string; details?: Record<string, string> },
  part: Part,
  kind: 'pdf' | 'xlsx',
  shared: boolean | 'ask',
): Promise<{ bytes: Uint8Array; name: string } | null> {
  let b = book;
  // Asked, a view that cannot be read leaves the book as it is stored.
  const view = shared === true ? await cahiers.collaboration(id) : shared === 'ask' ? await cahiers.collaboration(id).catch(() => null) : null;
  const acts = view && (shared === true || view.enabled) ? view : null;
  if (acts) {
    if (review_count(acts) > 0) return null;
    if (acts.projected) b = { ...b, fiches: acts.projected.fiches, reserves: acts.projected.reserves };
  }
  const lines = book_lines(b, project.name, part);
  const journal = journal_part(part);
  if (acts && kind === 'pdf' && journal) lines.push(...journal_lines(b, acts, journal));
  const footer = output_footer(b, project.name, project.details?.country);
  const name = export_file_name(b, part_suffix(b, part), kind);
  const bytes = kind === 'pdf' ? await pdf_bytes(lines, footer, undefined, book_title(b)) : xlsx_bytes(lines, footer);
  return { bytes, name };
}

/** Builds and saves the whole book; answers the saved path, or null when the save dialog was cancelled. */
export async function save_whole_book(
  id: string,
  book: CahierVt,
  project: { name: string; details?: Record<string, string> },
  kind: 'pdf' | 'xlsx',
): Promise<string | null> {
  const file = await book_file(id, book, project, 'all', kind, 'ask');
  if (!file) throw new Error(REVIEW_PENDING);
  return (kind === 'pdf' ? cahiers.save_pdf : cahiers.save_excel)(id, Array.from(file.bytes), file.name);
}

/** One export at a time across the buttons that share this state. */
export function trace_runner() {
  const [running, setRunning] = createSignal<string | null>(null);
  const [message, setMessage] = createSignal<{ text: string; failed: boolean } | null>(null);
  const run = async (key: string, work: () => Promise<string | null>) => {
    if (running()) return;
    setRunning(key);
    setMessage(null);
    try {
      const path = await work();
      setMessage({ text: path ? `Enregistré : ${path}` : 'Export annulé.', failed: false });
    } catch (failure) {
      setMessage({ text: message_of(failure), failed: true });
    } finally {
      setRunning(null);
    }
  };
  return { running, message, run };
}

/** What the last export gave: the saved path, a cancelled dialog, or the failure's message. */
export function TraceMessage(props: { runner: ReturnType<typeof trace_runner> }) {
  return (
    <Show when={props.runner.message()}>
      {(m) => (
        <p role={m().failed ? 'alert' : 'status'} class={m().failed ? 'field-error' : 'field-hint'}>
          {m().text}
        </p>
      )}
    </Show>
  );
}

/** The PDF and Excel buttons of one book. */
export function TraceButtons(props: {
  id: string;
  book: CahierVt;
  project: { name: string; details?: Record<string, string> };
  runner: ReturnType<typeof trace_runner>;
  label: string;
}) {
  const button = (kind: 'pdf' | 'xlsx', text: string) => {
    const key = `${props.id}:${kind}`;
    return (
      <button
        type="button"
        class="button secondary"
        disabled={!!props.runner.running() && props.runner.running() !== key}
        aria-busy={props.runner.running() === key}
        aria-label={`${text} · ${props.label}`}
        onClick={() => void props.runner.run(key, () => save_whole_book(props.id, props.book, props.project, kind))}
      >
        {props.runner.running() === key ? '…' : text}
      </button>
    );
  };
  return (
    <span class="button-row">
      {button('pdf', 'PDF')}
      {button('xlsx', 'Excel')}
    </span>
  );
}

/** The "Conserver une trace" block of one book's trash or purge dialog. */
export function BookTrace(props: { id: string; book: CahierVt; project: { name: string; details?: Record<string, string> } }) {
  const runner = trace_runner();
  return (
    <section class="fieldset" aria-label="Conserver une trace">
      <p class="field-label">Conserver une trace</p>
      <p class="field-hint">PDF ou Excel du cahier complet, avant qu’il ne disparaisse.</p>
      <TraceButtons id={props.id} book={props.book} project={props.project} runner={runner} label={book_title(props.book)} />
      <TraceMessage runner={runner} />
    </section>
  );
}
