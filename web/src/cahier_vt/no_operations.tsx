// A fiche stored without any operation, made before its template had them: it says so, and whoever
// configures the book may give it its template's operations while it holds no pointing.
import { Show } from 'solid-js';
import { kind_of, take_template_operations, template_sections_for, type CahierVt, type Fiche } from './model';

export function NoOperations(props: { book: CahierVt; fiche: Fiche; configure: boolean; onChange: (b: CahierVt) => void }) {
  const count = () => template_sections_for(kind_of(props.book), props.fiche).reduce((n, s) => n + s.operations.length, 0);
  return (
    <div class="notice notice-warning">
      <p>Aucune opération sur cette fiche.</p>
      <Show when={props.configure && count() > 0}>
        <button
          type="button"
          class="button secondary"
          onClick={() => {
            const b = take_template_operations(props.book, props.fiche.id);
            if (b) props.onChange(b);
          }}
        >
          Reprendre les {count()} opérations de la fiche type
        </button>
      </Show>
    </div>
  );
}
