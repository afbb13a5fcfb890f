// The way through a list shown a page at a time.
import { Show } from 'solid-js';

export function Pager(props: { page: number; pages: number; onPage: (page: number) => void; /** Said after the page's number. */ note?: string }) {
  return (
    <div class="pager">
      <button type="button" class="button secondary" disabled={props.page <= 1} onClick={() => props.onPage(props.page - 1)}>
        Précédente
      </button>
      <span>
        Page {props.page} / {props.pages}
        <Show when={props.note}> · {props.note}</Show>
      </span>
      <button type="button" class="button secondary" disabled={props.page >= props.pages} onClick={() => props.onPage(props.page + 1)}>
        Suivante
      </button>
    </div>
  );
}
