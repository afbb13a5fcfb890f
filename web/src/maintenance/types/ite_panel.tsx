// "Calculs automatiques" of an ITE sheet: the native ITE calculation, asked 250 ms after a change; its refusal or
// its issues are shown as they come, and nothing is computed here.
import { For, Show, createEffect, createSignal, on, onCleanup } from 'solid-js';
import { message_of } from '../../bridge';
import { ite_api, type IteCalculation } from '../../api/ite';
import type { Sheet } from '../model';
import { ite_inputs } from './ite';

const HINT = 'Choisissez l’électrification, le montage, la technologie, le matériel de terminaison et la fréquence, puis saisissez la longueur';
// The maker's ITE tables are not shipped: the core says so in its own words, and the sheet says what it means here.
const NO_TABLES = 'Tables ITE indisponibles. Réinstallez l’application.';
const NO_TABLES_NOTE =
  'Les tables de réglage ITE du constructeur ne sont pas livrées avec cette version (à compléter) : ni le calcul automatique ni l’impression de cette fiche ne sont possibles. Les valeurs saisies sont enregistrées.';
// The header fields the calculation names by their keys.
const HEADER_LABELS: Record<string, string> = { line: 'Ligne', post: 'Poste', zone: 'Zone', track: 'Voie' };
const text = (v: unknown) => (v === null || v === undefined || v === '' ? '—' : Array.isArray(v) ? v.join(' · ') : String(v).replace('.', ','));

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
              <Show when={error() === NO_TABLES}>
                <p class="notice notice-warning" data-ite-no-tables>{NO_TABLES_NOTE}</p>
              </Show>
            </Show>
          </div>
        }
      >
        <p class="card-text">
          {result()?.table || 'Montage à définir'} · {result()?.status ?? ''}
        </p>
        <dl class="um71-figures">
          <div class="um71-figure"><dt>Longueur retenue</dt><dd><strong>{text(values().retainedLength)} m</strong></dd></div>
          <div class="um71-figure"><dt>Stabilisation émission</dt><dd><strong>{text(values().stabilisationOhm)} Ω</strong><span class="card-note">Liaisons {text(values().stabilisationBridges)}</span></dd></div>
          <div class="um71-figure"><dt>Spires émission / réception</dt><dd><strong>{text(values().emissionTurns)} / {text(values().receptionTurns)}</strong><span class="card-note">Récepteur : {text(values().receiverBridge)}</span></dd></div>
          <div class="um71-figure"><dt>Cadence</dt><dd><strong>{text(values().cadence)} imp/min</strong><span class="card-note">Plage {text(values().cadenceMin)} à {text(values().cadenceMax)} imp/min</span></dd></div>
        </dl>
        <Show when={result()?.issues?.length}>
          <ul class="alert-list">
            <For each={result()!.issues}>{(i) => <li class="field-warning">{label_of(i.field)} : {i.message}</li>}</For>
          </ul>
        </Show>
      </Show>
    </section>
  );
}
