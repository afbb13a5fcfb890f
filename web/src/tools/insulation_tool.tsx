// "Calcul d’isolement": the voltmeter method with its verdict and gauge, the cable check, and the wiring guide.
import { For, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import {
  CALIBRES, CRITERIA, CRITERION_GROUPS, INSULATION_DEFAULTS, INSULATION_KEY, METERS, advised_calibre, cable_check, compute_form,
  gauge_position, is_analogue, read_insulation_form, result_lines, verdict, type InsulationForm,
} from './insulation';
import { french, megohms, num, ohms } from './numbers';
import { Choice, NumberField } from './fields';
import { copy_text, load_text, save_json } from './storage';

export function Gauge(props: { value: number | null | undefined; threshold: number | null; tone: string }) {
  // Half a circle from 10⁴ Ω (left) to 5 × 10⁸ Ω (right).
  const point = (x: number, r: number) => {
    const a = Math.PI * (1 - x);
    return [60 + r * Math.cos(a), 60 - r * Math.sin(a)];
  };
  const needle = () => point(gauge_position(props.value), 44);
  const tick = () => (props.threshold === null ? null : [point(gauge_position(props.threshold), 40), point(gauge_position(props.threshold), 56)]);
  return (
    <svg class={`tool-gauge tone-${props.tone}`} viewBox="0 0 120 68" role="img" aria-label={`Jauge d’isolement : ${ohms(props.value)}`}>
      <path d="M 10 60 A 50 50 0 0 1 110 60" class="tool-gauge-track" />
      <Show when={tick()}>
        {(t) => <line x1={t()[0][0]} y1={t()[0][1]} x2={t()[1][0]} y2={t()[1][1]} class="tool-gauge-threshold" />}
      </Show>
      <line x1="60" y1="60" x2={needle()[0]} y2={needle()[1]} class="tool-gauge-needle" />
      <circle cx="60" cy="60" r="4" class="tool-gauge-hub" />
      <text x="6" y="67" class="tool-gauge-label">10 kΩ</text>
      <text x="114" y="67" text-anchor="end" class="tool-gauge-label">500 MΩ</text>
    </svg>
  );
}

const TONES: Record<string, string> = { incomplete: 'neutral', invalid: 'warning', good: 'success', fault: 'danger' };

function Calculation() {
  const [form, setForm] = createSignal<InsulationForm>(read_insulation_form(load_text(INSULATION_KEY)));
  const set = (patch: Partial<InsulationForm>) => {
    const next = { ...form(), ...patch };
    setForm(next);
    save_json(INSULATION_KEY, next);
  };
  const calc = createMemo(() => compute_form(form()));
  const v = createMemo(() => verdict(calc().result));
  const advised = () => advised_calibre(num(form().u));
  const cable = createMemo(() => cable_check(form().cableReading, form().cableKm));
  const [copied, setCopied] = createSignal(false);
  let copiedTimer: ReturnType<typeof setTimeout> | undefined;
  const copy = async () => {
    if (await copy_text(result_lines(form()).join('\n'))) {
      setCopied(true);
      clearTimeout(copiedTimer);
      copiedTimer = setTimeout(() => setCopied(false), 1800);
    }
  };
  const criterionId = createUniqueId();
  const calibreId = createUniqueId();
  const r = () => calc().result;
  return (
    <div class="tool-columns">
      <div class="tool-inputs">
        <section class="card" aria-labelledby="insulation-meter">
          <h2 class="card-title" id="insulation-meter">
            Appareil de mesure
          </h2>
          <Choice label="Voltmètre" options={METERS} value={form().meter as never} onChange={(meter) => set({ meter })} />
          <div class="field-row">
            <Show when={is_analogue(form().meter)}>
              <div class="field">
                <label class="field-label" for={calibreId}>
                  Calibre (V)
                </label>
                <select id={calibreId} class="input select" value={form().calibre} onChange={(e) => set({ calibre: e.currentTarget.value })}>
                  <For each={CALIBRES}>{(c) => <option value={String(c)}>{french(c)} V</option>}</For>
                  <Show when={!CALIBRES.map(String).includes(form().calibre)}>
                    <option value={form().calibre}>{form().calibre || '—'}</option>
                  </Show>
                </select>
              </div>
            </Show>
            <Show when={form().meter === 'analog'}>
              <NumberField label="Sensibilité" unit="kΩ/V" value={form().sensitivity} onInput={(sensitivity) => set({ sensitivity })} />
            </Show>
            <Show when={form().meter === 'custom'}>
              <NumberField label="Résistance interne" unit="kΩ" value={form().customKohms} onInput={(customKohms) => set({ customKohms })} />
            </Show>
          </div>
          <p class="card-note">Résistance interne Rv : {ohms(calc().rv)}</p>
        </section>
        <section class="card" aria-labelledby="insulation-readings">
          <h2 class="card-title" id="insulation-readings">
            Mesures
          </h2>
          <div class="field-row">
            <NumberField label="Tension batterie U" unit="V" value={form().u} onInput={(u) => set({ u })} />
            <NumberField label="U+T" unit="V" hint="Polarité + / terre" value={form().pPlus} onInput={(pPlus) => set({ pPlus })} />
            <NumberField label="U−T" unit="V" hint="Polarité − / terre, en valeur absolue" value={form().pMinus} onInput={(pMinus) => set({ pMinus })} />
          </div>
          <Show when={is_analogue(form().meter) && advised()}>
            {(c) => (
              <p class="card-note">
                Calibre conseillé pour U = {form().u.trim()} V : {french(c())} V.
              </p>
            )}
          </Show>
        </section>
        <section class="card" aria-labelledby="insulation-criterion">
          <h2 class="card-title" id="insulation-criterion">
            Critère d’acceptation
          </h2>
          <div class="field">
            <label class="field-label" for={criterionId}>
              Critère
            </label>
            <select id={criterionId} class="input" value={form().criterion} onChange={(e) => set({ criterion: e.currentTarget.value })}>
              <For each={CRITERION_GROUPS}>
                {(group) => (
                  <optgroup label={group}>
                    <For each={CRITERIA.filter((c) => c.group === group)}>
                      {(c) => (
                        <option value={c.id}>
                          {c.label}
                          {c.threshold !== null ? ` · ${megohms(c.threshold)}` : ''}
                        </option>
                      )}
                    </For>
                  </optgroup>
                )}
              </For>
            </select>
          </div>
          <Show when={form().criterion === 'custom'}>
            <NumberField label="Seuil" unit="MΩ" value={form().thresholdMohms} onInput={(thresholdMohms) => set({ thresholdMohms })} />
          </Show>
          <p class="card-note">{calc().rule}</p>
        </section>
      </div>
      <div class="tool-result">
        <section class={`card tool-verdict tone-${TONES[r().status]}`} aria-labelledby="insulation-verdict" aria-live="polite">
          <p class="eyebrow">Verdict</p>
          <h2 class="tool-verdict-title" id="insulation-verdict">
            {v().title}
          </h2>
          <p>{v().text}</p>
          <Gauge value={r().riso} threshold={calc().threshold} tone={TONES[r().status]} />
          <dl class="tool-figures">
            <div>
              <dt>R+</dt>
              <dd>{ohms(r().rPlus)}</dd>
            </div>
            <div>
              <dt>R−</dt>
              <dd>{ohms(r().rMinus)}</dd>
            </div>
            <div>
              <dt>Riso</dt>
              <dd>{ohms(r().riso)}</dd>
            </div>
            <div>
              <dt>Riso / U</dt>
              <dd>{r().perVolt === undefined ? '—' : `${french(r().perVolt!)} Ω/V`}</dd>
            </div>
          </dl>
          <Show when={calc().warnings.length + r().notes.length > 0}>
            <ul class="tool-notes">
              <For each={calc().warnings}>{(w) => <li class="alert alert-red">{w}</li>}</For>
              <For each={r().notes}>{(n) => <li class="alert alert-amber">{n}</li>}</For>
            </ul>
          </Show>
          <div class="button-row">
            <button type="button" class="button primary" onClick={() => void copy()}>
              {copied() ? 'Copié' : 'Copier le résultat'}
            </button>
            <button type="button" class="button secondary" onClick={() => set({ ...INSULATION_DEFAULTS })}>
              Réinitialiser
            </button>
          </div>
        </section>
        <section class="card" aria-labelledby="insulation-cable">
          <h2 class="card-title" id="insulation-cable">
            Contrôle d’un câble au mégohmmètre
          </h2>
          <p class="card-note">
            Mesure directe (METRIX MX 070 ou ISOCA) sur un câble raccordé aux deux extrémités et isolé de l’installation.
          </p>
          <div class="field-row">
            <NumberField label="Lecture" unit="MΩ" value={form().cableReading} onInput={(cableReading) => set({ cableReading })} />
            <NumberField label="Longueur L" unit="km" value={form().cableKm} onInput={(cableKm) => set({ cableKm })} />
          </div>
          <Show when={cable().length > 0}>
            <ul class="tool-lines">
              <For each={cable()}>
                {(l) => (
                  <li>
                    <span>{l.label}</span>
                    <Show when={l.conform !== null}>
                      <span class={`badge ${l.conform ? 'badge-success' : 'badge-danger'}`}>{l.conform ? 'Conforme' : 'Non conforme'}</span>
                    </Show>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </section>
      </div>
    </div>
  );
}

/** A battery with its two poles, the earth, and the voltmeter where one measure takes it. */
function Wiring(props: { between: 'poles' | 'plus' | 'minus' | null }) {
  const ends = () => {
    switch (props.between) {
      case 'poles':
        return ['M 40 30 L 40 14 L 110 14', 'M 80 30 L 80 14'];
      case 'plus':
        return ['M 40 30 L 40 14 L 110 14', 'M 60 70 L 60 84 L 150 84 L 150 34'];
      case 'minus':
        return ['M 80 30 L 80 14 L 110 14', 'M 60 70 L 60 84 L 150 84 L 150 34'];
      default:
        return [];
    }
  };
  return (
    <svg class="tool-wiring" viewBox="0 0 180 100" role="img" aria-label="Schéma de branchement">
      <rect x="30" y="30" width="60" height="26" rx="4" class="tool-wiring-battery" />
      <text x="40" y="48" text-anchor="middle" class="tool-wiring-text">+</text>
      <text x="80" y="48" text-anchor="middle" class="tool-wiring-text">−</text>
      <path d="M 60 56 L 60 70 M 50 70 L 70 70 M 54 74 L 66 74 M 58 78 L 62 78" class="tool-wiring-line" />
      <text x="74" y="78" class="tool-wiring-small">Terre</text>
      <Show when={props.between}>
        <circle cx="130" cy="24" r="12" class="tool-wiring-meter" />
        <text x="130" y="29" text-anchor="middle" class="tool-wiring-text">V</text>
        <For each={ends()}>{(d) => <path d={d} class="tool-wiring-lead" />}</For>
      </Show>
    </svg>
  );
}

const GUIDE: { title: string; text: string; between: 'poles' | 'plus' | 'minus' | null }[] = [
  {
    title: 'Couper le DDI',
    text: 'Avant toute mesure d’isolement, basculer le détecteur de défaut d’isolement (ME.DET.T24) sur ARRÊT : en service, il fausserait la mesure.',
    between: null,
  },
  { title: 'U — Tension de la batterie', text: 'Voltmètre entre les pôles + et − de la batterie.', between: 'poles' },
  { title: 'U+T — Polarité + / terre', text: 'Voltmètre entre le pôle + et la terre, au même calibre.', between: 'plus' },
  { title: 'U−T — Polarité − / terre', text: 'Voltmètre entre le pôle − et la terre, au même calibre ; noter la valeur absolue.', between: 'minus' },
  {
    title: 'Remettre le DDI en service',
    text: 'Mesure terminée : débrancher les cordons, remettre le DDI sur MARCHE et vérifier que les voyants NORMAL sont allumés.',
    between: null,
  },
];

function Method() {
  return (
    <section class="card" aria-labelledby="insulation-method">
      <h2 class="card-title" id="insulation-method">
        Méthode du voltmètre — réseaux P et L
      </h2>
      <p class="card-note">Les trois mesures se font au même calibre, réseau par réseau (24 V Poste puis 24 V Ligne).</p>
      <ol class="tool-guide">
        <For each={GUIDE}>
          {(step, i) => (
            <li class="tool-guide-step">
              <span class="tool-step-number" aria-hidden="true">
                {i() + 1}
              </span>
              <div>
                <h3 class="tool-step-title">{step.title}</h3>
                <p>{step.text}</p>
              </div>
              <Wiring between={step.between} />
            </li>
          )}
        </For>
      </ol>
    </section>
  );
}

export function InsulationTool() {
  const [view, setView] = createSignal<'calcul' | 'methode'>('calcul');
  return (
    <>
      <Choice
        label="Vue"
        hideLabel
        options={[
          { id: 'calcul', label: 'Calcul' },
          { id: 'methode', label: 'Méthode du voltmètre' },
        ]}
        value={view()}
        onChange={setView}
      />
      <Show when={view() === 'calcul'} fallback={<Method />}>
        <Calculation />
      </Show>
    </>
  );
}
