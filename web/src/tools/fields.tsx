// Small form pieces shared by the calculators: a number field that says when its text is not a number, and a
// choice between a few options shown as pressed buttons.
import { For, Show, createUniqueId, type JSX } from 'solid-js';
import { read_number } from './numbers';

export function NumberField(props: {
  label: string;
  value: string;
  onInput: (v: string) => void;
  unit?: string;
  hint?: string;
  placeholder?: string;
  name?: string;
}) {
  const id = createUniqueId();
  const invalid = () => read_number(props.value).invalid;
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {props.label}
        <Show when={props.unit}>
          <span class="tool-unit"> ({props.unit})</span>
        </Show>
      </label>
      <input
        id={id}
        name={props.name}
        class="input"
        inputmode="decimal"
        autocomplete="off"
        value={props.value}
        placeholder={props.placeholder}
        aria-invalid={invalid() ? 'true' : undefined}
        aria-describedby={invalid() || props.hint ? `${id}-note` : undefined}
        onInput={(e) => props.onInput(e.currentTarget.value)}
      />
      <Show when={invalid()} fallback={<Show when={props.hint}>{(h) => <p class="field-hint" id={`${id}-note`}>{h()}</p>}</Show>}>
        <p class="field-error" id={`${id}-note`}>
          Valeur non numérique : elle n’est pas prise en compte.
        </p>
      </Show>
    </div>
  );
}

export function Choice<T extends string>(props: {
  label: string;
  options: readonly { id: T; label: string; detail?: string }[];
  value: T;
  onChange: (v: T) => void;
  hideLabel?: boolean;
}) {
  return (
    <div class="field">
      <span class="field-label" classList={{ 'visually-hidden': !!props.hideLabel }} aria-hidden="true">
        {props.label}
      </span>
      <div class="tool-choice" role="group" aria-label={props.label}>
        <For each={props.options}>
          {(o) => (
            <button
              type="button"
              class="chip"
              aria-pressed={props.value === o.id ? 'true' : 'false'}
              onClick={() => props.onChange(o.id)}
            >
              <span>{o.label}</span>
              <Show when={o.detail}>
                <span class="tool-choice-detail">{o.detail}</span>
              </Show>
            </button>
          )}
        </For>
      </div>
    </div>
  );
}

export function Breadcrumb(props: { root: string; title: string; onRoot: () => void; children?: JSX.Element }) {
  return (
    <nav class="tool-breadcrumb" aria-label="Fil d’Ariane de la page">
      <button type="button" class="link-button" data-terrain-back onClick={props.onRoot}>
        {props.root}
      </button>
      <span aria-hidden="true"> / </span>
      <span aria-current="page">{props.title}</span>
      {props.children}
    </nav>
  );
}

/** Moving between the catalogue and a tool gives the focus to the new heading, as moving between areas does. */
export function focus_heading() {
  requestAnimationFrame(() => {
    for (const h of document.querySelectorAll<HTMLElement>('#content [data-page-heading]')) {
      if (h.offsetParent !== null) return h.focus();
    }
  });
}
