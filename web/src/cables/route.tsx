// The route of a cable: its diagram from origin to destination, the sections (tronçons) and junction boxes
// (BJ) that make it up, and the sheet's saved history.
import { For, Index, Show, createEffect, createSignal, on, onMount } from 'solid-js';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { cables_api, type Cable, type Junction, type Segment } from '../api/cables';
import {
  CONNECTIONS, cable_diagram, form_number, format_pk, history_entries, history_title, missing_junctions, move_row, new_junction, new_segment,
  parse_pk, replace_row, type HistoryEntry,
} from './rules';
import { NumberInput } from '../ui/number_input';
import './cables.css';

/** The diagram, drawn in a view 1,000 units wide; the sections and boxes are listed for screen readers below it. */
export function CableDiagram(props: { cable: Cable }) {
  const d = () => cable_diagram(props.cable);
  const summary = () => {
    const x = d();
    const parts = [`Origine ${x.origin.centre || '?'} (${x.origin.connection})`, ...x.segments.map((s) => s.label), `Destination ${x.destination.centre || '?'} (${x.destination.connection})`];
    return `Schéma du câble : ${parts.join(', ')}`;
  };
  return (
    <figure class="cable-diagram" data-testid="cable-diagram">
      <svg viewBox="0 0 1000 150" role="img" aria-label={summary()}>
        <line class="cable-line" x1={d().origin.x} y1="70" x2={d().destination.x} y2="70" />
        <For each={d().segments}>
          {(s, k) => (
            <g data-testid="cable-diagram-segment">
              <line class="cable-segment" classList={{ odd: k() % 2 === 1 }} x1={s.x1} y1="70" x2={s.x2} y2="70" />
              <text x={(s.x1 + s.x2) / 2} y="58" text-anchor="middle" class="cable-diagram-small">{s.label}</text>
            </g>
          )}
        </For>
        <For each={d().junctions}>
          {(j) => (
            <g data-testid="cable-diagram-junction">
              <rect class="cable-junction" classList={{ missing: j.missing }} x={j.x - 16} y="60" width="32" height="20" rx="3" />
              <text x={j.x} y="100" text-anchor="middle" class="cable-diagram-label">{j.label}</text>
              <text x={j.x} y="116" text-anchor="middle" class="cable-diagram-small">{j.pk}</text>
            </g>
          )}
        </For>
        <circle class="cable-end" cx={d().origin.x} cy="70" r="8" />
        <circle class="cable-end" cx={d().destination.x} cy="70" r="8" />
        <text x={d().origin.x} y="30" text-anchor="start" class="cable-diagram-label">{d().origin.centre || 'Origine'}</text>
        <text x={d().origin.x} y="100" text-anchor="start" class="cable-diagram-small">{d().origin.connection}</text>
        <text x={d().origin.x} y="132" text-anchor="start" class="cable-diagram-small">{d().origin.pk ? `PK ${d().origin.pk}` : 'PK ?'}</text>
        <text x={d().destination.x} y="30" text-anchor="end" class="cable-diagram-label">{d().destination.centre || 'Destination'}</text>
        <text x={d().destination.x} y="100" text-anchor="end" class="cable-diagram-small">{d().destination.connection}</text>
        <text x={d().destination.x} y="132" text-anchor="end" class="cable-diagram-small">{d().destination.length}</text>
      </svg>
    </figure>
  );
}

/** The sections and junction boxes of the sheet, in laying order from the origin. */
export function CableRoute(props: { cable: Cable; readOnly: boolean; settings?: Record<string, unknown> | null; onChange: (patch: Partial<Cable>) => void }) {
  const segments = () => props.cable.segments ?? [];
  const junctions = () => props.cable.junctions ?? [];
  const setSegment = (id: string, patch: Partial<Segment>) => props.onChange({ segments: replace_row(segments(), id, patch) });
  const setJunction = (id: string, patch: Partial<Junction>) => props.onChange({ junctions: replace_row(junctions(), id, patch) });
  const lacking = () => Math.max(0, segments().length - 1 - junctions().length);
  return (
    <>
      <CableDiagram cable={props.cable} />
      <fieldset class="fieldset">
        <legend>Tronçons</legend>
        <Index each={segments()} fallback={<p class="field-hint">Aucun tronçon : ajoutez le premier depuis l’origine du câble.</p>}>
          {(s, k) => (
            <div class="card route-row" role="group" aria-label={`Tronçon ${k + 1}`}>
              <div class="field-row three">
                <div class="field">
                  <label class="field-label" for={`seg-length-${s().id}`}>Longueur (m)</label>
                  <NumberInput id={`seg-length-${s().id}`} class="input" inputMode="decimal" readOnly={props.readOnly} value={s().lengthM} read={form_number}
                    onValue={(lengthM) => setSegment(s().id, { lengthM })} />
                </div>
                <div class="field">
                  <label class="field-label" for={`seg-connection-${s().id}`}>Raccordement</label>
                  <input id={`seg-connection-${s().id}`} class="input" list="cable-connections" readOnly={props.readOnly} value={s().connection}
                    onInput={(e) => setSegment(s().id, { connection: e.currentTarget.value })} />
                </div>
                <div class="field">
                  <label class="field-label" for={`seg-manufacturer-${s().id}`}>Fabricant</label>
                  <input id={`seg-manufacturer-${s().id}`} class="input" readOnly={props.readOnly} value={s().manufacturer}
                    onInput={(e) => setSegment(s().id, { manufacturer: e.currentTarget.value })} />
                </div>
              </div>
              <div class="field-row three">
                <div class="field">
                  <label class="field-label" for={`seg-lot-${s().id}`}>Lot de fabrication</label>
                  <input id={`seg-lot-${s().id}`} class="input" readOnly={props.readOnly} value={s().lot} onInput={(e) => setSegment(s().id, { lot: e.currentTarget.value })} />
                </div>
                <label class="checkbox-row">
                  <input type="checkbox" disabled={props.readOnly} checked={s().added} onChange={(e) => setSegment(s().id, { added: e.currentTarget.checked })} /> Ajouté après la pose initiale
                </label>
              </div>
              <Show when={!props.readOnly}>
                <div class="toolbar">
                  <button type="button" class="button secondary" disabled={k === 0} onClick={() => props.onChange({ segments: move_row(segments(), s().id, -1) })}>Monter</button>
                  <button type="button" class="button secondary" disabled={k === segments().length - 1} onClick={() => props.onChange({ segments: move_row(segments(), s().id, 1) })}>Descendre</button>
                  <button type="button" class="button danger" onClick={() => props.onChange({ segments: segments().filter((x) => x.id !== s().id) })}>Retirer le tronçon</button>
                </div>
              </Show>
            </div>
          )}
        </Index>
        <datalist id="cable-connections"><For each={CONNECTIONS}>{(c) => <option value={c} />}</For></datalist>
        <Show when={!props.readOnly}>
          <button type="button" class="button secondary" onClick={() => props.onChange({ segments: [...segments(), new_segment(props.cable.destination?.connection ?? '')] })}>Ajouter un tronçon</button>
        </Show>
      </fieldset>
      <fieldset class="fieldset">
        <legend>Boîtes de jonction</legend>
        <Show when={lacking() > 0}>
          <p class="field-hint" data-testid="cable-junctions-lacking">
            {segments().length} tronçons demandent {segments().length - 1} boîte{segments().length - 1 > 1 ? 's' : ''} de jonction : {lacking()} à saisir.
          </p>
        </Show>
        <Index each={junctions()}>
          {(j, k) => (
            <div class="card route-row" role="group" aria-label={`BJ ${k + 1}`}>
              <div class="field-row three">
                <JunctionPk junction={j()} readOnly={props.readOnly} onChange={(pkKm) => setJunction(j().id, { pkKm })} />
                <div class="field">
                  <label class="field-label" for={`bj-date-${j().id}`}>Date</label>
                  <input id={`bj-date-${j().id}`} type="date" class="input" readOnly={props.readOnly} value={j().date} onInput={(e) => setJunction(j().id, { date: e.currentTarget.value })} />
                </div>
                <div class="field">
                  <label class="field-label" for={`bj-manufacturer-${j().id}`}>Fabricant</label>
                  <input id={`bj-manufacturer-${j().id}`} class="input" readOnly={props.readOnly} value={j().manufacturer} onInput={(e) => setJunction(j().id, { manufacturer: e.currentTarget.value })} />
                </div>
              </div>
              <div class="field-row three">
                <div class="field">
                  <label class="field-label" for={`bj-lot-${j().id}`}>Lot</label>
                  <input id={`bj-lot-${j().id}`} class="input" readOnly={props.readOnly} value={j().lot} onInput={(e) => setJunction(j().id, { lot: e.currentTarget.value })} />
                </div>
                <div class="field">
                  <label class="field-label" for={`bj-fitter-${j().id}`}>Monteur</label>
                  <input id={`bj-fitter-${j().id}`} class="input" readOnly={props.readOnly} value={j().fitter} onInput={(e) => setJunction(j().id, { fitter: e.currentTarget.value })} />
                </div>
                <div class="field">
                  <label class="field-label" for={`bj-entity-${j().id}`}>Entité</label>
                  <input id={`bj-entity-${j().id}`} class="input" readOnly={props.readOnly} value={j().entity} onInput={(e) => setJunction(j().id, { entity: e.currentTarget.value })} />
                </div>
              </div>
              <label class="checkbox-row">
                <input type="checkbox" disabled={props.readOnly} checked={j().added} onChange={(e) => setJunction(j().id, { added: e.currentTarget.checked })} /> Ajoutée après la pose initiale
              </label>
              <Show when={!props.readOnly}>
                <div class="toolbar">
                  <button type="button" class="button secondary" disabled={k === 0} onClick={() => props.onChange({ junctions: move_row(junctions(), j().id, -1) })}>Monter</button>
                  <button type="button" class="button secondary" disabled={k === junctions().length - 1} onClick={() => props.onChange({ junctions: move_row(junctions(), j().id, 1) })}>Descendre</button>
                  <button type="button" class="button danger" onClick={() => props.onChange({ junctions: junctions().filter((x) => x.id !== j().id) })}>Retirer la BJ</button>
                </div>
              </Show>
            </div>
          )}
        </Index>
        <Show when={!props.readOnly}>
          <div class="toolbar">
            <button type="button" class="button secondary" onClick={() => props.onChange({ junctions: [...junctions(), new_junction(props.settings)] })}>Ajouter une BJ</button>
            <Show when={lacking() > 0}>
              <button type="button" class="button secondary" onClick={() => props.onChange({ junctions: missing_junctions(props.cable) })}>Ajouter les BJ manquantes</button>
            </Show>
          </div>
        </Show>
      </fieldset>
    </>
  );
}

/** A box's PK typed as kilometres "+" metres or decimal kilometres, shown back in the "+" form when left. */
function JunctionPk(props: { junction: Junction; readOnly: boolean; onChange: (km: number | null) => void }) {
  const [text, setText] = createSignal(format_pk(props.junction.pkKm));
  // The row may be moved or replaced from outside: show its PK again unless the text already says it.
  createEffect(on(() => props.junction.pkKm, (km) => {
    if (parse_pk(text()) !== km) setText(format_pk(km));
  }, { defer: true }));
  return (
    <div class="field">
      <label class="field-label" for={`bj-pk-${props.junction.id}`}>PK</label>
      <input id={`bj-pk-${props.junction.id}`} class="input" readOnly={props.readOnly} value={text()} placeholder="123+456"
        onInput={(e) => {
          // Kept as typed: each keystroke that reads as a PK (or empties the field) reaches the sheet.
          setText(e.currentTarget.value);
          const km = parse_pk(text());
          if (km !== null || text().trim() === '') props.onChange(km);
        }}
        onBlur={() => {
          const km = parse_pk(text());
          setText(km === null ? text() : format_pk(km));
        }} />
      <Show when={text().trim() !== '' && parse_pk(text()) === null}>
        <p class="field-error">PK illisible : saisissez par exemple 12+345 ou 12,345.</p>
      </Show>
    </div>
  );
}

/** "Historique de la fiche": every saved revision, newest first, with what changed. */
export function CableHistory(props: { projectId: string; id: string; onClose: () => void }) {
  const [entries, setEntries] = createSignal<HistoryEntry[] | null>(null);
  const [failure, setFailure] = createSignal<string | null>(null);
  onMount(async () => {
    try {
      setEntries(history_entries(await cables_api.cable_history(props.projectId, props.id)));
    } catch (e) {
      setFailure(message_of(e));
      setEntries([]);
    }
  });
  return (
    <Modal title="Historique de la fiche" onClose={props.onClose}>
      <Show when={entries()} fallback={<p class="card-text" role="status">Chargement de l’historique…</p>}>
        <Show when={!failure()} fallback={<p class="field-error" role="alert">{failure()}</p>}>
          <Show when={entries()!.length > 0} fallback={<p class="empty-state">Aucune version enregistrée.</p>}>
            <ol class="stack" aria-label="Versions de la fiche">
              <For each={entries()!}>
                {(e) => (
                  <li class="card">
                    <p><strong>{history_title(e)}</strong></p>
                    <Show when={e.refusal}>{(r) => <p class="notice notice-warning" role="status">Révision illisible : {r()}</p>}</Show>
                    <ul class="history-changes"><For each={e.changes}>{(c) => <li>{c}</li>}</For></ul>
                  </li>
                )}
              </For>
            </ol>
          </Show>
        </Show>
      </Show>
    </Modal>
  );
}
