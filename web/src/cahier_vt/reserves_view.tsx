// The reserves' piece: a new reserve, the search and quick filters, the order kept on this workstation,
// the share lifted, and the open and lifted reserves in two groups.
import { For, Show, createSignal } from 'solid-js';
import { Plus } from '../ui/icons';
import { add_reserve, autolift_skip_key, type AnomalySheet, type CahierVt, type Reserve, type Stamp } from './model';
import { pieces, tab_labels } from './layout';
import { reopen } from './groups';
import { filtered } from './reserve_rules';
import { ReserveRow, type ReserveRights } from './reserve_row';
import { s } from './all_conform';

const ORDER_KEY = 'cahier-vt-reserves-order';

export function ReservesView(props: {
  book: CahierVt;
  bookId: string;
  projectId: string;
  rights: ReserveRights;
  stamp: () => Stamp;
  focus: string | null;
  sheetOf: (reserveId: string) => AnomalySheet | undefined;
  onSheet?: (r: Reserve) => void;
  onChange: (b: CahierVt) => void;
  saveFirst: () => Promise<boolean>;
}) {
  const [query, setQuery] = createSignal('');
  const [blocking, setBlocking] = createSignal(false);
  const [toSend, setToSend] = createSignal(false);
  const [newestFirst, setNewestFirst] = createSignal(localStorage.getItem(ORDER_KEY) === 'desc');
  // Rows are keyed by reserve id, so that a change (a letter typed) keeps the row, its focus and its unfolding.
  const [opened, setOpened] = createSignal<Set<string>>(new Set(props.focus ? [props.focus] : []));
  const toggle = (id: string, open: boolean) => {
    const next = new Set(opened());
    if (open) next.add(id);
    else next.delete(id);
    setOpened(next);
  };
  const byId = (id: string) => props.book.reserves.find((r) => r.id === id);
  const toggleOrder = () => {
    setNewestFirst(!newestFirst());
    localStorage.setItem(ORDER_KEY, newestFirst() ? 'desc' : 'asc');
  };
  const shown = () => filtered(props.book, { query: query(), blocking: blocking(), toSend: toSend(), newestFirst: newestFirst() }, props.sheetOf);
  const total = () => props.book.reserves.length;
  const lifted = () => props.book.reserves.filter((r) => r.lift).length;
  const blockingCount = () => props.book.reserves.filter((r) => !r.lift && r.blocking === true).length;
  const toSendCount = () => props.book.reserves.filter((r) => props.sheetOf(r.id)?.status === 'a_envoyer').length;
  const searching = () => !!query().trim();
  const add = () => {
    const made = add_reserve(props.book, 'Nouvelle réserve', null);
    props.onChange(made.book);
    toggle(made.reserve.id, true);
    requestAnimationFrame(() => document.getElementById(`vt-res-id-${made.reserve.id}`)?.focus());
  };
  const doReopen = (r: Reserve) => {
    // A reserve reopened by hand stays open even though its anomaly sheet is closed.
    if (props.sheetOf(r.id)?.status === 'cloturee') localStorage.setItem(autolift_skip_key(props.bookId, r.id), '1');
    props.onChange(reopen(props.book, r.id));
  };
  const row = (id: string) => (
    <Show when={byId(id)}>
      {(r) => (
    <ReserveRow
      book={props.book}
      bookId={props.bookId}
      projectId={props.projectId}
      reserve={r()}
      rights={props.rights}
      stamp={props.stamp}
      open={opened().has(id)}
      onToggle={(open) => toggle(id, open)}
      sheet={props.sheetOf(id)}
      onSheet={props.onSheet}
      onReopen={doReopen}
      onChange={props.onChange}
      saveFirst={props.saveFirst}
    />
      )}
    </Show>
  );
  return (
    <section class="stack" aria-labelledby="vt-reserves-title">
      <h2 id="vt-reserves-title" class="section-title">{tab_labels(props.book).reservesTitle}</h2>
      <p class="field-hint">Anomalies, malfaçons et écarts constatés.</p>
      <div class="toolbar">
        <span data-testid="vt-reserves-lifted">{lifted()} / {total()} levée{s(lifted())}</span>
        <progress max={Math.max(1, total())} value={lifted()} aria-label="Réserves levées" />
      </div>
      <Show when={props.rights.point}>
        <div class="button-row">
          <button type="button" class="button primary" onClick={add}><Plus size={16} aria-hidden="true" /> Nouvelle réserve</button>
        </div>
      </Show>
      <div class="toolbar">
        <label class="visually-hidden" for="vt-reserve-search">Rechercher une réserve</label>
        <input id="vt-reserve-search" class="input" type="search" placeholder="Rechercher : repère, réserve, observation…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        <button type="button" class="button secondary" aria-pressed={blocking()} onClick={() => setBlocking(!blocking())}>Bloquantes {blockingCount()}</button>
        <button type="button" class="button secondary" aria-pressed={toSend()} onClick={() => setToSend(!toSend())}>FA à envoyer {toSendCount()}</button>
        <button type="button" class="button secondary" onClick={toggleOrder}>{newestFirst() ? 'Plus récentes d’abord' : 'R1 en premier'}</button>
      </div>
      <Show when={total() === 0}>
        <p class="empty-state">Néant — aucune réserve ni écart. La pièce {pieces(props.book).reserves} sera imprimée avec la mention « Néant ».</p>
      </Show>
      <Show when={total() > 0 && shown().length === 0}>
        <p class="empty-state">Aucune réserve ne correspond à la recherche.</p>
      </Show>
      <Show when={shown().some((r) => !r.lift)}>
        <h3 class="field-label">Ouvertes</h3>
        <For each={shown().filter((r) => !r.lift).map((r) => r.id)}>{row}</For>
      </Show>
      <Show when={shown().some((r) => r.lift)}>
        <details open={searching()}>
          <summary class="field-label">Levées ({shown().filter((r) => r.lift).length})</summary>
          <For each={shown().filter((r) => r.lift).map((r) => r.id)}>{row}</For>
        </details>
      </Show>
    </section>
  );
}
