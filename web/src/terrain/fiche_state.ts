// The state of a fiche's entry in the terrain layout: the fiche as the agent fills it, its saving (kept on this
// device until the core has it), the reserves raised from a point, and leaving the fiche.
import { createSignal, createMemo, onCleanup, onMount } from 'solid-js';
import { type MissionItem, type SaisieItem, type Target, missions_api } from '../api/missions';
import type { BookView } from '../api/cahier_vt';
import { type Fiche, type Reserve, KIND_WORDS, kind_of, normalise_visa, today, type Stamp } from '../cahier_vt/model';
import { EntrySaver, type SaveState } from './entry_saver';
import {
  code_of, is_group, is_survey, point_value, progress, set_point, type Code, drop_uncited, first_open_point,
  installations_of, points_of, procedure_reference, read_only,
} from './rules';
import { message_of } from '../bridge';
import { register_pending_save } from '../registries';
import { user } from '../session/session';
import { open_sheet_procedure } from '../nav/sheet_procedure';

export function stamp_of(me: string, bookKind: 'vt' | 'controles'): Stamp {
  const u = user();
  const first = u?.firstName ?? '';
  const last = u?.lastName ?? '';
  const letters = (first.slice(0, 1) + last.slice(0, 2)).normalize('NFD').replace(/\p{M}/gu, '');
  return {
    me,
    fullName: `${first} ${last}`.trim(),
    name: last.toUpperCase(),
    function: KIND_WORDS[bookKind].technician,
    visa: normalise_visa(letters),
    date: today(),
    at: new Date().toISOString(),
  };
}

export interface SheetState {
  opId: string;
  label: string;
  /** The reserve cited by the point, when it cites one. */
  number: number | null;
}

export function create_fiche_entry(props: FicheContext) {
  const bookData = () => props.book.cahier;
  const me = () => props.item.mission.assignee;
  const initialFiche = (): Fiche => structuredClone(props.entry?.saisie.fiche ?? bookData().fiches.find((f) => f.id === props.target.fiche)!);
  const [fiche, setFiche] = createSignal<Fiche>(initialFiche());
  const [reserves, setReserves] = createSignal<Reserve[]>(structuredClone(props.entry?.saisie.reserves ?? []));
  const [saveState, setSaveState] = createSignal<SaveState>('saved');
  const [saveError, setSaveError] = createSignal<string | null>(null);
  const [tab, setTab] = createSignal<string | null>(props.target.installation ?? null);
  const [sheet, setSheet] = createSignal<SheetState | null>(null);
  const controlBook = () => kind_of(bookData()) === 'controles';
  const blocked = () => read_only(props.item, props.target, props.takenOver);
  const fillable = () => blocked() === null;

  const saver = new EntrySaver(fiche(), reserves(), {
    save: async (f, r) => {
      await missions_api.mission_saisie_save(
        props.projectId,
        props.item.id,
        props.target.cahierId,
        props.target.installation ?? null,
        f,
        r,
        !!props.item.heldElsewhere && props.takenOver,
      );
    },
    onState: (s, m) => {
      setSaveState(s);
      setSaveError(m);
    },
    onSaved: () => {
      if (props.wide) props.onSaved();
    },
    message: message_of,
    setTimer: (f, ms) => setTimeout(f, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  });
  const unregister = register_pending_save(async () => {
    if (!(await saver.flush()) && saver.state === 'error') throw { message: saver.message ?? 'Non enregistré' };
  });
  onCleanup(() => {
    unregister();
    // Leaving without the back button still saves what is pending.
    void saver.flush();
    saver.dispose();
  });

  /** A change of the fiche: the entry's reserves that nothing cites any more go with it. */
  const change = (f: Fiche, r: Reserve[] = reserves()) => {
    const kept = drop_uncited(f, r);
    setFiche(f);
    setReserves(kept);
    saver.change(f, kept);
  };
  const stamp = () => stamp_of(me(), kind_of(bookData()));

  const lines = () => installations_of(fiche()).filter((i) => !props.target.installation || i.id === props.target.installation);
  const inTab = () => (is_group(fiche()) ? tab() ?? lines()[0]?.id ?? null : null);
  const ops = createMemo(() => points_of(bookData(), fiche()));
  const sections = createMemo(() => {
    const source = is_group(fiche()) ? bookData().generics.find((g) => g.id === fiche().genericId) : fiche();
    return source?.sections ?? [];
  });
  const numbering = createMemo(() => {
    const out = new Map<string, number>();
    let n = 0;
    for (const s of sections()) for (const op of s.operations) out.set(op.id, ++n);
    return out;
  });
  const counter = () => {
    if (is_survey(fiche())) return `${(fiche().material ?? []).length} matériel${(fiche().material ?? []).length > 1 ? 's' : ''}`;
    const p = progress(bookData(), fiche(), props.target.installation);
    return `${p.done}/${p.total}`;
  };
  const reference = () => procedure_reference(fiche(), controlBook());

  const leave = async () => {
    if (fillable()) await saver.flush();
    props.onBack();
  };
  const openProcedure = async () => {
    if (fillable()) await saver.flush();
    const ref = reference();
    if (ref) await open_sheet_procedure(ref);
  };

  // The first point to answer is brought to the centre.
  onMount(() => {
    requestAnimationFrame(() => {
      const id = first_open_point(fiche(), ops(), inTab(), me());
      if (id) document.getElementById(`terrain-op-${id}`)?.scrollIntoView({ block: 'center' });
    });
  });

  const press = (opId: string, label: string, code: Code) => {
    const current = point_value(fiche(), opId, inTab());
    const active = code_of(current);
    if (active === code) {
      change(set_point(fiche(), opId, '', stamp(), inTab()));
      return;
    }
    if (code === 'R') {
      setSheet({ opId, label, number: null });
      return;
    }
    change(set_point(fiche(), opId, code, stamp(), inTab()));
  };

  const allReserves = () => [...(bookData().reserves ?? []), ...reserves()];
  const reserve_by = (n: number) => allReserves().find((r) => r.number === n);
  const own = (n: number) => reserves().some((r) => r.number === n);
  const tabLabel = (id: string) => {
    const line = installations_of(fiche()).find((i) => i.id === id);
    return line?.label?.trim() || 'Sans nom';
  };
  return {
    props, leave, fiche, bookData, counter, reference, openProcedure, saveState, saveError, blocked, fillable, change,
    lines, inTab, setTab, sections, me, numbering, stamp, press, setSheet, sheet, tabLabel, reserves, reserve_by, own,
    saver,
  };
}

export type FicheEntryState = ReturnType<typeof create_fiche_entry>;

export interface FicheContext {
  projectId: string;
  item: MissionItem;
  book: BookView;
  target: Target;
  entry: SaisieItem | undefined;
  takenOver: boolean;
  online: boolean;
  wide: boolean;
  onBack: () => void;
  onSaved: () => void;
}
