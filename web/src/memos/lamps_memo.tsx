// The lamp memo: a search over the sections and their rows, a table of contents, and the tables; a section
// whose applicable tables hold more than this memo says so.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import { search_lamps } from './lamps';
import { ToComplete } from './place';

export function LampsMemo() {
  const [query, setQuery] = createSignal('');
  const searchId = createUniqueId();
  const shown = () => search_lamps(query());
  const anchor = (id: string) => `lampes-${id}`;
  return (
    <div class="tool-stack">
      <div class="field">
        <label class="field-label" for={searchId}>
          Rechercher dans le mémo
        </label>
        <input
          id={searchId}
          class="input"
          type="search"
          placeholder="Rechercher une lampe, une tension, une alimentation… (ex. 7,2 V, KVB, DATZD)"
          value={query()}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
      </div>
      <Show when={shown().length > 0} fallback={<p role="status">Rien ne correspond à « {query().trim()} »</p>}>
        <nav class="card" aria-label="Rubriques">
          <h2 class="card-title">Rubriques</h2>
          <ul class="memo-toc">
            <For each={shown()}>
              {(s) => (
                <li>
                  <a
                    class="link-button"
                    href={`#${anchor(s.id)}`}
                    onClick={(e) => {
                      e.preventDefault();
                      document.getElementById(anchor(s.id))?.scrollIntoView({ block: 'start' });
                    }}
                  >
                    {s.title}
                  </a>
                </li>
              )}
            </For>
          </ul>
        </nav>
        <For each={shown()}>
          {(s) => (
            <section class="card table-card" aria-labelledby={anchor(s.id)}>
              <div class="memo-table-head">
                <h2 class="card-title" id={anchor(s.id)}>
                  {s.title}
                </h2>
                <Show when={s.intro}>
                  <p class="card-note">{s.intro}</p>
                </Show>
              </div>
              <Show when={s.rows.length > 0} fallback={<p class="memo-table-head"><ToComplete what="Valeurs de la réglementation et des constructeurs" /></p>}>
                <div class="table-scroll">
                  <table class="table">
                    <thead>
                      <tr>
                        <For each={s.columns}>{(c) => <th scope="col">{c}</th>}</For>
                      </tr>
                    </thead>
                    <tbody>
                      <For each={s.rows}>
                        {(row) => (
                          <tr>
                            <For each={row}>{(cell, i) => (i() === 0 ? <th scope="row">{cell}</th> : <td>{cell}</td>)}</For>
                          </tr>
                        )}
                      </For>
                    </tbody>
                  </table>
                </div>
                <Show when={!s.complete && !query().trim()}>
                  <p class="memo-table-head card-note">Autres lignes de cette rubrique : <ToComplete /></p>
                </Show>
              </Show>
            </section>
          )}
        </For>
      </Show>
    </div>
  );
}
