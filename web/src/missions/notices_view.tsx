// The mission notices inside the page, while somebody is signed in: pressed, a notice opens the user's work.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import { listen } from '../bridge';
import { CORE_EVENTS } from '../events';
import { X } from '../ui/icons';
import { NOTICE_MS, delivered_pairs, with_delivery, type MissionNotice } from './notices';
import './notices.css';

let counter = 0;

export function MissionNotices(props: { onOpen: () => void }) {
  const [shown, setShown] = createSignal<MissionNotice[]>([]);
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  const drop = (id: number) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
    setShown((list) => list.filter((n) => n.id !== id));
  };
  const deliver = (payload: unknown) => {
    const pairs = delivered_pairs(payload);
    if (pairs.length === 0) return;
    const next = counter + 1;
    counter += pairs.length;
    const list = with_delivery(shown(), pairs, next);
    // The notices pushed out lose their timers with them.
    for (const id of [...timers.keys()]) if (!list.some((n) => n.id === id)) drop(id);
    for (const n of list) if (!timers.has(n.id)) timers.set(n.id, setTimeout(() => drop(n.id), NOTICE_MS));
    setShown(list);
  };
  onMount(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    listen(CORE_EVENTS.missionNotices, (payload) => !gone && deliver(payload))
      .then((unsubscribe) => (gone ? unsubscribe() : (stop = unsubscribe)))
      .catch(() => undefined);
    onCleanup(() => {
      gone = true;
      stop?.();
      for (const t of timers.values()) clearTimeout(t);
      timers.clear();
    });
  });
  const open = (id: number) => {
    drop(id);
    props.onOpen();
  };
  return (
    <Show when={shown().length > 0}>
    <div class="mission-notices" role="region" aria-label="Nouvelles des missions">
      <For each={shown()}>
        {(n) => (
          <div class="toast mission-notice" role="status">
            <button type="button" class="toast-body" onClick={() => open(n.id)}>
              <strong class="toast-title">{n.title}</strong>
              <span class="toast-message">{n.text}</span>
            </button>
            <button type="button" class="icon-button toast-close" aria-label="Fermer" title="Fermer" onClick={() => drop(n.id)}>
              <X size={16} aria-hidden="true" />
            </button>
          </div>
        )}
      </For>
    </div>
    </Show>
  );
}
