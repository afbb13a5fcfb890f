// "Calculs automatiques" of an ITE sheet: the native ITE calculation, asked 250 ms after a change; its refusal or
// its issues are shown as they come, and nothing is computed here.
import { For, Show, createEffect, createSignal, on, onCleanup } from 'solid-js';
import { message_of } from '../../bridge';
import { ite_api, type IteCalculation } from '../../api/ite';
import type { Sheet } from '../model';
import { ite_inputs } from './ite';

const HINT = 'Choisissez l’électrification, le montage, la technologie, le matériel de terminaison et la fréquence, puis saisissez la longueur';
// The header fields the calculation names by their keys.
const HEADER_LABELS: Record<string, string> = { line: 'Ligne', post: 'Poste', zone: 'Zone', track: 'Voie' };
const text = (v: unknown): string => (v === null || v === undefined || v === '' ? '—' : Array.isArray(v) ? v.map(text).join(' · ') : String(v).replace('.', ','));
const metres = (v: unknown) => (text(v) === '—' ? '—' : `${text(v)} m`);
const CONFORME = 'CONFORME';
// The connections of each winding, as the calculation gives them: three texts, in the order of the columns.
const CONNECTION_COLUMNS = ['C− à', 'C+ à', 'Liaisons / pont TV'];
const CONNECTION_ROWS: [string, string][] = [['Émission', 'emissionConnections'], ['Réception', 'receptionConnections']];
const connection = (v: unknown, i: number) => text(Array.isArray(v) ? v[i] : undefined);
const VOLTAGES: [string, string][] = [['UVE+', 'uvePlus'], ['UVE−', 'uveMinus'], ['UVR+', 'uvrPlus'], ['UVR−', 'uvrMinus'], ['U1', 'u1'], ['U2', 'u2']];

interface Measurement {
  value?: unknown;
  status?: string;
}

/** The calculation's reading of a measure of the latest relevé, with its status, when it compared one. */
function measurement(values: Record<string, unknown>, key: string): Measurement | null {
  const all = values.measurements;
  const m = all && typeof all === 'object' ? (all as Record<string, unknown>)[key] : undefined;
  return m && typeof m === 'object' ? (m as Measurement) : null;
}

/** A measure of the sheet's latest relevé as typed, for the ones the calculation did not read. */
function latest(sheet: Sheet, key: string): string {
  return (ite_inputs(sheet)[`measured_${key}`] ?? '').trim();
}

/** The calculation's verdict on a measure, when it compared one. */
function Mark(props: { of: Measurement | null }) {
  return (
    <Show when={props.of}>
      {(x) => <span class={`badge ${x().status === CONFORME ? 'badge-success' : 'badge-danger'}`}>{x().status === CONFORME ? 'conforme' : 'non conforme'}</span>}
    </Show>
  );
}

function measured_cadence(values: Record<string, unknown>, sheet: Sheet): string {
  const v = text(measurement(values, 'cadence')?.value ?? latest(sheet, 'cadence'));
  return v === '—' ? v : `${v} imp/min`;
}

export function ItePanel(props: { sheet: Sheet; labels: Record<string, string> }) {
  const [result, setResult] = createSignal<IteCalculation | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  onCleanup(() => clearTimeout(timer));
  createEffect(
    on(
      () => JSON.stringify(ite_inputs(props.sheet)),
      (inputs) => {
        clearTimeout(timer);
        const mine = ++generation;
        timer = setTimeout(async () => {
          try {
            const r = await ite_api.calculate_ite(JSON.parse(inputs));
            if (mine !== generation) return;
            setResult(r);
            setError(null);
          } catch (e) {
            if (mine !== generation) return;
            setResult(null);
            setError(message_of(e));
          }
        }, 250);
      },
    ),
  );
  const label_of = (field: string) => (props.labels[field] ?? HEADER_LABELS[field] ?? 'Champ de la fiche').replace(/\s*:$/, '');
  const values = () => result()?.values ?? {};
  const ready = () => values().emissionTurns !== undefined && values().emissionTurns !== null;
  return (
    <section class="um71-panel" aria-label="Calculs automatiques" data-ite-panel>
      <h3 class="setting-title">
        Calculs automatiques <span class="badge badge-info">MT 32065 · moteur ITE</span>
      </h3>
      <Show
        when={ready()}
        fallback={
          <div data-ite-state>
            <Show when={error()} fallback={<Show when={result()?.issues?.length} fallback={<p class="card-note">{HINT}</p>}>
              <ul class="alert-list">
                <For each={result()!.issues}>{(i) => <li class="field-warning">{label_of(i.field)} : {i.message}</li>}</For>
              </ul>
            </Show>}>
              <p class="field-error">{error()}</p>
            </Show>
          </div>
        }
      >
        <p class="card-text">
          {result()?.table || 'Montage à définir'} · {result()?.status ?? ''}
        </p>
        <dl class="um71-figures">
          <div class="um71-figure"><dt>Longueur retenue</dt><dd><strong>{metres(values().retainedLength)}</strong><span class="card-note">Calculée depuis les PK : {text(values().calculatedLength)} m · palier {text(values().tableLength)} m</span></dd></div>
          <div class="um71-figure"><dt>Stabilisation émission</dt><dd><strong>{text(values().stabilisationOhm)} Ω</strong><span class="card-note">Liaisons {text(values().stabilisationBridges)}</span></dd></div>
          <div class="um71-figure"><dt>Spires émission / réception</dt><dd><strong>{text(values().emissionTurns)} / {text(values().receptionTurns)}</strong><span class="card-note">Récepteur : V à {text(values().receiverBridge)}</span></dd></div>
          <div class="um71-figure"><dt>Cadence</dt><dd><strong>{text(values().cadence)} imp/min</strong><span class="card-note">Plage {text(values().cadenceMin)} à {text(values().cadenceMax)} imp/min</span></dd></div>
        </dl>
        <section class="field-group" aria-label="Raccordement des terminaisons">
          <h4 class="setting-title">Raccordement des terminaisons</h4>
          <table class="table">
            <thead><tr><th scope="col"><span class="visually-hidden">Côté</span></th><For each={CONNECTION_COLUMNS}>{(c) => <th scope="col">{c}</th>}</For></tr></thead>
            <tbody>
              <For each={CONNECTION_ROWS}>
                {([label, key]) => (
                  <tr><th scope="row">{label}</th><For each={CONNECTION_COLUMNS}>{(_, i) => <td>{connection(values()[key], i())}</td>}</For></tr>
                )}
              </For>
            </tbody>
          </table>
        </section>
        <section class="field-group" aria-label="Tensions attendues (V)">
          <h4 class="setting-title">Tensions attendues (V)</h4>
          <table class="table">
            <thead><tr><th scope="col">Tension</th><th scope="col">mini</th><th scope="col">maxi</th><th scope="col">relevé</th><th scope="col"><span class="visually-hidden">Contrôle</span></th></tr></thead>
            <tbody>
              <For each={VOLTAGES}>
                {([label, key]) => {
                  const m = () => measurement(values(), key);
                  return (
                    <tr>
                      <th scope="row">{label}</th>
                      <td>{text(values()[`${key}Min`])}</td>
                      <td>{text(values()[`${key}Max`])}</td>
                      <td>{text(m()?.value ?? latest(props.sheet, key))}</td>
                      <td>
                        <Mark of={m()} />
                      </td>
                    </tr>
                  );
                }}
              </For>
            </tbody>
          </table>
        </section>
        <section class="field-group" aria-label="Programmation">
          <h4 class="setting-title">Programmation</h4>
          <dl class="um71-figures">
            <div class="um71-figure"><dt>Fréquence</dt><dd><strong>{text(props.sheet.identification.frequency?.trim())}</strong></dd></div>
            <div class="um71-figure"><dt>Pont RUTA</dt><dd><strong>{text(values().rutaFrequencyBridge)}</strong></dd></div>
            <div class="um71-figure"><dt>Pont BET</dt><dd><strong>{text(values().betFrequencyBridge)}</strong></dd></div>
            <div class="um71-figure">
              <dt>Cadence mesurée</dt>
              <dd>
                <strong>{measured_cadence(values(), props.sheet)}</strong>
                <Mark of={measurement(values(), 'cadence')} />
              </dd>
            </div>
          </dl>
        </section>
        <Show when={result()?.issues?.length}>
          <ul class="alert-list">
            <For each={result()!.issues}>{(i) => <li class="field-warning">{label_of(i.field)} : {i.message}</li>}</For>
          </ul>
        </Show>
      </Show>
    </section>
  );
}
