// The export of a book, whole or by part, as PDF or Excel. A shared book exports as its acts make it, and
// not while a statement awaits review.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { toast_failure } from '../ui/toast';
import { cahiers } from '../api/cahier_vt';
import type { Project } from '../api/projects';
import { export_file_name, type CahierVt } from './model';
import { part_labels, part_suffix, type Part } from './outputs';
import { REVIEW_PENDING, book_file } from './book_trace';
import { fiche_code } from './layout';
import { s } from './all_conform';
import { PrintButton } from '../pdf/print_action';

export function ExportDialog(props: { id: string; book: CahierVt; project: Project; shared: boolean; saveFirst: () => Promise<boolean>; onClose: () => void }) {
  const [part, setPart] = createSignal('all');
  const [done, setDone] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const chosen = (): Part => (part().startsWith('fiche:') ? { fiche: part().slice(6) } : (part() as Part));
  /** The chosen part as a file; null while a statement awaits review. */
  const build = async (kind: 'pdf' | 'xlsx') => {
    const file = await book_file(props.id, props.book, props.project, chosen(), kind, props.shared);
    if (!file) setDone(REVIEW_PENDING);
    return file;
  };
  const run = async (kind: 'pdf' | 'xlsx') => {
    if (!(await props.saveFirst())) return;
    setBusy(true);
    setDone('');
    try {
      const file = await build(kind);
      if (!file) return;
      const path = await (kind === 'pdf' ? cahiers.save_pdf : cahiers.save_excel)(props.id, Array.from(file.bytes), file.name);
      setDone(path ? `Enregistré : ${path}` : 'Export annulé.');
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  // The shared print: the same PDF, through the print pipeline.
  const printBytes = async () => {
    if (!(await props.saveFirst())) return null;
    setDone('');
    return (await build('pdf'))?.bytes ?? null;
  };
  const n = () => props.book.fiches.length;
  const r = () => props.book.reserves.length;
  return (
    <Modal title="Exporter le cahier" onClose={props.onClose} busy={busy()}>
      <p class="dialog-text">Cahier complet · {n()} fiche{s(n())} · {r()} réserve{s(r())}</p>
      <div class="field">
        <label class="field-label" for="vt-export-part">Partie à exporter</label>
        <select id="vt-export-part" class="input select" value={part()} onChange={(e) => setPart(e.currentTarget.value)}>
          <For each={part_labels(props.book)}>{([key, label]) => <option value={key}>{label}</option>}</For>
          <For each={props.book.fiches}>{(f) => <option value={`fiche:${f.id}`}>Fiche {fiche_code(props.book, f)} · {f.identification}</option>}</For>
        </select>
      </div>
      <div class="button-row">
        <button type="button" class="button primary" disabled={busy()} onClick={() => void run('pdf')}>PDF</button>
        <button type="button" class="button secondary" disabled={busy()} onClick={() => void run('xlsx')}>Excel</button>
        <PrintButton make={printBytes} fileName={() => export_file_name(props.book, part_suffix(props.book, chosen()), 'pdf')} disabled={busy()} />
      </div>
      <Show when={done()}>
        <p role="status" class="field-hint">{done()}</p>
      </Show>
    </Modal>
  );
}
