// NS1 material requests: the open request saved 700 ms after each change (one save at a time), its lines,
// its PDF preview and exports; the saved requests and the archived PDFs.
import { For, Show, createEffect, createSignal, on, onCleanup, onMount } from 'solid-js';
import { ns1_api, type ArchivedExport } from '../api/ns1';
import { projects_api } from '../api/projects';
import { companies_api, type Company } from '../api/companies';
import { message_of } from '../bridge';
import { confirm } from '../ui/confirm';
import { Modal } from '../ui/modal';
import { format_date_time } from '../ui/format';
import { PdfViewer, type PdfFile } from '../pdf/pdf_viewer';
import { user } from '../session/session';
import { protected_state } from '../session/protected_entries';
import type { Ns1State } from './context';
import {
  MAX_QUANTITY, PDF_COLUMNS, QUANTITY_MESSAGE, USAGE_LABELS, add_row, append_line, clamp_quantity, copy_of,
  increase_line, new_request, read_quantity, replace_line_row, same_request, type CatalogueRow, type MaterialRequest,
  type UsageContext,
} from './model';
import { FieldError } from '../ui/alerts';

export interface RequestHandle {
  open_new?: () => void;
  open?: (request: MaterialRequest) => void;
  add_row?: (row: CatalogueRow) => void;
  reload_lists?: () => void;
}

const SAVE_DELAY_MS = 700;

export function RequestEditor(props: {
  state: Ns1State;
  handle: RequestHandle;
  onOpenChange: (open: boolean) => void;
  replaceLine: () => number | null;
  setReplaceLine: (n: number | null, marker?: string) => void;
}) {
  const s = props.state;
  const [request, setRequest] = createSignal<MaterialRequest | null>(null);
  const [saved, setSaved] = createSignal<MaterialRequest | null>(null);
  const [saveState, setSaveState] = createSignal<'idle' | 'saving' | 'saved' | 'failed'>('idle');
  const [rows, setRows] = createSignal<Record<string, CatalogueRow>>({});
  const [quantity, setQuantity] = createSignal('1');
  const [adding, setAdding] = createSignal<{ row: CatalogueRow; lineIndex: number; quantity: number } | null>(null);
  const [addError, setAddError] = createSignal<string | null>(null);
  const [pdf, setPdf] = createSignal<PdfFile | null>(null);
  const [projects, setProjects] = createSignal<{ id: string; number: string; name: string; status: string }[]>([]);
  const [companies, setCompanies] = createSignal<Company[]>([]);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running: Promise<void> | null = null;
  let again = false;

  // In central mode the open request is kept on this device until saved (kind "ns1", key "material-request");
  // a copy restored from there opens in the editor and is saved like any change.
  const entry = protected_state<MaterialRequest | null>(null, () => 'ns1', () => 'material-request');
  createEffect(
    on(request, (r) => {
      if (r && r !== entry.value()) entry.set(r);
    }),
  );
  createEffect(
    on(
      entry.value,
      (r) => {
        if (!r || r === request()) return;
        open({ ...structuredClone(r) });
        setSaved(null);
        schedule();
      },
      { defer: true },
    ),
  );

  const author = () => [user()?.firstName, user()?.lastName].filter(Boolean).join(' ');
  const open = (r: MaterialRequest | null) => {
    setRequest(r ? structuredClone(r) : null);
    setSaved(r && r.id ? structuredClone(r) : null);
    setSaveState('idle');
    props.onOpenChange(!!r);
    if (r) void load_rows(r);
  };
  props.handle.open_new = () => {
    if (!request()) open(new_request(author()));
  };
  props.handle.open = (r) => open(r);
  props.handle.add_row = (row) => begin_add(row);

  const load_rows = async (r: MaterialRequest) => {
    const missing = r.lines.map((l) => l.row_id).filter((id) => !rows()[id]);
    if (!missing.length) return;
    try {
      const found = await ns1_api.rows([...new Set(missing)]);
      setRows((m) => ({ ...m, ...Object.fromEntries(found.map((x) => [x.id, x])) }));
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };

  // One save at a time: a save asked during another waits for it, then runs again with the latest content.
  const save_now = async (): Promise<void> => {
    if (running) {
      again = true;
      return running;
    }
    const current = request();
    if (!current || same_request(current, saved())) return;
    setSaveState('saving');
    running = (async () => {
      try {
        const reply = await ns1_api.save_request(current);
        const stored = { ...current, id: reply.id, revision: reply.revision };
        setSaved(structuredClone(stored));
        setRequest((r) => (r ? { ...r, id: reply.id, revision: reply.revision } : r));
        setSaveState('saved');
        props.handle.reload_lists?.();
      } catch (failure) {
        setSaveState('failed');
        s.setAlert(message_of(failure));
      }
    })();
    await running;
    running = null;
    if (again) {
      again = false;
      await save_now();
    }
  };
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(() => void save_now(), SAVE_DELAY_MS);
  };
  const change = (f: (r: MaterialRequest) => MaterialRequest) => {
    setRequest((r) => (r ? f(r) : r));
    schedule();
  };

  const unsaved = () => !!request() && !same_request(request(), saved()) && (request()!.lines.length > 0 || !!saved());
  const onBeforeUnload = (e: BeforeUnloadEvent) => {
    if (unsaved()) {
      e.preventDefault();
      e.returnValue = '';
    }
  };
  onMount(async () => {
    window.addEventListener('beforeunload', onBeforeUnload);
    try {
      const [ps, cs] = await Promise.all([projects_api.list_projects(), companies_api.list_companies()]);
      setProjects(ps.filter((p) => p.status === 'preparation' || p.status === 'active') as never);
      setCompanies(cs.filter((c) => !c.deletedAt));
    } catch {
      // The request works without them: the fields stay free text.
    }
  });
  onCleanup(() => {
    window.removeEventListener('beforeunload', onBeforeUnload);
    clearTimeout(timer);
  });

  const begin_add = (row: CatalogueRow) => {
    setAddError(null);
    if (!request()) open(new_request(author()));
    const q = read_quantity(quantity());
    if (q === null) {
      s.setAlert(QUANTITY_MESSAGE);
      return;
    }
    setRows((m) => ({ ...m, [row.id]: row }));
    const replacing = props.replaceLine();
    if (replacing !== null) {
      change((r) => replace_line_row(r, replacing, row.id));
      props.setReplaceLine(null);
      return;
    }
    const outcome = add_row(request()!, row.id, q);
    if (outcome.kind === 'refused') s.setAlert(outcome.message);
    else if (outcome.kind === 'ask') setAdding({ row, lineIndex: outcome.lineIndex, quantity: q });
    else change(() => outcome.request);
  };

  const increase = () => {
    const a = adding();
    if (!a) return;
    const next = increase_line(request()!, a.lineIndex, a.quantity);
    if (typeof next === 'string') {
      setAddError(next);
      return;
    }
    setAdding(null);
    change(() => next);
  };
  const separate = () => {
    const a = adding();
    if (!a) return;
    setAdding(null);
    change((r) => append_line(r, a.row.id, a.quantity));
  };

  const export_pdf = async (mode: 'preview' | 'draft' | 'final') => {
    clearTimeout(timer);
    await save_now();
    const r = request();
    if (!r || !r.id) return;
    try {
      const bytes = mode === 'preview' ? await ns1_api.preview(r) : await ns1_api.export(r.id, mode === 'draft', null);
      setPdf({ key: `${r.id}:${r.revision}:${mode}`, title: 'Aperçu du PDF', subtitle: r.reference, load: async () => bytes });
      if (mode !== 'preview') props.handle.reload_lists?.();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };

  const close = async () => {
    clearTimeout(timer);
    await save_now();
    if (saveState() === 'failed') return;
    open(null);
  };
  const keep_as_new = () => {
    const r = request();
    if (!r) return;
    setSaved(null);
    setRequest(copy_of(r));
    schedule();
  };

  createEffect(on(() => request()?.lines.length, () => request() && void load_rows(request()!)));

  const field = (key: keyof MaterialRequest, label: string, max = 200) => (
    <div class="field">
      <label class="field-label" for={`ns1-req-${key}`}>{label}</label>
      <input
        id={`ns1-req-${key}`}
        class="input"
        maxLength={max}
        value={String(request()?.[key] ?? '')}
        onInput={(e) => {
          const v = e.currentTarget.value;
          change((r) => ({ ...r, [key]: v }));
        }}
      />
    </div>
  );

  return (
    <>
    {entry.view()}
    <Show when={request()}>
      {(r) => (
        <article class="card ns1-request" aria-label="Demande de matériel NS1">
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
            <For each={r().lines}>
              {(l, i) => {
                const row = () => rows()[l.row_id];
                const old = () => !!row() && row()!.version !== s.overview()?.active;
                return (
                  <li class="ns1-line" data-testid="ns1-line">
                    <p>
                      {row() ? `${row()!.row.cells[1] || row()!.row.cells[0]} · repère ${row()!.row.cells[2]} · code ${row()!.row.cells[4]}` : l.row_id}
                    </p>
                    <Show when={old()}>
                      <p class="field-warning">
                        Ancienne publication : réexamen requis avant export final.{' '}
                        <button type="button" class="link-button" onClick={() => props.setReplaceLine(i(), row()!.row.cells[2])}>
                          Remplacer par une référence actuelle
                        </button>
                      </p>
                    </Show>
                    <div class="field-row">
                      <div class="field">
                        <label class="field-label" for={`ns1-line-q-${i()}`}>Quantité (pièces)</label>
                        <input
                          id={`ns1-line-q-${i()}`}
                          class="input"
                          type="number"
                          min={1}
                          max={MAX_QUANTITY}
                          value={l.quantity}
                          onChange={(e) => {
                            const q = read_quantity(e.currentTarget.value);
                            if (q === null) {
                              s.setAlert(QUANTITY_MESSAGE);
                              e.currentTarget.value = String(l.quantity);
                              return;
                            }
                            change((x) => ({ ...x, lines: x.lines.map((y, j) => (j === i() ? { ...y, quantity: q } : y)) }));
                          }}
                        />
                      </div>
                      <div class="field">
                        <label class="field-label" for={`ns1-line-n-${i()}`}>Note</label>
                        <input
                          id={`ns1-line-n-${i()}`}
                          class="input"
                          value={l.note}
                          onInput={(e) => {
                            const v = e.currentTarget.value;
                            change((x) => ({ ...x, lines: x.lines.map((y, j) => (j === i() ? { ...y, note: v } : y)) }));
                          }}
                        />
                      </div>
                      <button type="button" class="button secondary" onClick={() => change((x) => ({ ...x, lines: x.lines.filter((_, j) => j !== i()) }))}>
                        {' '}Retirer
                      </button>
                    </div>
                  </li>
                );
              }}
            </For>
          </ul>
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
                  <div class="dialog-actions">
                    <button type="button" class="button secondary" onClick={() => setAdding(null)}>
                      Annuler
                    </button>
                    <button type="button" class="button secondary" onClick={separate}>
                      Garder une ligne séparée
                    </button>
                    <button type="button" class="button primary" onClick={increase}>
                      Augmenter la quantité
                    </button>
                  </div>
                </div>
              </Modal>
            )}
          </Show>
          <Show when={pdf()}>{(f) => <PdfViewer file={f()} onClose={() => setPdf(null)} />}</Show>
        </article>
      )}
    </Show>
    </>
  );
}

export function RequestsTab(props: { state: Ns1State; handle: RequestHandle }) {
  const s = props.state;
  const [requests, setRequests] = createSignal<MaterialRequest[] | null>(null);
  const [exports, setExports] = createSignal<ArchivedExport[]>([]);
  const [pdf, setPdf] = createSignal<PdfFile | null>(null);
  const reload = async () => {
    try {
      const [r, e] = await Promise.all([ns1_api.requests(), ns1_api.exports()]);
      setRequests(r);
      setExports(e);
    } catch (failure) {
      setRequests((r) => r ?? []);
      s.setAlert(message_of(failure));
    }
  };
  props.handle.reload_lists = () => void reload();
  onMount(() => void reload());
  onCleanup(() => (props.handle.reload_lists = undefined));

  const remove = async (r: MaterialRequest) => {
    const ok = await confirm(
      'Supprimer cette demande ?',
      'Elle sera retirée des demandes enregistrées. Les PDF déjà archivés resteront accessibles.',
      ' Confirmer la suppression',
      true,
    );
    if (!ok) return;
    try {
      await ns1_api.delete_request(r.id);
      await reload();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };
  const remove_export = async (e: ArchivedExport) => {
    const ok = await confirm(
      'Supprimer ce PDF archivé ?',
      `PDF archivé · Version ${e.revision}. Ce PDF sera supprimé des archives. La demande de matériel est conservée.`,
      ' Supprimer',
      true,
    );
    if (!ok) return;
    try {
      await ns1_api.delete_export(e.id);
      await reload();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };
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
      <Show when={requests()} fallback={<p class="card-text" role="status">Chargement des demandes…</p>}>
        <Show when={requests()!.length > 0} fallback={<p class="card-text">Aucune demande enregistrée pour le moment.</p>}>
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
                    <Show when={!s.reader()}>
                      <button type="button" class="button secondary" onClick={() => void remove(r)}>
                        {' '}Supprimer
                      </button>
                    </Show>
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
                  <Show when={!s.reader()}>
                    <button type="button" class="button secondary" aria-label={`Supprimer le PDF archivé version ${e.revision}`} onClick={() => void remove_export(e)}>
                      {' '}Supprimer
                    </button>
                  </Show>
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
