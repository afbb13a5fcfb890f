// The two interactive guides of track-circuit tests, shown inside their figure: numbered steps, "Précédent",
// "Étape suivante" / "Recommencer", the arrow keys while the guide has the focus. They call no command.
import { For, Show, createMemo, createSignal, type JSX } from 'solid-js';
import {
  CONNECTION_LABELS, ELECTRIFICATIONS, FREE_TRACK, JOINT_TESTS, OUTCOMES, RELAY_LABELS, VERDICT_LABELS, WIRINGS,
  broken_rail_steps, classify, disconnection_correct, french_number, free_track_correct, gap_text,
  type Electrification, type Outcome, type Point, type Wiring,
} from './data';
import { Tabs } from '../ui/tabs';

function Stepper(props: {
  label: string;
  titles: string[];
  current: number;
  setCurrent: (n: number) => void;
  children: JSX.Element;
}) {
  const last = () => props.current >= props.titles.length - 1;
  const onKey = (e: KeyboardEvent) => {
    if (e.target instanceof HTMLSelectElement || e.target instanceof HTMLInputElement) return;
    if (e.key === 'ArrowRight' && !last()) props.setCurrent(props.current + 1);
    else if (e.key === 'ArrowLeft' && props.current > 0) props.setCurrent(props.current - 1);
    else return;
    e.preventDefault();
  };
  return (
    <div class="guide" tabIndex={0} role="group" aria-label={props.label} onKeyDown={onKey}>
      <ol class="guide-steps">
        <For each={props.titles}>
          {(t, i) => (
            <li>
              <button type="button" class="link-button" aria-current={i() === props.current ? 'step' : undefined} onClick={() => props.setCurrent(i())}>
                {i() < props.current ? '✓ ' : ''}
                {t}
              </button>
            </li>
          )}
        </For>
      </ol>
      <div class="guide-body">
        {props.children}
        <div class="button-row">
          <button type="button" class="button secondary" disabled={props.current === 0} onClick={() => props.setCurrent(props.current - 1)}>
            {' '}Précédent
          </button>
          <button type="button" class="button primary" onClick={() => props.setCurrent(last() ? 0 : props.current + 1)}>
            {last() ? ' Recommencer' : 'Étape suivante '}
          </button>
        </div>
      </div>
    </div>
  );
}

export function JointGuide() {
  const [test, setTest] = createSignal(JOINT_TESTS[0].id);
  const [current, setCurrent] = createSignal(0);
  const t = createMemo(() => JOINT_TESTS.find((x) => x.id === test())!);
  const s = () => t().steps[current()];
  const choose = (id: string) => {
    setTest(id);
    setCurrent(0);
  };
  return (
    <section class="guide-card" aria-label="Essai de joint brûlé · pas à pas">
      <p class="card-title">Essai de joint brûlé · pas à pas</p>
      <Tabs label="Essais du joint" tabs={JOINT_TESTS.map((x) => ({ id: x.id, label: x.tab }))} selected={test()} onSelect={choose} />
      <p class="card-text">
        <strong>{t().title}</strong> · {t().reference}
      </p>
      <p class="card-note">{t().scope}</p>
      <Stepper label={t().title} titles={t().steps.map((x) => x.title)} current={current()} setCurrent={setCurrent}>
        <p aria-live="polite">
          <strong>
            Étape {current() + 1} / {t().steps.length} · {s().title}
          </strong>
          <br />
          {s().action}
        </p>
        <svg class="guide-drawing" viewBox="0 0 400 120" role="img" aria-label="Les deux files de rails et le joint isolant">
          <text x="10" y="28">File 1</text>
          <text x="10" y="98">File 2</text>
          <line x1="60" y1="30" x2="390" y2="30" class="rail" />
          <line x1="60" y1="90" x2="390" y2="90" class="rail" />
          <line x1="225" y1="20" x2="225" y2="40" class="joint" />
          <line x1="225" y1="80" x2="225" y2="100" class="joint" />
          <text x="190" y="60">Joint isolant</text>
          <text x="80" y="60">zX zone testée</text>
          <text x="280" y="60">zY zone adjacente</text>
          <Show when={s().cc1 !== 'none'}>
            <rect x="212" y="22" width="26" height="16" class="connection" classList={{ kept: s().cc1 === 'kept' }} />
          </Show>
          <Show when={s().cc2 !== 'none'}>
            <rect x="212" y="82" width="26" height="16" class="connection" classList={{ kept: s().cc2 === 'kept' }} />
          </Show>
          <Show when={s().shunt !== 'none'}>
            <line x1="200" y1="30" x2="200" y2="90" class="shunt" />
          </Show>
        </svg>
        <ul class="guide-legend">
          <Show when={s().cc1 !== 'none'}>
            <li>File 1 : {CONNECTION_LABELS[s().cc1]}</li>
          </Show>
          <Show when={s().cc2 !== 'none'}>
            <li>File 2 : {CONNECTION_LABELS[s().cc2]}</li>
          </Show>
          <Show when={s().shunt !== 'none'}>
            <li>Shunt : {CONNECTION_LABELS[s().shunt]}</li>
          </Show>
        </ul>
        <div class="guide-relays">
          <For each={[['zX', s().x, s().xVerdict, s().xLabel], ['zY', s().y, s().yVerdict, s().yLabel]] as const}>
            {([name, state, verdict, label]) => (
              <div class="guide-relay">
                <p class="card-title">Relais {name}</p>
                <p>{RELAY_LABELS[state]}</p>
                <Show when={verdict}>
                  <p class="card-note">{VERDICT_LABELS[verdict!]}</p>
                </Show>
                <p class="card-note">{label}</p>
              </div>
            )}
          </For>
        </div>
      </Stepper>
    </section>
  );
}

export function RailGuide() {
  const [wiring, setWiring] = createSignal<Wiring>('cit');
  const [electrification, setElectrification] = createSignal<Electrification>('25kv');
  const [outcome, setOutcome] = createSignal<Outcome>('ok');
  const [current, setCurrent] = createSignal(0);
  const steps = createMemo(() => broken_rail_steps(wiring(), electrification(), outcome()));
  const s = () => steps()[Math.min(current(), steps().length - 1)];
  const reset = () => setCurrent(0);
  const freeIndex = () => steps().findIndex((x) => x.title === 'Relevé à voie libre');
  /** The points reached so far. */
  const points = createMemo(() => {
    const out: { p: Point; kind: 'free' | 'cut' }[] = [];
    if (current() >= freeIndex()) out.push({ p: FREE_TRACK, kind: 'free' });
    for (const st of steps().slice(0, current() + 1)) if (st.disconnection) out.push({ p: st.disconnection.point, kind: 'cut' });
    return out;
  });
  const relay = () => {
    if (current() < 2) return '—';
    const d = s().disconnection;
    if (d) return d.point.up ? 'Haut' : 'Bas';
    return 'Haut';
  };
  const gap = () => {
    const d = s();
    if (wiring() !== 'cit' || !d.disconnection || d.index === undefined || d.index % 2 === 0) return null;
    const previous = steps().find((x) => x.index === d.index! - 1)?.disconnection;
    return previous ? gap_text(previous.point, d.disconnection.point) : null;
  };
  const wiringInfo = () => WIRINGS.find((w) => w.id === wiring())!;
  const x = (u1: number) => 40 + (u1 / 60) * 340;
  const y = (u2: number) => 200 - (u2 / 70) * 180;
  return (
    <section class="guide-card" aria-label="Essai de rail cassé · pas à pas · MT32065 § 10.3">
      <p class="card-title">Essai de rail cassé · pas à pas · MT32065 § 10.3</p>
      <p class="card-text">
        <strong>Détection du rail cassé — N.S1-RUTA</strong> · {wiringInfo().description} Valeurs U1 / U2 d’exemple.
      </p>
      <div class="toolbar">
        <div class="field">
          <label class="field-label" for="guide-wiring">Montage</label>
          <select id="guide-wiring" class="input select" value={wiring()} onChange={(e) => { setWiring(e.currentTarget.value as Wiring); reset(); }}>
            <For each={WIRINGS}>{(w) => <option value={w.id}>{w.label}</option>}</For>
          </select>
        </div>
        <Show when={wiring() !== 'non_electrified'}>
          <div class="field">
            <label class="field-label" for="guide-electrification">Électrification</label>
            <select id="guide-electrification" class="input select" value={electrification()} onChange={(e) => { setElectrification(e.currentTarget.value as Electrification); reset(); }}>
              <For each={ELECTRIFICATIONS}>{(w) => <option value={w.id}>{w.label}</option>}</For>
            </select>
          </div>
        </Show>
        <div class="field">
          <label class="field-label" for="guide-outcome">Exemple</label>
          <select id="guide-outcome" class="input select" value={outcome()} onChange={(e) => { setOutcome(e.currentTarget.value as Outcome); reset(); }}>
            <For each={OUTCOMES}>{(w) => <option value={w.id}>{w.label}</option>}</For>
          </select>
        </div>
      </div>
      <Stepper label="Détection du rail cassé" titles={steps().map((x) => x.title)} current={current()} setCurrent={setCurrent}>
        <div aria-live="polite">
          <p>
            <strong>
              Étape {current() + 1} / {steps().length} · {s().title}
            </strong>
          </p>
          <For each={s().texts}>{(t) => <p>{t}</p>}</For>
          <Show when={gap()}>
            <p class="card-note">{gap()}</p>
          </Show>
        </div>
        <div class="guide-relay">
          <p class="card-title">Relais de voie</p>
          <p>{relay()}</p>
          <Show when={s().disconnection}>
            <p class="card-note">{s().disconnection!.point.up ? 'Toujours excité' : 'Désexcité : discontinuité détectée'}</p>
          </Show>
        </div>
        <svg class="guide-diagram" viewBox="0 0 400 220" role="img" aria-label="Diagramme des zones du relais, U1 de 0 à 60 V, U2 de 0 à 70 V">
          <line x1="40" y1="200" x2="380" y2="200" class="axis" />
          <line x1="40" y1="20" x2="40" y2="200" class="axis" />
          <text x="370" y="215">U1</text>
          <text x="10" y="24">U2</text>
          <polyline class="zone3" points={`${x(4)},${y(12)} ${x(60)},${y(12 + 56 * 0.982)}`} />
          <polyline class="zone1" points={`${x(5.5)},${y(18)} ${x(60)},${y(18 + 54.5 * 1.01)}`} />
          <For each={points()}>
            {(pt) => <circle cx={x(pt.p.u1)} cy={y(pt.p.u2)} r="5" class={pt.kind === 'free' ? 'point-free' : 'point-cut'} />}
          </For>
        </svg>
        <table class="table">
          <thead>
            <tr>
              <th scope="col">Point</th>
              <th scope="col">U1 (V)</th>
              <th scope="col">U2 (V)</th>
              <th scope="col">Relais</th>
              <th scope="col">Zone</th>
            </tr>
          </thead>
          <tbody>
            <Show when={points().length} fallback={<tr><td colSpan={5}>Aucun relevé</td></tr>}>
              <For each={points()}>
                {(pt) => {
                  const ok = pt.kind === 'free' ? free_track_correct(pt.p) : disconnection_correct(pt.p);
                  return (
                    <tr>
                      <td>{pt.p.label}</td>
                      <td>{french_number(pt.p.u1)}</td>
                      <td>{french_number(pt.p.u2)}</td>
                      <td>{pt.p.up ? 'Haut' : 'Bas'}</td>
                      <td>
                        {classify(pt.p.u1, pt.p.u2)} {ok ? '✓' : '✗'}
                      </td>
                    </tr>
                  );
                }}
              </For>
            </Show>
          </tbody>
        </table>
      </Stepper>
    </section>
  );
}
