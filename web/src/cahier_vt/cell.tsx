// One cell of a group fiche: a button showing its code; a click opens the menu of codes, and the keys
// c, a, n, r set C, NA, NC, R (R asks for a reserve), Backspace or Delete clears, Escape closes the menu.
import { For, Show, createSignal } from 'solid-js';
import { RESULT_LABELS } from './model';

const KEYS: Record<string, string> = { c: 'C', a: 'NA', n: 'NC', r: 'R' };

/** The code a key sets on a cell: '' clears, null for a key that does nothing. */
export function code_of_key(key: string): string | null {
  if (key === 'Backspace' || key === 'Delete') return '';
  return KEYS[key.toLowerCase()] ?? null;
}

export function Cell(props: {
  value: string;
  label: string;
  editable: boolean;
  /** The cell follows a reserve: a click explains instead of changing it. */
  follows: boolean;
  onSet: (code: string) => void;
  onLocked: () => void;
}) {
  const [menu, setMenu] = createSignal(false);
  const set = (code: string) => {
    setMenu(false);
    props.onSet(code);
  };
  return (
    <span class="vt-cell">
      <button
        type="button"
        class="vt-cell-button"
        aria-label={`${props.label} : ${props.value || 'vide'}`}
        aria-haspopup={props.editable && !props.follows ? 'menu' : undefined}
        aria-expanded={props.editable && !props.follows ? menu() : undefined}
        disabled={!props.editable && !props.follows}
        onClick={() => (props.follows ? props.onLocked() : setMenu(!menu()))}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && menu()) {
            e.preventDefault();
            e.stopPropagation();
            setMenu(false);
            return;
          }
          if (!props.editable || props.follows) return;
          const code = code_of_key(e.key);
          if (code === null || e.ctrlKey || e.metaKey || e.altKey) return;
          e.preventDefault();
          set(code);
        }}
      >
        {props.value || '·'}
      </button>
      <Show when={menu()}>
        <span class="vt-cell-menu" role="menu" aria-label={props.label}>
          <For each={Object.entries(RESULT_LABELS)}>
            {([k, title]) => (
              <button type="button" role="menuitem" class="button secondary" title={title} onClick={() => set(k)}>{k}</button>
            )}
          </For>
          <button type="button" role="menuitem" class="button secondary" onClick={() => set('')}>Effacer</button>
        </span>
      </Show>
    </span>
  );
}
