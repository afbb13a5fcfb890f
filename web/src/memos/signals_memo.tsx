// The signals memo: its five views, the list of signals with its filter and search, and a signal's page. No
// aspect is drawn that is not written: the drawings and texts not written yet are marked to be completed.
import { For, Match, Show, Switch, createSignal, createUniqueId } from 'solid-js';
import { EQUIPMENT_CHAIN, SIGNALS, SIGNAL_FAMILIES, SIGNAL_VIEWS, family_label, filter_signals, schematic } from './signals';
import { ToComplete, memoPlace, setMemoPlace } from './place';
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
  const signal = () => SIGNALS.find((s) => s.id === props.id)!;
  const titleId = createUniqueId();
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
        <For each={['Jour', 'Nuit', 'Clignotant']}>
          {(when) => (
            <figure class="memo-aspect">
              <div class="memo-aspect-box">
                <ToComplete what="Dessin" />
              </div>
              <figcaption>{when}</figcaption>
            </figure>
          )}
        </For>
      </div>
      <h3 class="tool-step-title">À retenir</h3>
      <p>
        <ToComplete what="Signification et conduite à tenir" />
      </p>
      <h3 class="tool-step-title">Représentation schématique</h3>
      <p>
        <Schematic code={signal().code} />{' '}
        <span class="card-note">{schematic(signal().code).blinking ? 'Code du panneau, cerclé : indication clignotante.' : 'Code du panneau.'}</span>
      </p>
      <p>
        Affichable sur les châssis … <ToComplete />
      </p>
      <h3 class="tool-step-title">Voir aussi</h3>
      <p>
        <ToComplete />
      </p>
    </section>
  );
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
            <p>
              Positions des feux, couleurs possibles, aspects et combinaisons présentés, feu auxiliaire « Œilleton » : <ToComplete />
            </p>
          </section>
        </Match>
        <Match when={view() === 'Hiérarchie'}>
          <section class="card" aria-label="Hiérarchie">
            <h2 class="card-title">Hiérarchie des feux</h2>
            <p>
              <ToComplete />
            </p>
          </section>
        </Match>
        <Match when={view() === 'BAL'}>
          <section class="card" aria-label="BAL">
            <h2 class="card-title">Fonctionnement du block automatique lumineux</h2>
            <p>
              <ToComplete />
            </p>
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
                  </li>
                )}
              </For>
              <li>
                <ToComplete what="Suite de la chaîne" />
              </li>
            </ol>
          </section>
        </Match>
      </Switch>
    </div>
  );
}
