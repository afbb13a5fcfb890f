// "Reprise manuelle des tableaux / document scanné": the qualifier's re-entry of an edition whose tables the
// analysis could not read, saved as a new draft extraction that is then reviewed like any other.
import { For, Index, Show, createSignal } from 'solid-js';
import { ns1_api } from '../api/ns1';
import { message_of } from '../bridge';
import { FieldError } from '../ui/alerts';
import { COLUMNS, KIND_LABELS, type Extraction, type Kind } from './model';
import {
  MANUAL_KINDS, add_line, declare_board, edit_line, manual_draft, manual_problem, repaired_extraction, type ManualDraft,
} from './manual';

export function ManualEntry(props: { versionId: string; extraction: Extraction; onSaved: (id: string) => void }) {
  const [draft, setDraft] = createSignal<ManualDraft>(manual_draft(props.extraction));
  const [chosen, setChosen] = createSignal('');
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const set = (f: (d: ManualDraft) => ManualDraft) => setDraft(f);
  const line = () => draft().lines.find((l) => l.key === chosen()) ?? null;

  const save = async () => {
    const problem = manual_problem(draft());
    setError(problem);
    if (problem) return;
    setBusy(true);
    try {
      const reply = await ns1_api.repair(props.versionId, draft().reason.trim(), repaired_extraction(props.extraction, draft()));
      props.onSaved(reply.id);
    } catch (f) {
      setError(message_of(f));
    } finally {
      setBusy(false);
    }
  };

  return (
    <details class="ns1-manual">
      <summary>Reprise manuelle des tableaux / document scanné</summary>
      <div class="stack">
        <p class="card-note">
          Réservé au qualificateur documentaire. Saisir les données en consultant le PDF original. La reprise crée une nouvelle révision d’extraction ; elle reste à contrôler avant publication.
        </p>
        <div class="field">
          <label class="field-label" for="ns1-manual-reason">Justification et méthode de contrôle</label>
          <textarea id="ns1-manual-reason" class="input" required value={draft().reason} onInput={(e) => set((d) => ({ ...d, reason: e.currentTarget.value }))} />
        </div>
        <div class="field">
          <label class="field-label" for="ns1-manual-expected">Nombre de planches attendu selon le document</label>
          <input id="ns1-manual-expected" class="input" type="number" min={2} max={500} value={draft().expected} onInput={(e) => set((d) => ({ ...d, expected: e.currentTarget.value }))} />
        </div>
        <div class="field">
          <label class="field-label" for="ns1-manual-notes">Légende et notes transcrites exactement</label>
          <textarea id="ns1-manual-notes" class="input" value={draft().notes} onInput={(e) => set((d) => ({ ...d, notes: e.currentTarget.value }))} />
        </div>
        <ManualBoards draft={draft()} set={set} />
        <fieldset class="stack">
          <legend class="field-label">Transcription de lignes manquantes</legend>
          <div class="toolbar">
            <div class="field">
              <label class="field-label" for="ns1-manual-line">Ligne à transcrire</label>
              <select id="ns1-manual-line" class="input select" value={chosen()} onChange={(e) => setChosen(e.currentTarget.value)}>
                <option value="">Choisissez une ligne</option>
                <For each={draft().lines}>{(l, i) => <option value={l.key}>{`${i() + 1} · P${l.board} · ${l.cells[2] || '—'} · ${KIND_LABELS[l.kind]}`}</option>}</For>
              </select>
            </div>
            <button
              type="button"
              class="button secondary"
              onClick={() => {
                set((d) => add_line(d));
                setChosen(draft().lines[draft().lines.length - 1].key);
              }}
            >
              Ajouter une ligne à transcrire
            </button>
          </div>
          <Show when={line()}>
            {(l) => (
              <div class="ns1-manual-line stack" aria-label="Ligne transcrite" role="group">
                <div class="toolbar">
                  <NumberField id="ns1-manual-board" label="Planche" min={2} value={l().board} onChange={(n) => set((d) => edit_line(d, l().key, { board: n }))} />
                  <NumberField id="ns1-manual-page" label="Page PDF" min={1} value={l().page} onChange={(n) => set((d) => edit_line(d, l().key, { page: n }))} />
                  <div class="field">
                    <label class="field-label" for="ns1-manual-kind">Nature</label>
                    <select id="ns1-manual-kind" class="input select" value={l().kind} onChange={(e) => set((d) => edit_line(d, l().key, { kind: e.currentTarget.value as Kind }))}>
                      <For each={MANUAL_KINDS}>{(k) => <option value={k}>{KIND_LABELS[k]}</option>}</For>
                    </select>
                  </div>
                </div>
                <div class="ns1-review-grid">
                  <For each={COLUMNS}>
                    {(c, i) => (
                      <div class="field">
                        <label class="field-label" for={`ns1-manual-cell-${i()}`}>{c.label}</label>
                        <input
                          id={`ns1-manual-cell-${i()}`}
                          class="input"
                          value={l().cells[i()]}
                          onInput={(e) => {
                            const value = e.currentTarget.value;
                            set((d) => edit_line(d, l().key, { cells: l().cells.map((x, j) => (j === i() ? value : x)) }));
                          }}
                        />
                      </div>
                    )}
                  </For>
                </div>
              </div>
            )}
          </Show>
        </fieldset>
        <p class="card-note">
          Inclure les repères vides et réservés dans la couverture. Les marques graphiques se qualifient dans le contrôle de la nouvelle révision. Aucun OCR automatique ni propagation de cellule.
        </p>
        <FieldError message={error()} />
        <div>
          <button type="button" class="button primary" disabled={busy()} onClick={() => void save()}>
            Enregistrer une nouvelle extraction manuelle en brouillon
          </button>
        </div>
      </div>
    </details>
  );
}

function ManualBoards(props: { draft: ManualDraft; set: (f: (d: ManualDraft) => ManualDraft) => void }) {
  const change = (board: number, f: (b: ManualDraft['boards'][number]) => ManualDraft['boards'][number]) =>
    props.set((d) => ({ ...d, boards: d.boards.map((b) => (b.board === board ? f(b) : b)) }));
  return (
    <fieldset class="stack">
      <legend class="field-label">Planches</legend>
      <div class="stack">
        <Index each={props.draft.boards}>
          {(b) => (
            <div class="toolbar" role="group" aria-label={`Planche ${b().board}`}>
              <span>Planche {b().board}</span>
              <NumberField id={`ns1-manual-board-page-${b().board}`} label="Page PDF" min={1} value={b().page} onChange={(n) => change(b().board, (x) => ({ ...x, page: n }))} />
              <label class="checkbox-row">
                <input type="checkbox" checked={b().checked} onChange={(e) => change(b().board, (x) => ({ ...x, checked: e.currentTarget.checked }))} />
                13 colonnes / limites vérifiées
              </label>
              <Show when={!b().checked}>
                <span class="field-warning">Structure non contrôlée</span>
              </Show>
            </div>
          )}
        </Index>
      </div>
      <div>
        <button type="button" class="button secondary" onClick={() => props.set(declare_board)}>
          Déclarer une planche
        </button>
      </div>
    </fieldset>
  );
}

function NumberField(props: { id: string; label: string; min: number; value: number; onChange: (n: number) => void }) {
  return (
    <div class="field">
      <label class="field-label" for={props.id}>{props.label}</label>
      <input
        id={props.id}
        class="input"
        type="number"
        min={props.min}
        value={props.value}
        onInput={(e) => {
          const n = Math.trunc(Number(e.currentTarget.value));
          if (Number.isFinite(n) && n >= props.min) props.onChange(n);
        }}
      />
    </div>
  );
}
