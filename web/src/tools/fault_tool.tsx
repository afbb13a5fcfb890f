// "Recherche de défaut d’isolement": context, the two networks' measures, the Poste / Ligne separation, the search
// plan, the sectioning journal, the megohmmeter lines, the frequent causes and the report. Kept on the workstation.
import { For, Index, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import {
  CAUSES, CUT_RESULTS, DETECTOR_STATES, FAULT_SEARCH_KEY, INSTALLATION_STATES, NETWORKS, NETWORK_IDS, cause_networks, diagnose,
  fault_search_defaults, megger_judgement, read_fault_search, report, search_plan, separation, type Diagnosis, type FaultSearch,
  type NetworkId,
} from './fault_search';
import { CALIBRES, METERS, is_analogue } from './insulation';
import { french, megohms, ohms } from './numbers';
import { Choice, NumberField } from './fields';
import { copy_text, load_text, save_json } from './storage';

const TONE: Record<string, string> = { none: 'neutral', redo: 'warning', healthy: 'success', fault: 'danger' };

function DiagnosisBox(props: { d: Diagnosis }) {
  return (
    <div class={`tool-diagnosis tone-${TONE[props.d.kind]}`} role="status">
      <p class="tool-diagnosis-title">{props.d.title}</p>
      <p>
        <Show when={props.d.severity}>
          <strong>{props.d.severity}</strong>{' '}
        </Show>
        {props.d.text}
      </p>
      <Show when={props.d.result?.riso !== undefined}>
        <p class="card-note">
          R+ {ohms(props.d.result!.rPlus)} · R− {ohms(props.d.result!.rMinus)} · isolement {ohms(props.d.result!.riso)} · seuil {megohms(props.d.threshold)}
        </p>
      </Show>
    </div>
  );
}

export function FaultTool() {
  const [s, setS] = createSignal<FaultSearch>(read_fault_search(load_text(FAULT_SEARCH_KEY)));
  const update = (f: (draft: FaultSearch) => void) => {
    const next: FaultSearch = structuredClone(s());
    f(next);
    setS(next);
    save_json(FAULT_SEARCH_KEY, next);
  };
  const poste = createMemo(() => diagnose(s(), 'poste'));
  const ligne = createMemo(() => diagnose(s(), 'ligne'));
  const diag = (n: NetworkId) => (n === 'poste' ? poste() : ligne());
  const sep = createMemo(() => separation(s(), poste(), ligne()));
  const plan = createMemo(() => search_plan(poste(), ligne(), sep()));
  const [copied, setCopied] = createSignal(false);
  const copy = async () => {
    if (await copy_text(report(s()))) {
      setCopied(true);
      setTimeout(() => setCopied(false), 1800);
    }
  };
  const ids = { place: createUniqueId(), calibre: createUniqueId(), facts: createUniqueId() };
  return (
    <div class="tool-stack">
      <section class="card" aria-labelledby="fault-context">
        <h2 class="card-title" id="fault-context">
          1 · Contexte
        </h2>
        <div class="field">
          <label class="field-label" for={ids.place}>
            Lieu
          </label>
          <input id={ids.place} class="input" value={s().place} placeholder="Ex. : poste de Lyon-Perrache" onInput={(e) => update((d) => (d.place = e.currentTarget.value))} />
        </div>
        <Choice label="Installation" options={INSTALLATION_STATES} value={s().installation} onChange={(v) => update((d) => (d.installation = v))} />
        <Choice label="Voltmètre" options={METERS} value={s().meter as never} onChange={(v) => update((d) => (d.meter = v))} />
        <div class="field-row">
          <Show when={is_analogue(s().meter)}>
            <div class="field">
              <label class="field-label" for={ids.calibre}>
                Calibre (V)
              </label>
              <select id={ids.calibre} class="input select" value={s().calibre} onChange={(e) => update((d) => (d.calibre = e.currentTarget.value))}>
                <For each={CALIBRES}>{(c) => <option value={String(c)}>{french(c)} V</option>}</For>
              </select>
            </div>
          </Show>
          <Show when={s().meter === 'analog'}>
            <NumberField label="Sensibilité" unit="kΩ/V" value={s().sensitivity} onInput={(v) => update((d) => (d.sensitivity = v))} />
          </Show>
          <Show when={s().meter === 'custom'}>
            <NumberField label="Résistance interne" unit="kΩ" value={s().customKohms} onInput={(v) => update((d) => (d.customKohms = v))} />
          </Show>
        </div>
        <div class="field">
          <label class="field-label" for={ids.facts}>
            Constats
          </label>
          <textarea
            id={ids.facts}
            class="input"
            rows={2}
            value={s().facts}
            placeholder="Météo, travaux récents, apparition du défaut…"
            onInput={(e) => update((d) => (d.facts = e.currentTarget.value))}
          />
        </div>
      </section>

      <section class="card" aria-labelledby="fault-networks">
        <h2 class="card-title" id="fault-networks">
          2 · Mesures des deux réseaux
        </h2>
        <div class="tool-networks">
          <For each={NETWORK_IDS}>
            {(n) => (
              <fieldset class="tool-network">
                <legend class="field-label">{NETWORKS[n].label}</legend>
                <div class="field-row">
                  <NumberField label="U" unit="V" value={s().networks[n].u} onInput={(v) => update((d) => (d.networks[n].u = v))} />
                  <NumberField label={`${NETWORKS[n].plus} / terre`} unit="V" value={s().networks[n].plus} onInput={(v) => update((d) => (d.networks[n].plus = v))} />
                  <NumberField label={`${NETWORKS[n].minus} / terre`} unit="V" value={s().networks[n].minus} onInput={(v) => update((d) => (d.networks[n].minus = v))} />
                </div>
                <Choice label={`Détecteur ${NETWORKS[n].label}`} options={DETECTOR_STATES} value={s().networks[n].detector} onChange={(v) => update((d) => (d.networks[n].detector = v))} />
                <DiagnosisBox d={diag(n)} />
              </fieldset>
            )}
          </For>
        </div>
      </section>

      <section class="card" aria-labelledby="fault-separation">
        <h2 class="card-title" id="fault-separation">
          3 · Séparation Poste / Ligne
        </h2>
        <div class="field-row">
          <NumberField label="Entre 24− P et 24− L" unit="V" value={s().separation.minus} onInput={(v) => update((d) => (d.separation.minus = v))} />
          <NumberField label="Entre 24+ P et 24+ L" unit="V" value={s().separation.plus} onInput={(v) => update((d) => (d.separation.plus = v))} />
          <NumberField label="Isolement consigné entre réseaux" unit="MΩ" value={s().separation.consigned} onInput={(v) => update((d) => (d.separation.consigned = v))} />
        </div>
        <Choice
          label="Lecture"
          options={[
            { id: '', label: 'Non relevée' },
            { id: 'stable', label: 'Stable' },
            { id: 'flottante', label: 'Flottante' },
          ]}
          value={s().separation.reading}
          onChange={(v) => update((d) => (d.separation.reading = v))}
        />
        <div class={`tool-diagnosis tone-${sep().state === 'séparés' ? 'success' : sep().state === 'à vérifier' ? 'neutral' : 'warning'}`} role="status">
          <p class="tool-diagnosis-title">{sep().title}</p>
          <For each={sep().reasons}>{(r) => <p>{r}</p>}</For>
        </div>
      </section>

      <section class="card" aria-labelledby="fault-plan">
        <h2 class="card-title" id="fault-plan">
          4 · Plan de recherche
        </h2>
        <Show when={plan().message}>{(m) => <p>{m()}</p>}</Show>
        <Show when={plan().steps.length > 0}>
          <ol class="tool-plan">
            <For each={plan().steps}>
              {(step) => (
                <li>
                  <p class="tool-step-title">{step.title}</p>
                  <p class="card-note">{step.text}</p>
                </li>
              )}
            </For>
          </ol>
        </Show>
      </section>

      <section class="card" aria-labelledby="fault-journal">
        <h2 class="card-title" id="fault-journal">
          5 · Journal des coupures
        </h2>
        <Index each={s().journal}>
          {(cut, i) => (
            <fieldset class="tool-line">
              <legend class="visually-hidden">Coupure {i + 1}</legend>
              <label class="field">
                <span class="field-label">Réseau</span>
                <select class="input" value={cut().network} onChange={(e) => update((d) => (d.journal[i].network = e.currentTarget.value as NetworkId))}>
                  <For each={NETWORK_IDS}>{(n) => <option value={n}>{NETWORKS[n].label}</option>}</For>
                </select>
              </label>
              <label class="field">
                <span class="field-label">Départ coupé</span>
                <input class="input" value={cut().depart} onInput={(e) => update((d) => (d.journal[i].depart = e.currentTarget.value))} />
              </label>
              <label class="field">
                <span class="field-label">Résultat</span>
                <select class="input" value={cut().result} onChange={(e) => update((d) => (d.journal[i].result = e.currentTarget.value as never))}>
                  <For each={CUT_RESULTS}>{(r) => <option value={r}>{r}</option>}</For>
                </select>
              </label>
              <label class="field">
                <span class="field-label">Note</span>
                <input class="input" value={cut().note} onInput={(e) => update((d) => (d.journal[i].note = e.currentTarget.value))} />
              </label>
              <button type="button" class="button secondary" onClick={() => update((d) => d.journal.splice(i, 1))}>
                Retirer
              </button>
            </fieldset>
          )}
        </Index>
        <div>
          <button
            type="button"
            class="button secondary"
            onClick={() => update((d) => d.journal.push({ network: 'poste', depart: '', result: 'À tester', note: '' }))}
          >
            Ajouter une coupure
          </button>
        </div>
      </section>

      <section class="card" aria-labelledby="fault-megger">
        <h2 class="card-title" id="fault-megger">
          6 · Mégohmmètre
        </h2>
        <p class="card-note">Seuil : 100 MΩ·km (installation neuve) ou 10 MΩ·km divisés par la longueur du câble, sinon le seuil du réseau.</p>
        <Index each={s().megger}>
          {(line, i) => {
            const j = () => megger_judgement(s(), line());
            return (
              <fieldset class="tool-line">
                <legend class="visually-hidden">Mesure {i + 1}</legend>
                <label class="field">
                  <span class="field-label">Réseau</span>
                  <select class="input" value={line().network} onChange={(e) => update((d) => (d.megger[i].network = e.currentTarget.value as NetworkId))}>
                    <For each={NETWORK_IDS}>{(n) => <option value={n}>{NETWORKS[n].label}</option>}</For>
                  </select>
                </label>
                <label class="field">
                  <span class="field-label">Conducteur / repère</span>
                  <input class="input" value={line().conductor} onInput={(e) => update((d) => (d.megger[i].conductor = e.currentTarget.value))} />
                </label>
                <NumberField label="Lecture" unit="MΩ" value={line().mohms} onInput={(v) => update((d) => (d.megger[i].mohms = v))} />
                <NumberField label="Câble" unit="km" value={line().km} onInput={(v) => update((d) => (d.megger[i].km = v))} />
                <p class="tool-line-verdict">
                  <Show when={j().verdict} fallback={<span class="card-note">Au moins {french(j().limit, 3)} MΩ</span>}>
                    {(v) => <span class={`badge ${v() === 'Correct' ? 'badge-success' : 'badge-danger'}`}>{v()}</span>}
                  </Show>
                </p>
                <button type="button" class="button secondary" onClick={() => update((d) => d.megger.splice(i, 1))}>
                  Retirer
                </button>
              </fieldset>
            );
          }}
        </Index>
        <div>
          <button type="button" class="button secondary" onClick={() => update((d) => d.megger.push({ network: 'poste', conductor: '', mohms: '', km: '' }))}>
            Ajouter une mesure
          </button>
        </div>
      </section>

      <section class="card" aria-labelledby="fault-causes">
        <h2 class="card-title" id="fault-causes">
          7 · Causes fréquentes
        </h2>
        <For each={cause_networks(poste(), ligne())}>
          {(n) => (
            <fieldset class="tool-causes">
              <legend class="field-label">{NETWORKS[n].label}</legend>
              <For each={CAUSES[n]}>
                {(cause) => (
                  <label class="checkbox-row">
                    <input
                      type="checkbox"
                      checked={s().causes.includes(cause)}
                      onChange={(e) => {
                        const on = e.currentTarget.checked;
                        update((d) => (d.causes = on ? [...d.causes.filter((c) => c !== cause), cause] : d.causes.filter((c) => c !== cause)));
                      }}
                    />
                    <span>{cause}</span>
                  </label>
                )}
              </For>
            </fieldset>
          )}
        </For>
      </section>

      <div class="button-row">
        <button type="button" class="button primary" onClick={() => void copy()}>
          {copied() ? 'Copié' : 'Copier le compte rendu'}
        </button>
        <button type="button" class="button secondary" onClick={() => update((d) => Object.assign(d, fault_search_defaults()))}>
          Nouvelle recherche
        </button>
      </div>
    </div>
  );
}
