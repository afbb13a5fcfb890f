// The cable memo: a family and a pair count (kept for the session), and the colour of every conductor.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import { CABLE_FAMILIES as FAMILIES, COLOR_SWATCHES as COLOURS, conductors, pair_counts, type CableFamily as Family } from './cables';
import { SELECTION_KEY, read_selection } from './cable_selection';
import { Choice } from '../tools/fields';

function load(): string | null {
  try {
    return window.sessionStorage.getItem(SELECTION_KEY);
  } catch {
    return null;
  }
}

export function CableMemo() {
  const [selection, setSelection] = createSignal(read_selection(load()));
  const choose = (family: Family, count: number) => {
    const next = { family, count: pair_counts(family).includes(count) ? count : pair_counts(family)[0] };
    setSelection(next);
    try {
      window.sessionStorage.setItem(SELECTION_KEY, JSON.stringify(next));
    } catch {
      // Kept for this page only.
    }
  };
  const list = () => conductors(selection().family, selection().count);
  const tableId = createUniqueId();
  return (
    <div class="tool-stack">
      <section class="card" aria-label="Choix du câble">
        <Choice label="Famille" options={FAMILIES.map((f) => ({ id: f, label: f }))} value={selection().family} onChange={(f) => choose(f, selection().count)} />
        <Choice
          label="Nombre de paires"
          options={pair_counts(selection().family).map((n) => ({ id: String(n), label: `${n} p` }))}
          value={String(selection().count)}
          onChange={(n) => choose(selection().family, Number(n))}
        />
      </section>
      <section class="card table-card" aria-labelledby={tableId}>
        <div class="memo-table-head">
          <p class="eyebrow">Code couleur des câbles neufs</p>
          <h2 class="card-title" id={tableId}>
            Correspondances des conducteurs
          </h2>
          <p class="card-note">
            {selection().family} · {selection().count} paire{selection().count > 1 ? 's' : ''} · {list().length} conducteurs
          </p>
        </div>
        <Show when={list().length > 0} fallback={<p class="memo-table-head">Aucun fil disponible pour cette variante.</p>}>
          <div class="table-scroll">
            <table class="table">
              <thead>
                <tr>
                  <th scope="col">Paire</th>
                  <th scope="col">Conducteur</th>
                  <th scope="col">Couleur</th>
                </tr>
              </thead>
              <tbody>
                <For each={list()}>
                  {(c) => (
                    <tr>
                      <td>{c.pairNumber}</td>
                      <td>{c.conductorNumber}</td>
                      <td>
                        <span class="memo-swatch" classList={{ 'memo-swatch-clear': c.color === 'Incolore' }} style={{ background: COLOURS[c.color] }} aria-hidden="true" />
                        {c.color}
                      </td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        </Show>
      </section>
    </div>
  );
}
