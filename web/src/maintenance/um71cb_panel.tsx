// The panels of the UM 71 CB form: the automatic calculations of the "Réglage" group with their two boxes that
// compute on the spot, the synoptic switches, and the equipment tables with their type suggestions.
import { For, Index, Show, createMemo, createResource, createSignal, createUniqueId } from 'solid-js';
import { Switch as Toggle } from '@kobalte/core/switch';
import { COVERING_INPUT } from '../ui/covering_input';
import { ns1_api } from '../api/ns1';
import type { Sheet } from './model';
import { um71_outcome } from './type_rules';
import { EQUIPMENT, absent_equipment, is_valid } from './um71cb';
import {
  STORE_KEY, box_text, current_box, manufacturer_suggestions, panel_empty, panel_gap_note, panel_model, read_store, reduced_box, type_suggestions,
  type ChipRow,
} from './um71cb_form';

export type PathProps = { 'data-path': string; onFocus: () => void; onBlur: () => void };

function Chips(props: { row: ChipRow }) {
  return (
    <div class="um71-row">
      <span class="um71-row-label">{props.row.label}</span>
      <span class="um71-chips">
        <For each={props.row.chips}>{(c) => <span class="pill">{c}</span>}</For>
      </span>
      <Show when={props.row.note}>
        <span class="card-note">{props.row.note}</span>
      </Show>
    </div>
  );
}

function Box(props: { label: string; placeholder?: string; unit?: string; value: string; onInput: (v: string) => void }) {
  const id = createUniqueId();
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {props.label}
        {props.unit ? ` (${props.unit})` : ''}
      </label>
      <input
        id={id}
        class="input"
        inputMode="decimal"
        placeholder={props.placeholder}
        value={props.value}
        onInput={(e) => {
          const v = box_text(e.currentTarget.value);
          if (v !== e.currentTarget.value) e.currentTarget.value = v;
          props.onInput(v);
        }}
      />
    </div>
  );
}

/** "Calculs automatiques": the result of the calculation, or its error, or what is missing. */
export function Um71CalcPanel(props: { sheet: Sheet }) {
  const outcome = createMemo(() => um71_outcome(props.sheet));
  const model = createMemo(() => {
    const c = outcome();
    return is_valid(c) ? panel_model(c, props.sheet.identification, props.sheet.releves) : null;
  });
  const [supply, setSupply] = createSignal('');
  const [measured, setMeasured] = createSignal('');
  const [ur1r2, setUr1r2] = createSignal('');
  return (
    <section class="um71-panel" aria-label="Calculs automatiques" data-um71-panel>
      <h3 class="setting-title">
        Calculs automatiques <span class="badge badge-info">IN 00657 · annexe B2</span>
      </h3>
      <Show
        when={model()}
        fallback={
          <>
            <p class="card-note" data-um71-state>{panel_empty(outcome())}</p>
            <Show when={panel_gap_note(outcome())}>{(note) => <p class="notice notice-warning" data-um71-gap>{note()}</p>}</Show>
          </>
        }
      >
        {(m) => (
          <>
            <p class="card-text">{m().subtitle}</p>
            <dl class="um71-figures">
              <For each={m().figures}>
                {(f) => (
                  <div class="um71-figure" data-figure={f.label}>
                    <dt>{f.label}</dt>
                    <dd>
                      <strong>{f.value}</strong>
                      <Show when={f.note}>
                        <span class="card-note">{f.note}</span>
                      </Show>
                    </dd>
                  </div>
                )}
              </For>
            </dl>
            <h4 class="um71-block-title">Émetteur</h4>
            <For each={m().emitter}>{(r) => <Chips row={r} />}</For>
            <Show when={m().ci}>
              {(ci) => (
                <>
                  <h4 class="um71-block-title">{ci().title}</h4>
                  <For each={ci().rows}>{(r) => <Chips row={r} />}</For>
                </>
              )}
            </Show>
            <h4 class="um71-block-title">{m().receiver.title}</h4>
            <For each={m().receiver.rows}>{(r) => <Chips row={r} />}</For>
            <table class="table um71-limits">
              <caption>Valeurs limites d’étalonnage</caption>
              <thead>
                <tr>
                  <th scope="col">Mesure</th>
                  <th scope="col">mini</th>
                  <th scope="col">maxi</th>
                </tr>
              </thead>
              <tbody>
                <For each={m().limits}>
                  {(l) => (
                    <tr>
                      <th scope="row">{l.label}</th>
                      <td>{l.min}</td>
                      <td>{l.note ?? l.max}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
            <Show when={m().cvSjb}>
              {(cv) => (
                <div class="um71-box">
                  <h4 class="um71-block-title">{cv().title}</h4>
                  <p class="card-text">{cv().mounting}</p>
                  <p class="card-text">
                    Ir à régler : Ir mesuré majoré de (25/3 × U alim − 177,5) %. <span class="card-note">MT 32131 · étape 6</span>
                  </p>
                  <For each={cv().rows}>{(r) => <Chips row={r} />}</For>
                  <div class="form-grid">
                    <Box label="Alimentation BER" unit="V" placeholder="26" value={supply()} onInput={setSupply} />
                    <Box label="Ir mesuré" unit="mA" value={measured()} onInput={setMeasured} />
                  </div>
                  <p class="card-text" role="status" data-um71-current>
                    {current_box(supply(), measured())}
                  </p>
                </div>
              )}
            </Show>
            <Show when={m().alerts.length}>
              <ul class="alert-list" aria-label="Alertes du calcul">
                <For each={m().alerts}>{(a) => <li class="field-warning">{a}</li>}</For>
              </ul>
            </Show>
            <div class="um71-box">
              <h4 class="um71-block-title">Réglage particulier</h4>
              <p class="card-text">
                Tensions résiduelles élevées : Après réduction du trafic, si UR1R2 dépasse 300 mV : KRV × 300 / UR1R2, arrondi.{' '}
                <span class="card-note">IN 00657 · annexe B2 § 3.2.3 C</span>
              </p>
              <Box label={`UR1R2 mesuré (KRV utilisé : ${m().figures[2].value})`} unit="mV" value={ur1r2()} onInput={setUr1r2} />
              <p class="card-text" role="status" data-um71-reduced>
                {reduced_box(outcome() as never, ur1r2())}
              </p>
            </div>
          </>
        )}
      </Show>
    </section>
  );
}

/** The two switches of the drawn synoptic: "1" on, "0" off (absent counts as on). */
export function Um71Synoptique(props: { sheet: Sheet; readonly: boolean; path: (p: string) => PathProps; update: (fn: (s: Sheet) => void) => void }) {
  const items: [string, string, string][] = [
    ['traceMontage', 'Trait du montage', 'Chemin rouge des terminaisons (JES ou joint isolant) d’un bout à l’autre du CdV'],
    ['repereLiaisons', 'Repères des liaisons', '« LT » et le km de chaque liaison extérieure, au centre du rail'],
  ];
  return (
    <div class="form-grid">
      <For each={items}>
        {([key, label, hint]) => {
          const on = () => props.sheet.identification[key] !== '0';
          return (
            <Toggle class="setting-row switch" checked={on()} disabled={props.readonly} onChange={(v) => props.update((s) => (s.identification[key] = v ? '1' : '0'))}>
              <div>
                <Toggle.Label class="setting-title">{label}</Toggle.Label>
                <Toggle.Description class="setting-hint">
                  {hint} · {on() ? 'Affiché' : 'Masqué'}
                </Toggle.Description>
              </div>
              <Toggle.Input class="switch-input" style={COVERING_INPUT} {...props.path(`id:${key}`)} />
              <Toggle.Control class="switch-control">
                <Toggle.Thumb class="switch-thumb" />
              </Toggle.Control>
            </Toggle>
          );
        }}
      </For>
    </div>
  );
}

const short_label = (label: string) => label.replace(/^Terminaison sur JI : /, '').replace(/ \(réception\)$/, '');

/** The equipment rows of the circuit (`cvSjb` false) or of the CV-SJB, with their type suggestions. */
export function Um71Equipment(props: {
  sheet: Sheet;
  cvSjb: boolean;
  readonly: boolean;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
}) {
  const id = createUniqueId();
  const [ns1] = createResource(() => ns1_api.catalogue_entries());
  const store = () => read_store(localStorage.getItem(STORE_KEY));
  const absent = createMemo(() => absent_equipment(um71_outcome(props.sheet)));
  const rows = () => (props.cvSjb ? EQUIPMENT.slice(12) : EQUIPMENT.slice(0, 12));
  const makers = () => manufacturer_suggestions(store());
  const set = (key: string, v: string) => props.update((s) => (s.identification[key] = v));
  const value = (key: string) => props.sheet.identification[key] ?? '';
  return (
    <div class="table-scroll">
      <datalist id={`${id}-makers`}>
        <For each={makers()}>{(m) => <option value={m} />}</For>
      </datalist>
      <table class="table um71-equipment">
        <thead>
          <tr>
            <th scope="col">Appareil</th>
            <th scope="col">Type</th>
            <th scope="col">Constructeur</th>
            <th scope="col">N° de série</th>
            <th scope="col">Mise en service</th>
          </tr>
        </thead>
        <tbody>
          <Index each={rows()}>
            {(row) => {
              const key = () => row()[0];
              const label = () => short_label(row()[1]);
              const onJoint = () => row()[1].startsWith('Terminaison sur JI');
              const types = () => type_suggestions(key(), value('frequence'), ns1() ?? [], store());
              return (
                <>
                  <Show when={!props.cvSjb && (key() === 'emetteur' || key() === 'bia')}>
                    <tr>
                      <th colSpan={5} scope="rowgroup" class="um71-side">
                        {key() === 'emetteur' ? 'Côté émission' : 'Côté réception'}
                      </th>
                    </tr>
                  </Show>
                  <tr data-equipment={key()}>
                    <th scope="row">
                      {label()}
                      <Show when={onJoint()}>
                        {' '}
                        <small>sur JI</small>
                      </Show>
                    </th>
                    <Show
                      when={!absent().has(key())}
                      fallback={
                        <td colSpan={4} class="card-note" title="Appareil absent de ce montage : case barrée sur la fiche">
                          Sans objet pour ce montage
                        </td>
                      }
                    >
                      <td>
                        <input class="input" list={`${id}-${key()}`} maxLength={120} aria-label={`${label()} : type`} disabled={props.readonly} value={value(`${key()}Type`)} {...props.path(`id:${key()}Type`)} onInput={(e) => set(`${key()}Type`, e.currentTarget.value)} />
                        <datalist id={`${id}-${key()}`}>
                          <For each={types()}>{(t) => <option value={t} />}</For>
                        </datalist>
                      </td>
                      <td>
                        <input class="input" list={`${id}-makers`} maxLength={80} aria-label={`${label()} : constructeur`} disabled={props.readonly} value={value(`${key()}Const`)} {...props.path(`id:${key()}Const`)} onInput={(e) => set(`${key()}Const`, e.currentTarget.value)} />
                      </td>
                      <td>
                        <input class="input" maxLength={80} aria-label={`${label()} : n° de série`} disabled={props.readonly} value={value(`${key()}Serie`)} {...props.path(`id:${key()}Serie`)} onInput={(e) => set(`${key()}Serie`, e.currentTarget.value)} />
                      </td>
                      <td>
                        <input type="date" class="input" aria-label={`${label()} : mise en service`} disabled={props.readonly} value={value(`${key()}Mes`)} {...props.path(`id:${key()}Mes`)} onInput={(e) => set(`${key()}Mes`, e.currentTarget.value)} />
                      </td>
                    </Show>
                  </tr>
                </>
              );
            }}
          </Index>
        </tbody>
      </table>
    </div>
  );
}
