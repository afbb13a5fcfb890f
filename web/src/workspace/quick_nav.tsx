// Quick navigation (Ctrl+K / ⌘+K): the areas the user may enter, filtered by the typed text.
import { For, Show, createMemo } from 'solid-js';
// Named parts, not the `Dialog.` namespace: the component library's alert dialog reassigns the
// shared root's `Content` to its own, which would turn this dialog into an alert dialog.
import * as Dialog from '@kobalte/core/dialog';
import { X } from '../ui/icons';
import { QUICK_NAV_ORDER, display_label } from '../areas';
import { allowed, go, quickNav, setQuickNav } from './frame_state';
import { AREA_ICONS } from './icons';

export function QuickNav() {
  let input!: HTMLInputElement;
  const matches = createMemo(() => {
    const text = (quickNav() ?? '').toLocaleLowerCase('fr');
    return QUICK_NAV_ORDER.filter((a) => allowed(a) && display_label(a).toLocaleLowerCase('fr').includes(text));
  });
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
              <Dialog.CloseButton class="icon-button" aria-label="Fermer" title="Fermer">
                <X size={16} aria-hidden="true" />
              </Dialog.CloseButton>
            </div>
            <input
              ref={input}
              class="input quick-nav-input"
              type="search"
              placeholder="Rechercher une page…"
              aria-label="Rechercher une page…"
              value={quickNav() ?? ''}
              onInput={(e) => setQuickNav(e.currentTarget.value)}
            />
            <ul class="quick-nav-list" aria-label="Pages">
              <For each={matches()}>
                {(a) => {
                  const Icon = AREA_ICONS[a];
                  return (
                    <li>
                      <button
                        type="button"
                        class="quick-nav-item"
                        onClick={() => {
                          setQuickNav(null);
                          void go(a);
                        }}
                      >
                        <Icon size={16} aria-hidden="true" />
                        {display_label(a)}
                      </button>
                    </li>
                  );
                }}
              </For>
            </ul>
            <Show when={matches().length === 0}>
              <p class="quick-nav-empty">Aucune page ne correspond.</p>
            </Show>
            <p class="quick-nav-foot">Navigation rapide · La recherche métier sera ajoutée avec les données.</p>
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
