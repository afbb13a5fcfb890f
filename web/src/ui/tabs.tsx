// The one tab bar of the page: a `tablist` of buttons, the chosen one `aria-selected`. Three looks: the
// underlined tabs of a page's spaces (`tab-bar`), a row of buttons, the chosen one primary (`buttons`), or
// secondary buttons marked by their selection alone (`secondary`).
import { For, type JSX } from 'solid-js';

export interface TabItem<T> {
  id: T;
  label: JSX.Element;
  /** The tab's own id and the panel it controls, where a panel names its tab. */
  tabId?: string;
  controls?: string;
}

export function Tabs<T>(props: {
  label: string;
  tabs: readonly TabItem<T>[];
  selected: T;
  onSelect: (id: T) => void;
  look?: 'tabs' | 'buttons' | 'secondary';
}): JSX.Element {
  const buttons = () => props.look === 'buttons';
  const bar = () => (buttons() ? 'toolbar' : props.look === 'secondary' ? 'tabs' : 'tab-bar');
  const tab = () => (buttons() ? 'button' : props.look === 'secondary' ? 'button secondary' : 'tab');
  return (
    <div role="tablist" class={bar()} aria-label={props.label}>
      <For each={props.tabs}>
        {(t) => (
          <button
            type="button"
            role="tab"
            id={t.tabId}
            aria-controls={t.controls}
            aria-selected={props.selected === t.id}
            class={tab()}
            classList={buttons() ? { primary: props.selected === t.id, secondary: props.selected !== t.id } : {}}
            onClick={() => props.onSelect(t.id)}
          >
            {t.label}
          </button>
        )}
      </For>
    </div>
  );
}
