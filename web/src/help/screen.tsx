// "Aide": the help centre, its search, the step-by-step guide beside an illustrative demonstration, and the
// glossary. Nothing here sends a command: the demonstration's data are fictitious.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import { GLOSSARY, NO_GUIDE, search_guides, type Guide } from './guides';
import { glossary } from '../glossary/store';
import { entry_of_term } from '../glossary/rules';
import { BUS, emit } from '../events';
import '../tools/tools.css';

function GuideCard(props: { guide: Guide }) {
  const [step, setStep] = createSignal(0);
  const current = () => props.guide.steps[step()];
  const titleId = createUniqueId();
  const last = () => props.guide.steps.length - 1;
  return (
    <article class="card help-guide" aria-labelledby={titleId}>
      <p class="eyebrow">{props.guide.subtitle}</p>
      <h2 class="tool-verdict-title" id={titleId}>
        {props.guide.title}
      </h2>
      <div class="help-columns">
        <div class="tool-stack">
          <ol class="help-steps">
            <For each={props.guide.steps}>
              {(s, i) => (
                <li>
                  <button type="button" class="help-step" aria-current={i() === step() ? 'step' : undefined} onClick={() => setStep(i())}>
                    <span class="tool-step-number" aria-hidden="true">
                      {i() + 1}
                    </span>
                    <span>{s.title}</span>
                  </button>
                </li>
              )}
            </For>
          </ol>
          <div class="help-step-body" aria-live="polite">
            <h3 class="tool-step-title">
              Étape {step() + 1} · {current().title}
            </h3>
            <p>{current().text}</p>
            <p class="card-note">Où : {current().control}</p>
          </div>
          <div class="button-row">
            <button type="button" class="button secondary" disabled={step() === 0} onClick={() => setStep(step() - 1)}>
              Étape précédente
            </button>
            <button type="button" class="button primary" disabled={step() === last()} onClick={() => setStep(step() + 1)}>
              Étape suivante
            </button>
          </div>
        </div>
        <aside class="help-demo" aria-label="Démonstration illustrative">
          <p class="eyebrow">Démonstration illustrative</p>
          <p class="card-note">Données fictives · aucune saisie réelle</p>
          <div class="help-demo-sheet">
            <span class="badge badge-info">{current().demo.status}</span>
            <For each={current().demo.lines}>{(l) => <p>{l}</p>}</For>
          </div>
        </aside>
      </div>
      <p class="notice notice-warning">{props.guide.tip}</p>
    </article>
  );
}

export function HelpScreen() {
  const id = createUniqueId();
  const searchId = createUniqueId();
  const [query, setQuery] = createSignal('');
  const shown = () => search_guides(query());
  return (
    <section class="page" aria-labelledby={id}>
      <header class="page-header">
        <div>
          <p class="eyebrow">LE GUIDE TERRAIN</p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            Le centre d’aide Quentrovia.
          </h1>
          <p class="page-subtitle">Des guides pratiques pour retrouver un geste, comprendre un terme et avancer sur le terrain.</p>
        </div>
      </header>
      <div class="field memo-search">
        <label class="field-label" for={searchId}>
          Que souhaites-tu faire ?
        </label>
        <input
          id={searchId}
          class="input"
          type="search"
          placeholder="Rechercher : FA, réserve, MOE, clôturer…"
          value={query()}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
      </div>
      <Show when={shown().length > 0} fallback={<p role="status">{NO_GUIDE}</p>}>
        <For each={shown()}>{(g) => <GuideCard guide={g} />}</For>
      </Show>
      <section class="card" aria-labelledby={`${id}-glossary`}>
        <h2 class="card-title" id={`${id}-glossary`}>
          Le lexique du terrain
        </h2>
        <dl class="memo-facts">
          <For each={GLOSSARY}>
            {(g) => {
              // The abbreviation before the dash is the glossary's term, when the glossary holds it.
              const entry = () => entry_of_term(glossary().entries, g.term.split(' — ')[0]);
              return (
                <>
                  <dt>
                    <Show when={entry()} fallback={g.term}>
                      {(e) => (
                        <button type="button" class="link-button" title={`Voir « ${e().term} » dans le glossaire`} onClick={() => emit(BUS.glossary, e().id)}>
                          {g.term}
                        </button>
                      )}
                    </Show>
                  </dt>
                  <dd>{g.text}</dd>
                </>
              );
            }}
          </For>
        </dl>
      </section>
      <footer class="card help-footer">
        <p class="eyebrow">Un principe à retenir</p>
        <p class="help-principle">Chaque personne signe son propre constat. Les désaccords se vérifient ; ils ne s’effacent pas.</p>
      </footer>
    </section>
  );
}
