// The geographic view's copies of unsaved work: a box of copies per project, the work on screen kept after
// every change, and the copies offered back ("Saisies à récupérer"), taken back or deleted.
import { createEffect, createSignal, on, onCleanup, type Accessor } from 'solid-js';
import { confirm } from '../ui/confirm';
import { RECOVERY, copy_standing, geo_copies, recovery_failure, type GeoCopies, type GeoCopy } from './recovery';
import type { GeoPlan } from './model';

export function create_geo_recovery(o: {
  project: Accessor<string | null>;
  plans: Accessor<GeoPlan[] | null>;
  plan: Accessor<GeoPlan | null>;
  dirty: Accessor<boolean>;
  readOnly: Accessor<boolean>;
}) {
  const [box, setBox] = createSignal<GeoCopies | null>(null);
  const [copies, setCopies] = createSignal<GeoCopy[]>([]);
  const [error, setError] = createSignal<string | null>(null);

  const refresh = async () => {
    const b = box();
    if (!b) return;
    try {
      const list = await b.list();
      if (b === box()) {
        setCopies(list);
        setError(null);
      }
    } catch (f) {
      if (b === box()) setError(recovery_failure(f));
    }
  };
  createEffect(on(o.project, (pid) => {
    box()?.close();
    setBox(pid ? geo_copies(pid) : null);
    setCopies([]);
    setError(null);
    void refresh();
  }));
  onCleanup(() => box()?.close());
  // Every change of an editable plan that differs from its saved state.
  createEffect(() => {
    const p = o.plan();
    if (p && o.dirty() && !o.readOnly()) box()?.keep(p);
  });

  /** The plan was saved, or its work abandoned: its copies go. */
  const forget = async (planId: string) => {
    const b = box();
    if (!b) return;
    try {
      await b.forget(planId, copies());
    } catch (f) {
      setError(recovery_failure(f));
    }
    await refresh();
  };
  // What the last deletion did, said after the copy has left the list.
  const [done, setDone] = createSignal<string | null>(null);
  const remove = async (c: GeoCopy) => {
    const b = box();
    setDone(null);
    if (!b || !(await confirm(RECOVERY.deleteTitle, RECOVERY.deleteText(c.name), 'Supprimer la copie', true))) return;
    try {
      await b.remove([c]);
      setDone(RECOVERY.deleted(c.name));
    } catch (f) {
      setError(recovery_failure(f));
    }
    await refresh();
  };
  return {
    /** The copies offered: the work on screen is not offered to itself. */
    copies: () => copies().filter((c) => !(o.dirty() && c.planId === o.plan()?.id)),
    error,
    done,
    failure: () => box()?.failure() ?? null,
    standing: (c: GeoCopy) => copy_standing(c, o.plans() ?? []),
    refresh,
    forget,
    remove,
    flush: () => box()?.flush() ?? Promise.resolve(),
  };
}

export type GeoRecoveryState = ReturnType<typeof create_geo_recovery>;
