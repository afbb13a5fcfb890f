// Quick navigation (Ctrl+K / ⌘+K): the areas the user may enter, filtered by the typed text
// (case ignored), chosen with the arrow keys and Enter or by pointer.
import { For, Show, createEffect, createMemo, createSignal, createUniqueId } from 'solid-js';
// Named parts, not the `Dialog.` namespace: the component library's alert dialog reassigns the
// shared root's `Content` to its own, which would turn this dialog into an alert dialog.
import * as Dialog from '@kobalte/core/dialog';
import { X } from '../ui/icons';
import { business_search_hint, display_label, quick_nav_areas, type Area } from '../nav/areas';
import { terrain } from '../prefs';
import { allowed, go, quickNav, setQuickNav } from '../nav/frame_state';
import { AREA_ICONS } from './icons';

const apple = () => /Mac|iPhone|iPad|iPod/.test(navigator.platform || navigator.userAgent);

/** The shortcut as this system writes it. */
export function shortcut_hint(): string {
  return apple() ? '⌘ K' : 'Ctrl K';
}

export function QuickNav() {
  let input!: HTMLInputElement;
  const listId = createUniqueId();
  const [active, setActive] = createSignal(0);
  const matches = createMemo(() => quick_nav_areas(quickNav() ?? '', terrain(), allowed));
  // A new text starts again from the first entry.
  createEffect(() => {
    matches();
    setActive(0);
  });
  const optionId = (i: number) => `${listId}-${i}`;
  const choose = (a: Area) => {
    setQuickNav(null);
    void go(a);
  };
  const move = (delta: number) => {
    const n = matches().length;
    if (n === 0) return;
    const next = (active() + delta + n) % n;
    setActive(next);
    document.getElementById(optionId(next))?.scrollIntoView({ block: 'nearest' });
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown') move(1);
    else if (e.key === 'ArrowUp') move(-1);
    else if (e.key === 'Home' && e.ctrlKey) setActive(0);
    else if (e.key === 'End' && e.ctrlKey) setActive(Math.max(0, matches().length - 1));
    else if (e.key === 'Enter') {
      const a = matches()[active()];
      if (a) choose(a);
    } else return;
    e.preventDefault();
  };
  return (
    <Dialog.Root open={quickNav() !== null} onOpenChange={(open) => !open && setQuickNav(null)} modal>
      <Dialog.Portal>
        <Dialog.Overlay class="dialog-overlay" />
        <div class="dialog-positioner dialog-top">
          <Dialog.Content
            class="dialog quick-nav"
            onOpenAutoFocus={(e) => {
              e.preventDefault();
              input.focus();
            }}
          >
            <div class="dialog-head">
              <Dialog.Title class="dialog-title">Navigation rapide</Dialog.Title>
              <Dialog.CloseButton class="icon-button" aria-label="Fermer" title="Fermer" data-terrain-back>
                <X size={16} aria-hidden="true" />
              </Dialog.CloseButton>
            </div>
            <input
              ref={input}
              class="input quick-nav-input"
              type="text"
              role="combobox"
              autocomplete="off"
              spellcheck={false}
              aria-expanded={matches().length > 0}
              aria-controls={listId}
              aria-autocomplete="list"
              aria-activedescendant={matches().length > 0 ? optionId(active()) : undefined}
              placeholder="Rechercher une page…"
              aria-label="Rechercher une page…"
              value={quickNav() ?? ''}
              onInput={(e) => setQuickNav(e.currentTarget.value)}
              onKeyDown={onKeyDown}
            />
            <Show when={matches().length > 0}>
            <ul id={listId} class="quick-nav-list" role="listbox" aria-label="Pages">
              <For each={matches()}>
                {(a, i) => {
                  const Icon = AREA_ICONS[a];
                  return (
                    <li
                      id={optionId(i())}
                      role="option"
                      class="quick-nav-item"
                      classList={{ active: active() === i() }}
                      aria-selected={active() === i()}
                      onPointerMove={() => setActive(i())}
                      onClick={() => choose(a)}
                    >
                      <Icon size={16} aria-hidden="true" />
                      {display_label(a)}
                    </li>
                  );
                }}
              </For>
            </ul>
            </Show>
            <Show when={matches().length === 0}>
              <p class="quick-nav-empty" role="status">
                Aucune page ne correspond.
              </p>
            </Show>
            <p class="quick-nav-foot">
              {business_search_hint(terrain(), allowed)} Navigation rapide · La recherche métier sera ajoutée avec les données.
            </p>
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
