// The one tab bar of the page: a `tablist` of buttons, the chosen one `aria-selected`. Four looks: the
// underlined tabs of a page's spaces (`tab-bar`), a row of buttons, the chosen one primary (`buttons`),
// secondary buttons marked by their selection alone (`secondary`), or chips (`chips`, the terrain layout's).
import { For, type JSX } from 'solid-js';

export interface TabItem<T> {
  id: T;
  label: JSX.Element;
  /** The tab's own id and the panel it controls, where a panel names its tab. */
  tabId?: string;
  controls?: string;
}

// Each look's classes: the bar's, then each tab's.
const LOOKS = {
  tabs: ['tab-bar', 'tab'],
  buttons: ['toolbar', 'button'],
  secondary: ['tabs', 'button secondary'],
  chips: ['chip-tabs', 'chip'],
} as const;

export function Tabs<T>(props: {
  label: string;
  tabs: readonly TabItem<T>[];
  selected: T;
  onSelect: (id: T) => void;
  look?: 'tabs' | 'buttons' | 'secondary' | 'chips';
}): JSX.Element {
  const buttons = () => props.look === 'buttons';
  const bar = () => LOOKS[props.look ?? 'tabs'][0];
  const tab = () => LOOKS[props.look ?? 'tabs'][1];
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
