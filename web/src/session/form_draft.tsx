// The typed input of a dialog or a short form, kept on this device from its first key as the sheet editors keep
// theirs (session/drafts): a reload, a closed tab or a crash leaves it waiting, and the screen that opens the
// dialog offers it back above its content ("Saisies non enregistrées"). It goes once saved, or once let go
// ("Écarter"); a dialog closed by hand keeps it, since a tap beside the dialog is not a choice to lose it.
import { createEffect, createSignal, on, onCleanup, untrack, type Accessor } from 'solid-js';
import { FieldError, ReadFailed } from '../ui/alerts';
import { draft_box, drafts_dropped, list_drafts, type DraftEntry } from './drafts';
import { input_keeper, is_new_key, new_draft_key, offer_of, restorable } from './draft_rules';
import { DraftOffer, DraftsCard } from './drafts_view';
import { message_of } from '../bridge';

/** The key of the one input of a form that has a single one per project (a project's new record). */
export const NEW_RECORD = 'new';

export interface TypedInput<T> {
  /** The input was saved, or given up after its question: its draft goes. */
  saved(): void;
  /** A draft of this record offered in its dialog was taken back: it is this input's own from now on. */
  taken(key: string): void;
  /** Why the input could not be kept on this device, while it could not. */
  failure: Accessor<string | null>;
}

/**
 * Keeps `value` while `dirty` says it holds typed work (shortly after each change, at once when the page is hidden
 * or the dialog goes). A value no longer dirty (typed back to what it was) drops the draft. The draft's key is
 * `key`, or for a record `id` once saved and before that a key of this input's own (the one of the draft it was
 * taken back from, `resumed`), so that a second new record never writes over the first one's draft.
 */
export function keep_typed_input<T>(o: {
  form: string;
  projectId: string;
  label: () => string;
  value: () => T;
  dirty: () => boolean;
  revision?: () => number;
  /** False while the input may not be saved (a reader, a closed project): nothing is kept. */
  editable?: () => boolean;
  /** True while the record's own draft is offered and not answered: it is kept as it is, not written over. */
  held?: () => boolean;
  /** The draft this input was taken back from: its own. */
  resumed?: DraftEntry<T> | null;
} & ({ key: () => string } | { id: () => string | null })): TypedInput<T> {
  const box = draft_box<T>(o.form, o.projectId);
  const resumed = o.resumed ?? null;
  const own = resumed?.key ?? new_draft_key();
  const key = 'id' in o ? () => o.id() ?? own : o.key;
  // A new record's draft taken back holds unsaved work before anything more is typed.
  const resumedNew = 'id' in o && !!resumed && is_new_key(resumed.key);
  const dirty = () => (resumedNew && 'id' in o && o.id() === null) || o.dirty();
  const keeper = input_keeper<T>(box, resumed?.key ?? null);
  createEffect(
    on(
      [o.value, () => o.held?.() ?? false],
      ([v, held]) => {
        if (held || (o.editable && !untrack(o.editable))) return;
        untrack(() => keeper.changed(key(), v, dirty(), o.revision?.() ?? 0, o.label()));
      },
      { defer: true },
    ),
  );
  onCleanup(() => box.close());
  return {
    saved: () => keeper.saved(untrack(key)),
    taken: (k) => keeper.taken(k),
    failure: box.failure,
  };
}

/** The line under a dialog whose input could not be kept on this device. */
export function TypedInputFailure(props: { input: TypedInput<unknown> }) {
  return <FieldError message={props.input.failure() && `Saisie non conservée sur cet appareil : ${props.input.failure()}`} />;
}

/**
 * The inputs of some forms kept on this device and not saved, listed by the screen that opens their dialogs:
 * read again whenever `refresh` changes (a dialog closed), taken back or let go.
 */
export function waiting_inputs<T>(forms: string[], projectId: string, refresh: () => unknown) {
  const [entries, setEntries] = createSignal<(DraftEntry<T> & { form: string })[]>([]);
  const [failure, setFailure] = createSignal<string | null>(null);
  const read = async () => {
    try {
      const lists = await Promise.all(forms.map((form) => list_drafts<T>(form, projectId).then((l) => l.map((e) => ({ ...e, form })))));
      setEntries(lists.flat());
      setFailure(null);
    } catch (f) {
      setFailure(message_of(f));
    }
  };
  createEffect(on([refresh, drafts_dropped], () => void read()));
  const boxes = new Map(forms.map((form) => [form, draft_box<T>(form, projectId)]));
  onCleanup(() => boxes.forEach((b) => b.close()));
  return {
    entries,
    failure,
    read,
    discard(e: DraftEntry<T> & { form: string }) {
      boxes.get(e.form)?.drop(e.key, true);
      setEntries((list) => list.filter((x) => !(x.form === e.form && x.key === e.key)));
    },
  };
}

/** The card of a screen's waiting inputs, or the failure to read them. */
export function WaitingInputs<T>(props: {
  waiting: ReturnType<typeof waiting_inputs<T>>;
  onResume: (e: DraftEntry<T> & { form: string }) => void;
  hidden?: boolean;
  /** The inputs this screen can open (the others are offered by the dialog of their own record). */
  only?: (e: DraftEntry<T> & { form: string }) => boolean;
}) {
  return (
    <>
      <ReadFailed what="Saisies non enregistrées non lues" message={props.hidden ? null : props.waiting.failure()} onRetry={() => void props.waiting.read()} />
      <DraftsCard
        entries={props.hidden ? [] : props.waiting.entries().filter((e) => !props.only || props.only(e))}
        onResume={(e) => props.onResume(e as DraftEntry<T> & { form: string })}
        onDiscard={(e) => props.waiting.discard(e as DraftEntry<T> & { form: string })}
      />
    </>
  );
}

/**
 * Inside a dialog or form opened on a saved record (`key`; null: none, or one opened with its draft): the record's
 * input kept on this device, offered before it is typed over. `differs`: whether a draft holds more than the record
 * as the dialog shows it; one that does not is no work to offer, and goes. `holding` is true until the drafts were
 * read and while the offer waits for its answer: the dialog's input waits too, so that the draft is neither written
 * over nor lost.
 */
export function offered_input<T>(form: string, projectId: string, key: string | null, editable: () => boolean = () => true, differs?: (v: T) => boolean) {
  const [offer, setOffer] = createSignal<DraftEntry<T> | null>(null);
  const [failure, setFailure] = createSignal<string | null>(null);
  const [reading, setReading] = createSignal(key !== null && untrack(editable));
  const box = draft_box<T>(form, projectId);
  const read = () => {
    if (key === null || !editable()) return;
    list_drafts<T>(form, projectId).then(
      (found) => {
        setFailure(null);
        const { offer, drop } = offer_of(found, key, differs);
        if (drop) box.drop(drop.key, true);
        setOffer(offer);
        setReading(false);
      },
      (f) => {
        // Unread, the dialog is not held: the failure is told above it.
        setFailure(message_of(f));
        setReading(false);
      },
    );
  };
  read();
  onCleanup(() => box.close());
  return {
    offer,
    failure,
    read,
    holding: () => reading() || offer() !== null,
    taken: () => setOffer(null),
    discard: (e: DraftEntry<T>) => {
      setOffer(null);
      box.drop(e.key, true);
    },
  };
}

/** The offer of `offered_input`, or the failure to read it. */
export function InputOffer<T>(props: { offered: ReturnType<typeof offered_input<T>>; revision: number; onResume: (value: T, entry: DraftEntry<T>) => void }) {
  return (
    <>
      <ReadFailed what="Saisie non enregistrée non lue" message={props.offered.failure()} onRetry={props.offered.read} />
      <DraftOffer
        entry={props.offered.offer()}
        revision={props.revision}
        of={{ title: 'Saisie non enregistrée', since: 'Enregistré depuis, peut-être sur un autre poste : vérifiez les valeurs reprises avant d’enregistrer.' }}
        onResume={(e) => {
          props.offered.taken();
          props.onResume(e.value, e);
        }}
        onDiscard={props.offered.discard}
      />
    </>
  );
}

/**
 * A short input held by a part of a larger editor (a reserve's lift observations): kept on this device from the
 * first key, and put back where it was typed when that part shows again with nothing typed in it. `restored` tells
 * the part that it was.
 */
export function kept_input<T>(o: {
  form: string;
  projectId: string;
  key: string;
  label: () => string;
  value: () => T;
  empty: T;
  set: (v: T) => void;
  editable?: () => boolean;
}) {
  const [restored, setRestored] = createSignal(false);
  const [readFailure, setReadFailure] = createSignal<string | null>(null);
  const typed = keep_typed_input({
    form: o.form,
    projectId: o.projectId,
    key: () => o.key,
    label: o.label,
    value: o.value,
    dirty: () => JSON.stringify(o.value()) !== JSON.stringify(o.empty),
    editable: o.editable,
  });
  if (!o.editable || o.editable()) {
    list_drafts<T>(o.form, o.projectId).then(
      (found) => {
        const e = restorable(found, o.key, untrack(o.value), o.empty);
        if (e) {
          o.set(e.value);
          setRestored(true);
        }
      },
      (f) => setReadFailure(`Saisie non enregistrée non relue : ${message_of(f)}`),
    );
  }
  return { ...typed, restored, readFailure };
}
