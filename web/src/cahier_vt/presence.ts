// Where the user is in a shared book, told to the platform while any tab of the book is open: the point
// being signed in "Mon travail", or the reserves tab. The platform's reply lists the colleagues at work.
import { createSignal, onCleanup, onMount } from 'solid-js';
import { cahiers } from '../api/cahier_vt';
import { BUS, emit } from '../events';
import { colleagues_of, presence_place, type Person, type VtTarget } from './collaboration';

// A period, not a limit: a millisecond either way changes nothing a user or a colleague sees.
const PRESENCE_EVERY_MS = 6000;

export interface Presence {
  people: () => Person[];
  failed: () => boolean;
  /** The point being signed, or null; told at once. */
  setSigning: (target: VtTarget | null) => void;
  /** Tells the platform again at once (the user moved to another tab). */
  tell: () => void;
}

export function open_presence(props: {
  bookId: string;
  me: string;
  shared: () => boolean;
  onReserves: () => boolean;
  /** Whether a reply also asks the sync for the colleagues' latest acts ("Mon travail" is shown). */
  refreshes: () => boolean;
}): Presence {
  const [people, setPeople] = createSignal<Person[]>([]);
  const [failed, setFailed] = createSignal(false);
  let signing: VtTarget | null = null;
  // One request at a time: a slow platform never piles them up.
  let running = false;
  const tell = async () => {
    if (running || !props.shared()) return;
    running = true;
    const place = presence_place(props.onReserves(), signing);
    try {
      const reply = await cahiers.presence(props.bookId, place.target, place.reserve);
      setPeople(colleagues_of(reply, props.me));
      setFailed(false);
      if (props.refreshes()) emit(BUS.collaborationRefresh);
    } catch {
      setFailed(true);
    } finally {
      running = false;
    }
  };
  onMount(() => {
    void tell();
    const timer = setInterval(() => void tell(), PRESENCE_EVERY_MS);
    onCleanup(() => clearInterval(timer));
  });
  return {
    people,
    failed,
    setSigning: (target) => {
      signing = target;
      void tell();
    },
    tell: () => void tell(),
  };
}
