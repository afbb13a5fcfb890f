// The bipolar cut-out memo: the principle of the two-voltmeter check, and each equipment with where to connect,
// what to operate, what to read and its procedure.
import { For, Show, createUniqueId } from 'solid-js';
import { CUTOUT_EQUIPMENT, CUTOUT_GROUPS, CUTOUT_INTRO, METHOD_LABELS, PRINCIPLE, equipment_by_id } from './cutouts';
import { CutoutFigure } from './cutout_figures';
import { memoPlace, setMemoPlace } from './place';
import { BUS, emit } from '../events';
import { show_error } from '../ui/toast';

/** Asks the workspace to open a procedure; says so when nobody could. */
export function open_procedure(reference: string) {
  const handled = !emit(BUS.procedure, reference, true);
  if (!handled) show_error(`${reference} n’est pas disponible dans votre bibliothèque`);
}

function Principle() {
  const id = createUniqueId();
  const list = (items: string[]) => (
    <ul class="tool-bullets">
      <For each={items}>{(x) => <li>{x}</li>}</For>
    </ul>
  );
  return (
    <section class="card" aria-labelledby={id}>
      <h2 class="card-title" id={id}>
        Principe et méthode générale
      </h2>
      {list(PRINCIPLE.setup)}
      <h3 class="tool-step-title">Ce que l’on doit lire</h3>
      {list(PRINCIPLE.readings)}
      <h3 class="tool-step-title">Ce que la lecture révèle</h3>
      {list(PRINCIPLE.diagnosis)}
      <h3 class="tool-step-title">Avant de commencer</h3>
      {list(PRINCIPLE.preconditions)}
      <div class="memo-figures">
        <For each={['principe-ferme', 'principe-ouvert', 'schema-equivalent']}>{(id) => <CutoutFigure id={id} />}</For>
      </div>
    </section>
  );
}

export function CutoutsMemo() {
  const selected = () => equipment_by_id(memoPlace().split('/')[0]);
  const titleId = createUniqueId();
  return (
    <div class="tool-stack">
      <p class="card-text">{CUTOUT_INTRO}</p>
      <nav class="card" aria-label="Choix du matériel">
        <div class="tool-choice">
          <button type="button" class="chip" aria-pressed={selected() ? 'false' : 'true'} onClick={() => setMemoPlace('')}>
            Principe et méthode générale
          </button>
        </div>
        <For each={CUTOUT_GROUPS}>
          {(group) => (
            <div class="field">
              <span class="field-label">{group}</span>
              <div class="tool-choice">
                <For each={CUTOUT_EQUIPMENT.filter((x) => x.group === group)}>
                  {(x) => (
                    <button type="button" class="chip" aria-pressed={selected()?.id === x.id ? 'true' : 'false'} onClick={() => setMemoPlace(x.id)}>
                      {x.label}
                    </button>
                  )}
                </For>
              </div>
            </div>
          )}
        </For>
      </nav>
      <Show when={selected()} fallback={<Principle />}>
        {(x) => (
          <section class="card" aria-labelledby={titleId}>
            <p class="eyebrow">{x().group}</p>
            <h2 class="tool-verdict-title" id={titleId}>
              {x().label}
            </h2>
            <p>
              {x().procedure} {x().section} · {METHOD_LABELS[x().method]}
            </p>
            <p>{x().summary}</p>
            <dl class="memo-facts">
              <dt>Où brancher V1 et V2</dt>
              <dd>
                <ul class="tool-bullets">
                  <For each={x().connect}>{(t) => <li>{t}</li>}</For>
                </ul>
              </dd>
              <dt>Quoi manœuvrer</dt>
              <dd>
                <ol class="tool-plan">
                  <For each={x().operate}>{(t) => <li>{t}</li>}</For>
                </ol>
              </dd>
              <dt>Ce que tu dois lire</dt>
              <dd>
                <table class="table">
                  <thead>
                    <tr>
                      <th scope="col">État</th>
                      <th scope="col">V1</th>
                      <th scope="col">V2</th>
                    </tr>
                  </thead>
                  <tbody>
                    <For each={x().read}>
                      {(r) => (
                        <tr>
                          <th scope="row">{r.state}</th>
                          <td>{r.v1}</td>
                          <td>{r.v2}</td>
                        </tr>
                      )}
                    </For>
                  </tbody>
                </table>
                <p class="card-note">Une autre lecture : voir « Ce que la lecture révèle » dans le principe.</p>
              </dd>
              <dt>Illustrations</dt>
              <dd>
                <div class="memo-figures">
                  <For each={x().figures}>{(id) => <CutoutFigure id={id} />}</For>
                </div>
              </dd>
            </dl>
            <div>
              <button type="button" class="button secondary" onClick={() => open_procedure(x().procedure)}>
                Mode opératoire {x().procedure}
              </button>
            </div>
          </section>
        )}
      </Show>
    </div>
  );
}
