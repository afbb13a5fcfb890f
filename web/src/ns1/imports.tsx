// Imports of NS1 catalogue editions (administrators of the library): a catalogue edition PDF of the
// reference library analysed in the page, imported as a draft, reviewed line by line against its source
// page, and published; older publications can be made active again.
import { For, Show, createMemo, createSignal, onCleanup } from 'solid-js';
import { ns1_api, VERSION_STATUS_LABELS, type CatalogueVersion } from '../api/ns1';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { confirm } from '../ui/confirm';
import { format_date_time } from '../ui/format';
import type { Ns1State } from './context';
import { CANCELLED, NO_SCOPE, extract_catalogue, policy_of } from './extraction';
import { Cancelled, read_pdf_pages, sha256_hex } from './pdf_pages';
import type { LibraryDocument, LibraryEdition, LibraryFile } from './symbol_index';
import {
  COLUMNS, KIND_LABELS, MARKS, STATE_LABELS, type CatalogueRow, type CellState, type Extraction, type Kind, type Mark,
  type Ns1Line,
} from './model';
import { SourceView } from './source_view';
import { ManualEntry } from './manual_entry';
import { FieldError, Notice } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';

const is_ig33302 = (number: string) => /^IG33302$/i.test(number.replace(/\s+/g, ''));

interface SourceFile {
  document: LibraryDocument;
  edition: LibraryEdition;
  file: LibraryFile;
}

const file_name = (f: LibraryFile) => String(f.original_name ?? f.originalName ?? f.id);

export function ImportsTab(props: { state: Ns1State }) {
  const s = props.state;
  const [chosen, setChosen] = createSignal('');
  const [organisation, setOrganisation] = createSignal('');
  const [provenance, setProvenance] = createSignal('');
  const [progress, setProgress] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [reviewing, setReviewing] = createSignal<CatalogueVersion | null>(null);
  let abort: AbortController | null = null;
  const tokens = new Map<string, string>();
  onCleanup(() => abort?.abort());

  const sources = createMemo<SourceFile[]>(() =>
    (s.library()?.documents ?? [])
      .filter((d) => is_ig33302(d.number ?? ''))
      .flatMap((d) => (d.editions ?? []).flatMap((e) => (e.files ?? []).map((file) => ({ document: d, edition: e, file })))),
  );
  const imported = (f: SourceFile) => (s.overview()?.versions ?? []).some((v) => v.file === f.file.id);

  const analyse = async () => {
    const src = sources().find((x) => `${x.edition.id}:${x.file.id}` === chosen());
    if (!src) return;
    setError(null);
    abort = new AbortController();
    try {
      setProgress('Lecture locale du PDF…');
      const bytes = await references_api.read_reference_pdf(src.file.id);
      if ((await sha256_hex(bytes)) !== src.file.sha256) {
        setError('Empreinte PDF incohérente');
        return;
      }
      const pages = await read_pdf_pages(bytes, {
        segments: true,
        signal: abort.signal,
        progress: (p, n) => setProgress(`Analyse locale : page ${p}/${n}`),
      });
      const extraction = extract_catalogue(pages);
      const policy = policy_of(extraction.notes, organisation(), provenance());
      if (!policy) {
        setError(NO_SCOPE);
        return;
      }
      const key = `${src.edition.id}:${src.file.id}`;
      const token = tokens.get(key) ?? crypto.randomUUID();
      tokens.set(key, token);
      const reply = await ns1_api.import({ token, edition: src.edition.id, file: src.file.id, sha: src.file.sha256, extraction, policy });
      tokens.delete(key);
      await s.reload();
      const version = s.overview()?.versions.find((v) => v.id === reply.id);
      if (version) setReviewing(version);
    } catch (failure) {
      setError(failure instanceof Cancelled ? CANCELLED : message_of(failure));
    } finally {
      setProgress(null);
      abort = null;
    }
  };

  const remove = async (v: CatalogueVersion) => {
    const ok = await confirm(
      `Supprimer l’import ${v.extractionRevision} ?`,
      'Le contrôle de cet import sera supprimé. Le PDF source reste dans Référentiels.',
      'Supprimer l’import',
      true,
    );
    if (!ok) return;
    try {
      await ns1_api.delete_version(v.id);
      await s.reload();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };
  const rollback = async (v: CatalogueVersion) => {
    try {
      await ns1_api.rollback(v.id);
      await s.reload();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };

  return (
    <div class="stack">
      {/* Keyed: a new draft (a manual re-entry) opens a review of its own. */}
      <Show when={reviewing()} keyed>
        {(v) => (
          <Review
            state={s}
            version={v}
            onClose={() => setReviewing(null)}
            onRepaired={async (id) => {
              await s.reload();
              setReviewing(s.overview()?.versions.find((x) => x.id === id) ?? null);
            }}
          />
        )}
      </Show>
      <Show when={!reviewing()}>
        <article class="card">
          <h2 class="card-title">Import local depuis Référentiels</h2>
          <For each={sources().filter((f) => !imported(f))}>
            {(f) => <p class="card-text">Édition / copie {f.edition.label} disponible pour analyse. La publication actuelle reste active.</p>}
          </For>
          <p class="card-note">L’édition publiée reste active pendant l’analyse et le contrôle. La qualification exige l’habilitation documentaire.</p>
          <details>
            <summary>Périmètre documentaire à saisir si la copie est scannée</summary>
            <p class="field-hint">Reprendre exactement les mentions de la copie.</p>
            <div class="field-row">
              <div class="field">
                <label class="field-label" for="ns1-org">Organisation autorisée</label>
                <input id="ns1-org" class="input" value={organisation()} onInput={(e) => setOrganisation(e.currentTarget.value)} />
              </div>
              <div class="field">
                <label class="field-label" for="ns1-prov">Provenance de ces mentions</label>
                <input id="ns1-prov" class="input" value={provenance()} onInput={(e) => setProvenance(e.currentTarget.value)} />
              </div>
            </div>
          </details>
          <div class="field">
            <label class="field-label" for="ns1-source">Édition source</label>
            <select id="ns1-source" class="input select" value={chosen()} onChange={(e) => setChosen(e.currentTarget.value)}>
              <option value="">Choisissez une édition</option>
              <For each={sources()}>
                {(f) => (
                  <option value={`${f.edition.id}:${f.file.id}`}>
                    {`${f.document.number} · ${f.edition.label} · ${file_name(f.file)} · ${f.file.sha256.slice(0, 8)}`}
                  </option>
                )}
              </For>
            </select>
          </div>
          <FieldError message={error()} />
          <Notice message={progress()} />
          <div class="button-row">
            <button type="button" class="button primary" disabled={!chosen() || !!progress()} onClick={() => void analyse()}>
              Analyser le PDF
            </button>
            <Show when={progress()}>
              <button type="button" class="button secondary" onClick={() => abort?.abort()}>
                Annuler
              </button>
            </Show>
          </div>
        </article>
        <h2 class="section-title">Versions</h2>
        <UnreadableRows rows={s.overview()?.unreadable} one="version illisible" many="versions illisibles" testid="ns1-versions-unreadable" />
        <ul class="record-list">
          <For each={s.overview()?.versions ?? []}>
            {(v) => (
              <li class="card ns1-version">
                <p class="card-title">
                  {`${v.source?.number ?? ''} · ${v.source?.edition ?? ''} · extraction ${v.extractionRevision}`}
                </p>
                <p class="card-text">
                  {VERSION_STATUS_LABELS[v.status] ?? v.status} · {format_date_time(v.created)}
                  {v.id === s.overview()?.active ? ' · active' : ''}
                </p>
                <div class="button-row">
                  <button type="button" class="button secondary" onClick={() => setReviewing(v)}>
                    Contrôler / comparer
                  </button>
                  <Show when={v.status === 'draft' || v.status === 'cancelled'}>
                    <button type="button" class="button secondary" onClick={() => void remove(v)}>
                      Supprimer l’import
                    </button>
                  </Show>
                  <Show when={v.status === 'published' && v.id !== s.overview()?.active}>
                    <button type="button" class="button secondary" onClick={() => void rollback(v)}>
                      Réactiver cette publication
                    </button>
                  </Show>
                </div>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </div>
  );
}

/** The next line to qualify after `from` (not qualified, or incomplete), else the first such line. */
export function next_to_qualify(rows: Ns1Line[], from: number): number {
  const open = (r: Ns1Line) => !r.qualified || r.kind === 'incomplete';
  for (let i = from + 1; i < rows.length; ++i) if (open(rows[i])) return i;
  const first = rows.findIndex(open);
  return first < 0 ? from : first;
}

export interface ReviewProps { state: Ns1State; version: CatalogueVersion; onClose: () => void; onRepaired?: (id: string) => void }

export function create_review(props: ReviewProps) {
  const s = props.state;
  const [extraction, setExtraction] = createSignal<Extraction | null>(null);
  const [revision, setRevision] = createSignal(0);
  const [active, setActive] = createSignal<Extraction | null>(null);
  const [current, setCurrent] = createSignal(0);
  const [dirty, setDirty] = createSignal(false);
  const [message, setMessage] = createSignal<string | null>(null);
  const [failure, setFailure] = createSignal<{ text: string; target: number | null } | null>(null);
  const [reviewed, setReviewed] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [activeRows, setActiveRows] = createSignal<CatalogueRow[]>([]);

  void (async () => {
    try {
      const v = await ns1_api.version(props.version.id);
      setExtraction(v.extraction);
      setRevision(v.revision);
      const act = s.overview()?.active;
      if (act && act !== props.version.id) {
        setActive((await ns1_api.version(act)).extraction);
        setActiveRows(s.rows());
      }
    } catch (f) {
      setFailure({ text: message_of(f), target: null });
    }
  })();

  const draft = () => props.version.status === 'draft';
  const editable = () => draft() && !!s.overview()?.canValidate;
  const rows = () => extraction()?.rows ?? [];
  const row = () => rows()[current()];
  const update = (f: (r: Ns1Line) => Ns1Line, keepQualified = false) => {
    setExtraction((x) => {
      if (!x) return x;
      const next = x.rows.map((r, i) => {
        if (i !== current()) return r;
        const changed = f(r);
        return keepQualified ? changed : { ...changed, qualified: false };
      });
      return { ...x, rows: next };
    });
    setDirty(true);
  };

  const save = async (): Promise<boolean> => {
    const x = extraction();
    if (!x) return false;
    setBusy(true);
    setMessage('Enregistrement du contrôle…');
    setFailure(null);
    try {
      const reply = await ns1_api.review(props.version.id, revision(), x);
      setRevision(reply.revision);
      setDirty(false);
      setMessage('Contrôle enregistré. Vous pouvez reprendre cette révision plus tard.');
      return true;
    } catch (f) {
      setMessage(null);
      report_failure(message_of(f), 'Enregistrement non effectué. Vos modifications restent dans cette fenêtre.');
      return false;
    } finally {
      setBusy(false);
    }
  };
  const publish = async () => {
    if (!(await save())) return;
    setBusy(true);
    try {
      await ns1_api.publish(props.version.id, revision(), reviewed());
      setMessage('Publication réussie. Le catalogue est maintenant consultable.');
      await s.reload();
    } catch (f) {
      report_failure(message_of(f), 'Publication non effectuée. Si l’enregistrement a réussi, le contrôle reste conservé.');
    } finally {
      setBusy(false);
    }
  };
  const report_failure = (text: string, prefix: string) => {
    const m = /Planche (\d+), repère ([^ ]+) :/.exec(text);
    if (m) {
      const i = rows().findIndex((r) => r.board === Number(m[1]) && r.cells[2] === m[2]);
      setFailure({ text: `${prefix} ${text} — Aller au repère ${m[2]} (page ${rows()[i]?.page ?? '?'}) →`, target: i >= 0 ? i : null });
      return;
    }
    if (text.includes('Chaque ligne, exclusion et signalement')) {
      setFailure({ text: `${prefix} ${text}`, target: next_to_qualify(rows(), -1) });
      return;
    }
    setFailure({ text: `${prefix} ${text}`, target: null });
  };

  const qualified = () => rows().filter((r) => r.qualified).length;
  const confirm_board = () => {
    const board = row()?.board;
    setExtraction((x) => (x ? { ...x, rows: x.rows.map((r) => (r.board === board && !r.anomalies.length ? { ...r, qualified: true } : r)) } : x));
    setDirty(true);
  };
  const page_step = (dir: 1 | -1) => {
    const page = row()?.page ?? 0;
    const list = rows();
    if (dir > 0) {
      const i = list.findIndex((r) => r.page > page);
      if (i >= 0) setCurrent(i);
    } else {
      const before = list.filter((r) => r.page < page);
      if (before.length) {
        const p = before[before.length - 1].page;
        setCurrent(list.findIndex((r) => r.page === p));
      }
    }
  };
  const propose_continuity = () => {
    const byMarker = new Map<string, CatalogueRow[]>();
    for (const r of activeRows()) byMarker.set(r.row.cells[2], [...(byMarker.get(r.row.cells[2]) ?? []), r]);
    setExtraction((x) =>
      x
        ? {
            ...x,
            rows: x.rows.map((r) => {
              const same = byMarker.get(r.cells[2]) ?? [];
              return r.kind === 'material' && !r.identity && same.length === 1 ? { ...r, identity: same[0].material, qualified: false } : r;
            }),
          }
        : x,
    );
    setDirty(true);
  };
  const comparison = createMemo(() => {
    const a = active();
    if (!a) return [];
    const activeByMarker = new Map(a.rows.filter((r) => r.kind === 'material').map((r) => [r.cells[2], r]));
    const out: string[] = [];
    const seen = new Set<string>();
    for (const r of rows().filter((x) => x.kind === 'material')) {
      const m = r.cells[2];
      seen.add(m);
      const before = activeByMarker.get(m);
      if (!before) out.push(`Repère ${m} : Ajout proposé`);
      else if (JSON.stringify(before.cells) !== JSON.stringify(r.cells) || JSON.stringify(before.marks) !== JSON.stringify(r.marks)) out.push(`Repère ${m} : Changement à examiner`);
      else out.push(`Repère ${m} : Valeurs identiques — continuité à confirmer`);
    }
    for (const m of activeByMarker.keys()) if (!seen.has(m)) out.push(`Retrait proposé : ${m} — contrôler la couverture avant validation`);
    return out;
  });
  const identity_text = (r: Ns1Line) => {
    if (!r.identity) return 'Nouvelle identité (à confirmer)';
    const before = activeRows().find((x) => x.material === r.identity);
    return before ? `Continuité du ${before.row.cells[2]} · ${before.row.cells[1] || before.row.cells[0]}` : 'Nouvelle identité (à confirmer)';
  };
  return {
    props, editable, busy, save, publish, draft, s, message, failure, setCurrent, dirty, extraction, qualified,
    active, propose_continuity, comparison, reviewed, setReviewed, row, rows, current, page_step, confirm_board,
    update, identity_text,
  };
}

function Review(props: ReviewProps) {
  const st = create_review(props);
  return (
    <article class="card ns1-review" aria-label="Contrôle de l’extraction">
      <ReviewHead st={st} />
      <Show when={st.s.overview()?.canValidate && st.extraction()}>
        {(x) => <ManualEntry versionId={props.version.id} extraction={x()} onSaved={(id) => props.onRepaired?.(id)} />}
      </Show>
      <ReviewExtraction st={st} />
    </article>
  );
}

export type ReviewState = ReturnType<typeof create_review>;

function ReviewHead({ st }: { st: ReviewState }) {
  const { props, editable, busy, save, publish, draft, s, message, failure, setCurrent, dirty } = st;
  return (
    <>
      <div class="card-head">
        <h2 class="card-title">Contrôle de l’extraction</h2>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={props.onClose}>
            Fermer
          </button>
          <Show when={editable()}>
            <button type="button" class="button secondary" disabled={busy()} onClick={() => void save()}>
              Enregistrer le contrôle
            </button>
            <button type="button" class="button primary" disabled={busy()} onClick={() => void publish()}>
              Enregistrer et publier
            </button>
          </Show>
        </div>
      </div>
      <Show when={draft() && !s.overview()?.canValidate}>
        <p class="notice notice-warning">
          Les droits documentaires de votre session ne permettent pas d’enregistrer ni de publier ce contrôle. Reconnectez-vous en ligne pour actualiser vos droits. Si le blocage persiste, faites vérifier votre habilitation par un administrateur documentaire.
        </p>
      </Show>
      <Show when={props.version.status === 'cancelled'}>
        <p class="notice notice-warning">Import annulé : consultation uniquement.</p>
      </Show>
      <Show when={props.version.status === 'published'}>
        <p class="notice notice-warning">
          Import déjà publié : consultation uniquement, y compris pour les administrateurs. Pour le corriger, créez une nouvelle extraction en brouillon.
        </p>
      </Show>
      <Notice message={message()} />
      <Show when={failure()}>
        {(f) => (
          <Show when={f().target !== null} fallback={<p class="field-error" role="alert">{f().text}</p>}>
            <button type="button" class="button secondary" onClick={() => setCurrent(f().target!)}>
              {f().text}
            </button>
          </Show>
        )}
      </Show>
      <Show when={dirty()}>
        <p class="field-warning">Modifications à enregistrer.</p>
      </Show>
    </>
  );
}

function ReviewExtraction({ st }: { st: ReviewState }) {
  const {
    extraction, qualified, active, s, props, editable, propose_continuity, comparison, reviewed, setReviewed, row,
    setCurrent, rows, current, page_step, confirm_board, update, identity_text,
  } = st;
  return (
    <Show when={extraction()}>
      {(x) => (
        <>
          <div class="counter-grid ns1-figures">
            <p>
              {x().boards.length}/{x().expected} planches
            </p>
            <p>{x().rows.filter((r) => r.kind === 'material').length} matériels</p>
            <p>
              {qualified()}/{x().rows.length} lignes qualifiées
            </p>
            <meter min={0} max={Math.max(1, x().rows.length)} value={qualified()} aria-label="Lignes qualifiées" />
          </div>
          <For each={x().errors}>{(e) => <p class="field-error">{e}</p>}</For>
          <details>
            <summary>Rapport de couverture par planche</summary>
            <ul>
              <For each={x().boards}>
                {(b) => (
                  <li>
                    Planche {b.board} · page {b.page} · {b.columns} colonnes · {b.rows} lignes · {b.materials} matériels · {b.excluded} exclusions ·{' '}
                    {b.anomalies.join('; ')}
                  </li>
                )}
              </For>
            </ul>
          </details>
          <details>
            <summary>Légende et notes générales brutes</summary>
            <p class="pre-line">{x().notes}</p>
          </details>
          <Show when={active()}>
            <details>
              <summary>Comparaison à la publication active</summary>
              <p>{active()!.notes === x().notes ? 'Notes générales identiques' : 'Notes générales modifiées — à examiner'}</p>
              <p>Périmètre publié : {s.overview()?.versions.find((v) => v.id === s.overview()?.active)?.policy?.organization ?? 'Aucun'}</p>
              <p>
                Périmètre de l’import : {props.version.policy?.organization ?? ''} ·{' '}
                {props.version.policy?.external_forbidden ? 'Communication externe interdite sans autorisation' : 'Voir les conditions documentaires'} ·{' '}
                {props.version.policy?.provenance ?? ''}
              </p>
              <p class="card-note">Rapprochements proposés par repère, à confirmer ligne par ligne. Aucun rapprochement automatique par code ou désignation.</p>
              <Show when={editable()}>
                <button type="button" class="button secondary" onClick={propose_continuity}>
                  Proposer la continuité des repères identiques — à vérifier avant qualification
                </button>
              </Show>
              <ul>
                <For each={comparison()}>{(c) => <li>{c}</li>}</For>
              </ul>
              <label class="checkbox-row">
                <input type="checkbox" checked={reviewed()} onChange={(e) => setReviewed(e.currentTarget.checked)} />
                Comparatif examiné
              </label>
            </details>
          </Show>
          <Show when={row()}>
            {(r) => (
              <section class="ns1-line-review" aria-label="Ligne à contrôler">
                <h3 class="section-title">
                  Ligne à contrôler · P{r().board} · {r().cells[2]} · {KIND_LABELS[r().kind]}
                  {r().qualified ? ' ✓' : ''}
                </h3>
                <div class="button-row">
                  <button type="button" class="button secondary" onClick={() => setCurrent(next_to_qualify(rows(), current()))}>
                    Prochaine ligne à qualifier
                  </button>
                  <button type="button" class="button secondary" onClick={() => page_step(-1)}>
                    Page précédente
                  </button>
                  <button type="button" class="button secondary" onClick={() => page_step(1)}>
                    Page suivante
                  </button>
                  <button type="button" class="button secondary" disabled={current() + 1 >= rows().length} onClick={() => setCurrent(current() + 1)}>
                    Ligne suivante
                  </button>
                  <Show when={editable()}>
                    <button type="button" class="button secondary" onClick={confirm_board}>
                      Confirmer les lignes sans anomalie de cette planche après contrôle visuel
                    </button>
                  </Show>
                </div>
                <For each={r().anomalies}>{(a) => <p class="field-warning">{a}</p>}</For>
                <div class="ns1-review-grid">
                  <fieldset class="fieldset" disabled={!editable()}>
                    <legend>Cellules</legend>
                    <For each={COLUMNS}>
                      {(c, i) => (
                        <div class="field-row">
                          <div class="field">
                            <label class="field-label" for={`ns1-cell-${i()}`}>{c.label}</label>
                            <input
                              id={`ns1-cell-${i()}`}
                              class="input"
                              value={r().cells[i()]}
                              onInput={(e) => {
                                const v = e.currentTarget.value;
                                update((l) => ({
                                  ...l,
                                  cells: l.cells.map((x, j) => (j === i() ? v : x)),
                                  states: l.states.map((x, j) => (j === i() ? (v === '' ? 'empty' : v === '0' ? 'zero' : x === 'empty' || x === 'zero' ? 'value' : x) : x)),
                                }));
                              }}
                            />
                          </div>
                          <div class="field">
                            <label class="field-label" for={`ns1-state-${i()}`}>État</label>
                            <select
                              id={`ns1-state-${i()}`}
                              class="input select"
                              value={r().states[i()]}
                              onChange={(e) => {
                                const v = e.currentTarget.value as CellState;
                                update((l) => ({ ...l, states: l.states.map((x, j) => (j === i() ? v : x)) }));
                              }}
                            >
                              <For each={Object.entries(STATE_LABELS)}>{([k, label]) => <option value={k}>{label}</option>}</For>
                            </select>
                          </div>
                        </div>
                      )}
                    </For>
                    <div class="field">
                      <label class="field-label" for="ns1-kind">Classification</label>
                      <select id="ns1-kind" class="input select" value={r().kind} onChange={(e) => { const v = e.currentTarget.value as Kind; update((l) => ({ ...l, kind: v })); }}>
                        <For each={Object.entries(KIND_LABELS)}>{([k, label]) => <option value={k}>{label}</option>}</For>
                      </select>
                    </div>
                    <div class="field">
                      <label class="field-label" for="ns1-note">Note de contrôle interne / justification de correction</label>
                      <textarea id="ns1-note" class="input" rows={2} value={r().review_note} onInput={(e) => { const v = e.currentTarget.value; update((l) => ({ ...l, review_note: v }), true); }} />
                    </div>
                    <div class="field">
                      <label class="field-label" for="ns1-family-line">Famille de navigation</label>
                      <input id="ns1-family-line" class="input" value={r().family} onInput={(e) => { const v = e.currentTarget.value; update((l) => ({ ...l, family: v })); }} />
                    </div>
                    <p class="card-text">Identité locale / rapprochement : {identity_text(r())}</p>
                    <p class="card-text">Marques : {r().marks.length ? '' : 'Aucune détectée — vérifier le PDF'}</p>
                    <div class="check-grid">
                      <For each={MARKS}>
                        {(m) => (
                          <label class="checkbox-row">
                            <input
                              type="checkbox"
                              checked={r().marks.includes(m.id)}
                              onChange={(e) => {
                                const on_ = e.currentTarget.checked;
                                update((l) => ({ ...l, marks: on_ ? [...l.marks, m.id as Mark] : l.marks.filter((x) => x !== m.id) }));
                              }}
                            />
                            {m.short}
                          </label>
                        )}
                      </For>
                    </div>
                    <label class="checkbox-row">
                      <input type="checkbox" checked={r().qualified} onChange={(e) => { const v = e.currentTarget.checked; update((l) => ({ ...l, qualified: v }), true); }} />
                      Ligne, cellules vides, marques et exclusion vérifiées sur la source
                    </label>
                  </fieldset>
                  <Show when={props.version.file}>
                    <SourceView fileId={props.version.file!} page={r().page} box={r().box} caption={`Annexe 1 · Planche ${r().board} · Page PDF ${r().page}`} />
                  </Show>
                </div>
              </section>
            )}
          </Show>
        </>
      )}
    </Show>
  );
}

