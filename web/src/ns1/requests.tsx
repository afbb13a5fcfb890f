// NS1 material requests: the open request saved 700 ms after each change (one save at a time), its lines,
// its PDF preview and exports; the saved requests and the archived PDFs.
import { For, Index, Show, createSignal, onCleanup, onMount, type Accessor } from 'solid-js';
import { ns1_api, type ArchivedExport } from '../api/ns1';
import { message_of } from '../bridge';
import { confirm } from '../ui/confirm';
import { Modal } from '../ui/modal';
import { format_date_time } from '../ui/format';
import { PdfViewer, type PdfFile } from '../pdf/pdf_viewer';
import type { Ns1State } from './context';
import {
  MAX_QUANTITY, PDF_COLUMNS, QUANTITY_MESSAGE, USAGE_LABELS, clamp_quantity, copy_of, read_quantity,
  type MaterialRequest, type UsageContext,
} from './model';
import { FieldError, ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import type { UnreadableRow } from '../api/types/unreadable';
import { HeldBack } from '../ui/held_back';
import {
  create_request_editor, type RequestEditorState, type RequestEditorProps, type RequestHandle,
} from './request_state';
import { Action, DialogActions } from '../ui/dialog_actions';
export type { RequestHandle } from './request_state';

export function RequestEditor(props: RequestEditorProps) {
  const st = create_request_editor(props);
  const { entry, request } = st;
  return (
    <>
    {entry.view()}
    <Show when={request()}>
      {(r) => (
        <article class="card ns1-request" aria-label="Demande de matériel NS1">
          <RequestFields st={st} r={r} />
          <RequestLines st={st} r={r} />
          <RequestEnd st={st} r={r} />
        </article>
      )}
    </Show>
    </>
  );
}

function RequestFields({ st, r }: { st: RequestEditorState; r: Accessor<MaterialRequest> }) {
  const { saveState, keep_as_new, field, change, projects, listed, companies, quantity, setQuantity } = st;
  return (
    <>
      <div class="card-head">
        <h2 class="card-title">{r().reference || 'Demande sans référence'}</h2>
        <p class="card-note" role="status" data-testid="ns1-save-state">
          {saveState() === 'saving' ? 'Enregistrement…' : saveState() === 'saved' ? 'Enregistré localement' : saveState() === 'failed' ? 'Échec : brouillon conservé à l’écran' : ''}
        </p>
      </div>
      <Show when={saveState() === 'failed'}>
        <button type="button" class="button secondary" onClick={keep_as_new}>
          Conserver mes modifications dans une nouvelle demande
        </button>
      </Show>
      <div class="field-row">
        {field('reference', 'Référence')}
        {field('author', 'Demandeur')}
        {field('post', 'Poste / SEI')}
      </div>
      <details>
        <summary>Chantier et informations complémentaires</summary>
        <div class="form-stack">
          <div class="field-row">
            <div class="field">
              <label class="field-label" for="ns1-req-usage">Contexte d’utilisation</label>
              <select id="ns1-req-usage" class="input select" value={r().usage_context} onChange={(e) => change((x) => ({ ...x, usage_context: e.currentTarget.value as UsageContext }))}>
                <For each={Object.entries(USAGE_LABELS)}>{([k, v]) => <option value={k}>{v}</option>}</For>
              </select>
            </div>
            <div class="field">
              <label class="field-label" for="ns1-req-project-id">Chantier existant</label>
              <select
                id="ns1-req-project-id"
                class="input select"
                value={r().project_id ?? ''}
                onChange={(e) => {
                  const p = projects().find((x) => x.id === e.currentTarget.value);
                  change((x) => ({ ...x, project_id: p?.id ?? null, project: p ? `${p.number} · ${p.name}` : x.project }));
                }}
              >
                <option value="">Sans rattachement</option>
                <For each={projects()}>{(p) => <option value={p.id}>{`${p.number} · ${p.name}`}</option>}</For>
              </select>
              <HeldBack projects={listed()} />
            </div>
            {field('project', 'Chantier / projet')}
          </div>
          <div class="field-row">
            <div class="field">
              <label class="field-label" for="ns1-req-company-id">Entreprise existante</label>
              <select
                id="ns1-req-company-id"
                class="input select"
                value={r().company_id ?? ''}
                onChange={(e) => {
                  const c = companies().find((x) => x.id === e.currentTarget.value);
                  change((x) => ({ ...x, company_id: c?.id ?? null, company: c ? c.name : x.company }));
                }}
              >
                <option value="">Sans rattachement</option>
                <For each={companies()}>{(c) => <option value={c.id}>{c.name}</option>}</For>
              </select>
            </div>
            {field('company', 'Entreprise demandeuse')}
          </div>
          <div class="field">
            <label class="field-label" for="ns1-req-comment">Commentaire</label>
            <textarea id="ns1-req-comment" class="input" rows={2} value={r().comment} onInput={(e) => { const v = e.currentTarget.value; change((x) => ({ ...x, comment: v })); }} />
          </div>
        </div>
      </details>
      <div class="field ns1-add-quantity">
        <label class="field-label" for="ns1-add-quantity">Quantité à ajouter</label>
        <input
          id="ns1-add-quantity"
          class="input"
          type="number"
          min={1}
          max={MAX_QUANTITY}
          step={1}
          value={quantity()}
          onInput={(e) => setQuantity(e.currentTarget.value)}
          onBlur={(e) => {
            const n = Number(e.currentTarget.value);
            if (e.currentTarget.value !== '' && Number.isFinite(n)) setQuantity(String(clamp_quantity(n)));
          }}
        />
      </div>
    </>
  );
}

function RequestLines({ st, r }: { st: RequestEditorState; r: Accessor<MaterialRequest> }) {
  const { props, rows, s, change } = st;
  return (
    <>
      <h3 class="section-title">
        {r().lines.length} {r().lines.length > 1 ? 'lignes sélectionnées' : 'ligne sélectionnée'}
      </h3>
      <Show when={props.replaceLine() !== null}>
        <p class="notice notice-warning" role="status">
          Sélectionnez explicitement dans le catalogue la nouvelle référence de la ligne {props.replaceLine()! + 1}.{' '}
          <button type="button" class="link-button" onClick={() => props.setReplaceLine(null)}>
            Annuler le remplacement
          </button>
        </p>
      </Show>
      <ul class="record-list">
        {/* By index: a line keeps its fields (and the focus) while its quantity or note changes. */}
        <Index each={r().lines}>
          {(l, i) => {
            const row = () => rows()[l().row_id];
            const old = () => !!row() && row()!.version !== s.overview()?.active;
            return (
              <li class="ns1-line" data-testid="ns1-line">
                <p>
                  {row() ? `${row()!.row.cells[1] || row()!.row.cells[0]} · repère ${row()!.row.cells[2]} · code ${row()!.row.cells[4]}` : l().row_id}
                </p>
                <Show when={old()}>
                  <p class="field-warning">
                    Ancienne publication : réexamen requis avant export final.{' '}
                    <button type="button" class="link-button" onClick={() => props.setReplaceLine(i, row()!.row.cells[2])}>
                      Remplacer par une référence actuelle
                    </button>
                  </p>
                </Show>
                <div class="field-row">
                  <div class="field">
                    <label class="field-label" for={`ns1-line-q-${i}`}>Quantité (pièces)</label>
                    <input
                      id={`ns1-line-q-${i}`}
                      class="input"
                      type="number"
                      min={1}
                      max={MAX_QUANTITY}
                      value={l().quantity}
                      onInput={(e) => {
                        // Kept as typed while it reads as a quantity; otherwise said once the field is left.
                        const q = read_quantity(e.currentTarget.value);
                        if (q !== null) change((x) => ({ ...x, lines: x.lines.map((y, j) => (j === i ? { ...y, quantity: q } : y)) }));
                      }}
                      onChange={(e) => {
                        const q = read_quantity(e.currentTarget.value);
                        if (q === null) {
                          s.setAlert(QUANTITY_MESSAGE);
                          e.currentTarget.value = String(l().quantity);
                          return;
                        }
                        change((x) => ({ ...x, lines: x.lines.map((y, j) => (j === i ? { ...y, quantity: q } : y)) }));
                      }}
                    />
                  </div>
                  <div class="field">
                    <label class="field-label" for={`ns1-line-n-${i}`}>Note</label>
                    <input
                      id={`ns1-line-n-${i}`}
                      class="input"
                      value={l().note}
                      onInput={(e) => {
                        const v = e.currentTarget.value;
                        change((x) => ({ ...x, lines: x.lines.map((y, j) => (j === i ? { ...y, note: v } : y)) }));
                      }}
                    />
                  </div>
                  <button type="button" class="button secondary" onClick={() => change((x) => ({ ...x, lines: x.lines.filter((_, j) => j !== i) }))}>
                    {' '}Retirer
                  </button>
                </div>
              </li>
            );
          }}
        </Index>
      </ul>
    </>
  );
}

function RequestEnd({ st, r }: { st: RequestEditorState; r: Accessor<MaterialRequest> }) {
  const { change, close, export_pdf, adding, setAdding, addError, separate, increase, pdf, setPdf } = st;
  return (
    <>
      <details>
        <summary>Colonnes du PDF et orientation</summary>
        <div class="check-grid">
          <For each={PDF_COLUMNS}>
            {(label, i) => (
              <label class="checkbox-row">
                <input
                  type="checkbox"
                  checked={r().columns.includes(i())}
                  onChange={(e) => {
                    const on_ = e.currentTarget.checked;
                    change((x) => ({ ...x, columns: on_ ? [...x.columns, i()].sort((a, b) => a - b) : x.columns.filter((c) => c !== i()) }));
                  }}
                />
                {label}
              </label>
            )}
          </For>
          <label class="checkbox-row">
            <input type="checkbox" checked={r().landscape} onChange={(e) => { const v = e.currentTarget.checked; change((x) => ({ ...x, landscape: v })); }} />
            Paysage
          </label>
        </div>
      </details>
      <div class="button-row">
        <button type="button" class="button primary" onClick={() => void close()}>
          {' '}Enregistrer et fermer
        </button>
        <button type="button" class="button secondary" onClick={() => void export_pdf('preview')}>
          Aperçu PDF
        </button>
        <button type="button" class="button secondary" onClick={() => void export_pdf('draft')}>
          Exporter le brouillon
        </button>
        <button type="button" class="button secondary" onClick={() => void export_pdf('final')}>
          {' '}Export final interne
        </button>
      </div>
      <Show when={adding()}>
        {(a) => (
          <Modal title="Repère déjà présent" onClose={() => setAdding(null)}>
            <div class="form-stack">
              <p class="dialog-text">
                Le repère {a().row.row.cells[2]} figure déjà dans cette édition, sans affectation. Ajouter {a().quantity}{' '}
                {a().quantity > 1 ? 'pièces' : 'pièce'} à sa quantité ?
              </p>
              <FieldError message={addError()} />
              <DialogActions
                onCancel={() => setAdding(null)}
                actions={
                  <>
                    <Action tone="secondary" onClick={separate}>Garder une ligne séparée</Action>
                    <Action onClick={increase}>Augmenter la quantité</Action>
                  </>
                }
              />
            </div>
          </Modal>
        )}
      </Show>
      <Show when={pdf()}>{(f) => <PdfViewer file={f()} closeLabel="Fermer l’aperçu" onClose={() => setPdf(null)} />}</Show>
    </>
  );
}

// The "Supprimer" of a request or of an archived PDF, which a reader does not see.
function RemoveButton(props: { hidden: boolean; label?: string; onClick: () => void }) {
  return (
    <Show when={!props.hidden}>
      <button type="button" class="button secondary" aria-label={props.label} onClick={() => props.onClick()}>
        {' '}Supprimer
      </button>
    </Show>
  );
}

export function RequestsTab(props: { state: Ns1State; handle: RequestHandle }) {
  const s = props.state;
  const [requests, setRequests] = createSignal<MaterialRequest[] | null>(null);
  const [unreadable, setUnreadable] = createSignal<UnreadableRow[]>([]);
  const [exports, setExports] = createSignal<ArchivedExport[]>([]);
  const [pdf, setPdf] = createSignal<PdfFile | null>(null);
  // A first read that failed is told in the list's place, never as "no request"; a later one keeps the list shown.
  const [readFailure, setReadFailure] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      const [r, e] = await Promise.all([ns1_api.requests(), ns1_api.exports()]);
      setRequests(r.items);
      setUnreadable(r.unreadable ?? []);
      setExports(e);
      setReadFailure(null);
    } catch (failure) {
      if (requests()) s.setAlert(message_of(failure));
      else setReadFailure(message_of(failure));
    }
  };
  props.handle.reload_lists = () => void reload();
  onMount(() => void reload());
  onCleanup(() => (props.handle.reload_lists = undefined));

  // A removal the user confirmed, then the lists again; a refusal is said above them.
  const removal = async (title: string, text: string, button: string, run: () => Promise<unknown>) => {
    if (!(await confirm(title, text, button, true))) return;
    try {
      await run();
      await reload();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };
  const remove = (r: MaterialRequest) =>
    removal(
      'Supprimer cette demande ?',
      'Elle sera retirée des demandes enregistrées. Les PDF déjà archivés resteront accessibles.',
      ' Confirmer la suppression',
      () => ns1_api.delete_request(r.id),
    );
  const remove_export = (e: ArchivedExport) =>
    removal(
      'Supprimer ce PDF archivé ?',
      `PDF archivé · Version ${e.revision}. Ce PDF sera supprimé des archives. La demande de matériel est conservée.`,
      ' Supprimer',
      () => ns1_api.delete_export(e.id),
    );
  const download = async (e: ArchivedExport) => {
    try {
      const bytes = await ns1_api.export(e.request, false, e.id);
      setPdf({ key: `archive:${e.id}`, title: 'Aperçu du PDF', subtitle: `PDF archivé · Version ${e.revision}`, load: async () => bytes });
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };
  return (
    <div class="stack">
      <h2 class="section-title">Demandes enregistrées</h2>
      <ReadFailed what="Demandes enregistrées non lues" message={readFailure()} onRetry={() => void reload()} testid="ns1-requests-failed" />
      <UnreadableRows rows={unreadable()} one="demande illisible" many="demandes illisibles" testid="ns1-requests-unreadable" />
      <Show when={requests()} fallback={<Show when={!readFailure()}><p class="card-text" role="status">Chargement des demandes…</p></Show>}>
        <Show when={requests()!.length > 0 || unreadable().length > 0} fallback={<p class="card-text">Aucune demande enregistrée pour le moment.</p>}>
          <ul class="record-list">
            <For each={requests()}>
              {(r) => (
                <li class="card ns1-request-card">
                  <p class="card-title">
                    {r.reference || 'Demande sans référence'}
                    {r.post ? ` · ${r.post}` : ''}
                  </p>
                  <p class="card-text">
                    {r.project || 'Sans chantier'} · {r.lines.length} lignes · version enregistrée {r.revision}
                  </p>
                  <div class="button-row">
                    <button type="button" class="button secondary" onClick={() => props.handle.open?.(r)}>
                      Ouvrir / Modifier
                    </button>
                    <button type="button" class="button secondary" onClick={() => props.handle.open?.(copy_of(r))}>
                      Dupliquer
                    </button>
                    <RemoveButton hidden={s.reader()} onClick={() => void remove(r)} />
                  </div>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
      <h2 class="section-title">PDF archivés</h2>
      <Show when={exports().length > 0} fallback={<p class="card-text">Aucun PDF archivé pour le moment.</p>}>
        <ul class="record-list">
          <For each={exports()}>
            {(e) => (
              <li class="card ns1-export-card">
                <p class="card-title">PDF archivé</p>
                <p class="card-text">
                  Version {e.revision} · {format_date_time(e.created)}
                </p>
                <div class="button-row">
                  <button type="button" class="button secondary" onClick={() => void download(e)}>
                    {' '}Télécharger le PDF archivé
                  </button>
                  <RemoveButton
                    hidden={s.reader()}
                    label={`Supprimer le PDF archivé version ${e.revision}`}
                    onClick={() => void remove_export(e)}
                  />
                </div>
              </li>
            )}
          </For>
        </ul>
      </Show>
      <Show when={pdf()}>{(f) => <PdfViewer file={f()} onClose={() => setPdf(null)} />}</Show>
    </div>
  );
}
