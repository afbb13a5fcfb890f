// The signals memo: its five views, the list of signals with its filter and search, and a signal's page with
// its drawing by day and by night, what it means, what to do, the châssis it can appear on and its kin.
import { For, Match, Show, Switch, createSignal, createUniqueId } from 'solid-js';
import {
  BAL_TEXTS, CHASSIS, CHASSIS_TEXTS, EQUIPMENT_CHAIN, HIERARCHY, HIERARCHY_RULES, LAMP_COLOURS, SIGNALS, SIGNAL_FAMILIES,
  SIGNAL_VIEWS, chassis_text, family_label, filter_signals, schematic, signal_by_id,
} from './signals';
import { SignalDrawingView, type Phase } from './signal_drawing';
import { memoPlace, setMemoPlace } from './place';
import { Choice } from '../tools/fields';

function Schematic(props: { code: string }) {
  const s = () => schematic(props.code);
  return (
    <span class="memo-schematic" classList={{ 'memo-schematic-blinking': s().blinking }} title={s().blinking ? 'Indication clignotante' : undefined}>
      {s().text}
      <Show when={s().blinking}>
        <span class="visually-hidden"> (clignotant)</span>
      </Show>
    </span>
  );
}

function SignalPage(props: { id: string; onBack: () => void }) {
  const signal = () => signal_by_id(props.id)!;
  const titleId = createUniqueId();
  const blinking = () => schematic(signal().code).blinking;
  const phases = (): [Phase, string][] => [['jour', 'Jour'], ['nuit', 'Nuit'], ...(blinking() ? [['eteint', 'Clignotant'] as [Phase, string]] : [])];
  return (
    <section class="card" aria-labelledby={titleId}>
      <div>
        <button type="button" class="button secondary" data-terrain-back onClick={props.onBack}>
          Tous les signaux
        </button>
      </div>
      <p class="eyebrow">{family_label(signal().family)}</p>
      <h2 class="tool-verdict-title" id={titleId}>
        {signal().name} <Schematic code={signal().code} />
      </h2>
      <div class="memo-aspects">
        <For each={phases()}>
          {([phase, when]) => (
            <figure class="memo-aspect">
              <div class="memo-aspect-box">
                <SignalDrawingView drawing={signal().drawing} phase={phase} label={`${signal().name}, ${when === 'Clignotant' ? 'phase éteinte du clignotement' : when.toLowerCase()}`} />
              </div>
              <figcaption>{when === 'Clignotant' ? 'Clignotant (phase éteinte)' : when}</figcaption>
            </figure>
          )}
        </For>
      </div>
      <h3 class="tool-step-title">À retenir</h3>
      <p>{signal().meaning}</p>
      <p>
        <strong>Conduite à tenir : </strong>
        {signal().action}
      </p>
      <Show when={signal().note}>
        <p class="card-note">{signal().note}</p>
      </Show>
      <h3 class="tool-step-title">Représentation schématique</h3>
      <p>
        <Schematic code={signal().code} />{' '}
        <span class="card-note">{blinking() ? 'Code du panneau, cerclé : indication clignotante.' : 'Code du panneau.'}</span>
      </p>
      <p>{chassis_text(signal())}</p>
      <Show when={signal().related.length > 0}>
        <h3 class="tool-step-title">Voir aussi</h3>
        <ul class="memo-related">
          <For each={signal().related.map((id) => signal_by_id(id)).filter((x) => !!x)}>
            {(r) => (
              <li>
                <button type="button" class="link-button" onClick={() => setMemoPlace(`signal/${r!.id}`)}>
                  {r!.name} — {r!.code}
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </section>
  );
}

function Lamp(props: { colour: keyof typeof LAMP_COLOURS }) {
  return <span class="memo-swatch" style={{ background: LAMP_COLOURS[props.colour].fill }} aria-hidden="true" />;
}

function SignalList() {
  const [family, setFamily] = createSignal('');
  const [query, setQuery] = createSignal('');
  const searchId = createUniqueId();
  const place = () => memoPlace().split('/');
  const open = () => (place()[0] === 'signal' ? place()[1] : null);
  return (
    <Show when={open() && SIGNALS.some((s) => s.id === open())} fallback={
      <div class="tool-stack">
        <Choice label="Famille" options={[{ id: '', label: 'Toutes' }, ...SIGNAL_FAMILIES]} value={family()} onChange={setFamily} />
        <div class="field">
          <label class="field-label" for={searchId}>
            Rechercher un signal
          </label>
          <input id={searchId} class="input" type="search" placeholder="Nom, code, signification…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        </div>
        <Show when={filter_signals(family(), query()).length > 0} fallback={<p role="status">Aucun signal ne correspond.</p>}>
          <ul class="memo-signals">
            <For each={filter_signals(family(), query())}>
              {(s) => (
                <li>
                  <button type="button" class="memo-signal" onClick={() => setMemoPlace(`signal/${s.id}`)}>
                    <Schematic code={s.code} />
                    <span>
                      <span class="memo-signal-name">{s.name}</span>
                      <span class="card-note">{family_label(s.family)}</span>
                    </span>
                  </button>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </div>
    }>
      <SignalPage id={open()!} onBack={() => setMemoPlace('')} />
    </Show>
  );
}

export function SignalsMemo() {
  const [view, setView] = createSignal<(typeof SIGNAL_VIEWS)[number]>('Signaux');
  return (
    <div class="tool-stack">
      <p class="card-text">
        <strong>Signalisation latérale</strong> — Indications, châssis-écrans, hiérarchie des feux, fonctionnement du BAL et matériel : tout le panneau
        lumineux, de la lampe au mécanicien.
      </p>
      <Choice label="Vue" hideLabel options={SIGNAL_VIEWS.map((v) => ({ id: v, label: v }))} value={view()} onChange={setView} />
      <Switch>
        <Match when={view() === 'Signaux'}>
          <SignalList />
        </Match>
        <Match when={view() === 'Châssis'}>
          <section class="card" aria-label="Châssis">
            <h2 class="card-title">Châssis-écrans C, F et H</h2>
            <p>{CHASSIS_TEXTS.intro}</p>
            <For each={CHASSIS}>
              {(c) => (
                <>
                  <h3 class="tool-step-title">{c.title}</h3>
                  <ul class="tool-bullets">
                    <For each={c.lamps}>
                      {(l) => (
                        <li>
                          <Lamp colour={l.colour} />
                          {LAMP_COLOURS[l.colour].label} — {l.role}
                        </li>
                      )}
                    </For>
                  </ul>
                  <p>
                    <strong>Indications et combinaisons : </strong>
                    {c.aspects.join(' · ')}
                  </p>
                </>
              )}
            </For>
            <h3 class="tool-step-title">Œilleton</h3>
            <p>{CHASSIS_TEXTS.eyelet}</p>
            <p class="card-note">{CHASSIS_TEXTS.layout}</p>
          </section>
        </Match>
        <Match when={view() === 'Hiérarchie'}>
          <section class="card" aria-label="Hiérarchie">
            <h2 class="card-title">Hiérarchie des feux</h2>
            <p>De l’indication la plus restrictive à la moins restrictive :</p>
            <ol class="tool-plan">
              <For each={HIERARCHY}>
                {(h) => (
                  <li>
                    <strong>{h.code}</strong> — {h.text}
                  </li>
                )}
              </For>
            </ol>
            <ul class="tool-bullets">
              <For each={HIERARCHY_RULES}>{(r) => <li>{r}</li>}</For>
            </ul>
          </section>
        </Match>
        <Match when={view() === 'BAL'}>
          <section class="card" aria-label="BAL">
            <h2 class="card-title">Fonctionnement du block automatique lumineux</h2>
            <ul class="tool-bullets">
              <For each={BAL_TEXTS}>{(t) => <li>{t}</li>}</For>
            </ul>
          </section>
        </Match>
        <Match when={view() === 'Matériel'}>
          <section class="card" aria-label="Matériel">
            <h2 class="card-title">Chaîne du matériel d’un panneau lumineux</h2>
            <ol class="tool-plan">
              <For each={EQUIPMENT_CHAIN}>
                {(x) => (
                  <li>
                    <strong>{x.name}</strong>
                    {x.detail ? ` — ${x.detail}` : ''}
                    <br />
                    <span class="card-note">{x.role}</span>
                  </li>
                )}
              </For>
            </ol>
          </section>
        </Match>
      </Switch>
    </div>
  );
}
