// "Documents de référence depuis le schéma": the folder's PDF chosen, its E00 page pointed among the first pages,
// that page and the footers of the others read by the documentary server, then the documents retained ticked,
// checked and added to piece 1. A failed reading is said on this step and leaves the book as it was.
import { For, Index, Show, createSignal, onCleanup } from 'solid-js';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { message_of } from '../bridge';
import { cahiers } from '../api/cahier_vt';
import { new_item_id, type CahierVt } from './model';
import { DIAGRAM_TEXTS, FIRST_PAGES, footer_date, proposals, reading_failed, type Proposal } from './diagram_references';
import { footers_picture, open_diagram, page_picture, thumbnails } from './diagram_pages';
import { s } from './all_conform';

type Reference = CahierVt['references'][number];

export function create_diagram_reading(props: { projectId: string; book: () => CahierVt; onAdd: (rows: Reference[]) => void }) {
  const [fileName, setFileName] = createSignal('');
  const [pages, setPages] = createSignal<string[]>([]);
  const [chosen, setChosen] = createSignal(0);
  const [progress, setProgress] = createSignal('');
  const [error, setError] = createSignal('');
  const [found, setFound] = createSignal<{ proposals: Proposal[]; dropped: number } | null>(null);
  let doc: PDFDocumentProxy | null = null;
  const release = () => {
    void doc?.destroy();
    doc = null;
  };
  onCleanup(release);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    release();
    setError('');
    setPages([]);
    setChosen(0);
    setFound(null);
    setFileName(file.name);
    if (!/\.pdf$/i.test(file.name) && file.type !== 'application/pdf') return setError('Choisissez le PDF du dossier de schémas.');
    try {
      setProgress('Ouverture du dossier…');
      doc = await open_diagram(new Uint8Array(await file.arrayBuffer()));
      setPages(await thumbnails(doc, FIRST_PAGES));
    } catch (failure) {
      release();
      setError(`Ce PDF ne peut pas être lu : ${message_of(failure)}`);
    } finally {
      setProgress('');
    }
  };

  const read = async () => {
    const n = chosen();
    if (!doc || !n) return;
    setError('');
    try {
      setProgress(`Lecture de la page ${n} (E00)…`);
      const e00 = await page_picture(doc, n);
      const bordereau = await cahiers.ocr(props.projectId, 'bordereau', { name: `${fileName()} p${n}.jpg`, mime: 'image/jpeg', bytes: Array.from(e00) });
      const others = pages().map((_, i) => i + 1).filter((p) => p !== n);
      let footers: unknown = null;
      if (others.length > 0) {
        setProgress('Lecture des pieds de page des bordereaux…');
        const feet = await footers_picture(doc, others);
        footers = await cahiers.ocr(props.projectId, 'footers', { name: `${fileName()} pieds de page.jpg`, mime: 'image/jpeg', bytes: Array.from(feet) });
      }
      setFound(proposals(props.book(), bordereau, footers));
    } catch (failure) {
      setError(reading_failed(message_of(failure)));
    } finally {
      setProgress('');
    }
  };

  const edit = (i: number, change: Partial<Proposal>) => {
    setError('');
    setFound((f) => (f ? { ...f, proposals: f.proposals.map((p, j) => (j === i ? { ...p, ...change } : p)) } : f));
  };
  const ticked = () => (found()?.proposals ?? []).filter((p) => p.ticked);
  const add = () => {
    const rows = ticked();
    const wrong = rows.find((p) => p.editionDate.trim() && !footer_date(p.editionDate));
    if (wrong) return setError(`Date à corriger (AAAA-MM-JJ ou JJ/MM/AAAA) : ${wrong.document}`);
    if (rows.some((p) => !p.document.trim())) return setError('Chaque document coché doit garder un intitulé.');
    props.onAdd(
      rows.map((p) => ({ id: new_item_id(), document: p.document.trim(), editionDate: footer_date(p.editionDate), index: p.index.trim(), rectificatif: '' })),
    );
  };
  return { fileName, pages, chosen, setChosen, progress, error, found, setFound, choose, read, edit, ticked, add };
}

type Reading = ReturnType<typeof create_diagram_reading>;

function PagePicker(props: { r: Reading }) {
  const r = props.r;
  return (
    <>
      <label class="drop-zone">
        <span>Dossier de schémas (PDF)</span>
        <input type="file" accept=".pdf,application/pdf" aria-label="Dossier de schémas (PDF)" onChange={(e) => void r.choose(e.currentTarget.files?.[0])} />
      </label>
      <Show when={r.pages().length > 0}>
        <p class="dialog-text">{DIAGRAM_TEXTS.pickPage}</p>
        <div class="choice-grid" role="radiogroup" aria-label="Page E00">
          <For each={r.pages()}>
            {(src, i) => (
              <label class="choice-card">
                <span>
                  <input type="radio" name="vt-e00-page" checked={r.chosen() === i() + 1} onChange={() => r.setChosen(i() + 1)} /> Page {i() + 1}
                </span>
                <img src={src} alt={`Page ${i() + 1} du dossier`} style={{ 'max-width': '100%', height: 'auto' }} />
              </label>
            )}
          </For>
        </div>
      </Show>
    </>
  );
}

function Proposals(props: { r: Reading }) {
  const r = props.r;
  const list = () => r.found()?.proposals ?? [];
  const dropped = () => r.found()?.dropped ?? 0;
  return (
    <>
      <p class="field-hint">{DIAGRAM_TEXTS.footerDates}</p>
      <p class="field-hint">{DIAGRAM_TEXTS.folderRule}</p>
      <Show when={dropped() > 0}>
        <p class="field-hint" data-testid="vt-diagram-dropped">{dropped()} ligne{s(dropped())} écartée{s(dropped())}.</p>
      </Show>
      <Show when={list().length > 0} fallback={<p class="empty-state">Aucun dossier retenu sur cette page.</p>}>
        <table class="table" aria-label="Documents proposés" style={{ 'table-layout': 'fixed', width: '100%' }}>
          <thead>
            <tr>
              <th scope="col" style={{ width: '13%' }}>Ajouter</th>
              <th scope="col" style={{ width: '46%' }}>Documents</th>
              <th scope="col" style={{ width: '25%' }}>Date d’édition</th>
              <th scope="col" style={{ width: '16%' }}>Indice de modification</th>
            </tr>
          </thead>
          <tbody>
            <Index each={list()}>
              {(p, i) => (
                <tr>
                  <td>
                    <input type="checkbox" aria-label={`Ajouter ${p().key}`} checked={p().ticked} onChange={(e) => r.edit(i, { ticked: e.currentTarget.checked })} />
                    <Show when={p().present}><span class="field-hint"> déjà dans la pièce 1</span></Show>
                  </td>
                  <td><input class="input" aria-label={`Document ${p().key}`} maxLength={300} value={p().document} onInput={(e) => r.edit(i, { document: e.currentTarget.value })} /></td>
                  <td><input class="input" aria-label={`Date d’édition ${p().key}`} placeholder="AAAA-MM-JJ" maxLength={10} value={p().editionDate} onInput={(e) => r.edit(i, { editionDate: e.currentTarget.value })} /></td>
                  <td><input class="input" aria-label={`Indice ${p().key}`} maxLength={20} value={p().index} onInput={(e) => r.edit(i, { index: e.currentTarget.value })} /></td>
                </tr>
              )}
            </Index>
          </tbody>
        </table>
      </Show>
    </>
  );
}

export function DiagramReferences(props: { projectId: string; book: CahierVt; onAdd: (rows: Reference[]) => void; onClose: () => void }) {
  const r = create_diagram_reading({ projectId: props.projectId, book: () => props.book, onAdd: props.onAdd });
  const busy = () => !!r.progress();
  const n = () => r.ticked().length;
  return (
    <Modal title={DIAGRAM_TEXTS.button} onClose={props.onClose} busy={busy()} wide>
      <div class="form-stack vt-form">
        <Show when={r.found()} fallback={<PagePicker r={r} />}>
          <Proposals r={r} />
        </Show>
        <Show when={r.progress()}><p class="field-hint" role="status">{r.progress()}</p></Show>
        <FieldError message={r.error()} testid="vt-diagram-error" />
        <Show when={!r.found()}>
          <p class="field-hint">{DIAGRAM_TEXTS.noDigital}</p>
        </Show>
        <Show
          when={r.found()}
          fallback={
            <DialogActions onCancel={props.onClose} disabled={!r.chosen()} busy={busy()} onConfirm={() => void r.read()}>
              {r.chosen() ? `Lire la page ${r.chosen()}` : 'Lire la page E00'}
            </DialogActions>
          }
        >
          <div class="button-row">
            <button type="button" class="button secondary" onClick={() => r.setFound(null)}>Changer de page</button>
          </div>
          <DialogActions onCancel={props.onClose} disabled={n() === 0} onConfirm={r.add}>
            Ajouter {n()} document{s(n())}
          </DialogActions>
        </Show>
      </div>
    </Modal>
  );
}

/** Piece 1's way in: the reading of a diagram folder, or the rows typed or pasted below. */
export function FromDiagram(props: { projectId: string; book: CahierVt; onChange: (b: CahierVt) => void }) {
  const [open, setOpen] = createSignal(false);
  return (
    <section class="stack" aria-label={DIAGRAM_TEXTS.button}>
      <div class="button-row">
        <button type="button" class="button secondary" onClick={() => setOpen(true)}>{DIAGRAM_TEXTS.button}</button>
      </div>
      <p class="field-hint">{DIAGRAM_TEXTS.noDigital}</p>
      <Show when={open()}>
        <DiagramReferences
          projectId={props.projectId}
          book={props.book}
          onClose={() => setOpen(false)}
          onAdd={(rows) => {
            props.onChange({ ...props.book, references: [...props.book.references, ...rows] });
            setOpen(false);
          }}
        />
      </Show>
    </section>
  );
}
