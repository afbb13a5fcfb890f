// An open VT book's state: the book under its autosave cycle, the tab and dialog shown, the permissions and
// issues the core answered, and the editor's actions (pointing, reserves, state changes, exports, trash).
import { createEffect, createSignal, on, onCleanup, onMount } from 'solid-js';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { message_of, ui_failure } from '../bridge';
import { register_pending_save } from '../registries';
import { fa_api } from '../api/fiches_anomalie';
import { user } from '../session/session';
import { setVtTarget, vtTarget } from '../nav/frame_state';
import { is_open, type Project } from '../api/projects';
import { cahiers, is_stale, type BookList, type BookView } from '../api/cahier_vt';
import { Autosave, SAVE_FIRST_MESSAGE } from './autosave';
import {
  display_number, normalise_visa, output_footer, export_file_name, today, words, type CahierVt, type Fiche,
  type Reserve, type Stamp, type AnomalySheet, autolift_skip_key, closure_lifts, lift_after_closure,
} from './model';
import { book_lines, book_title, part_suffix, pdf_bytes, xlsx_bytes, type Part } from './outputs';
import type { BookSlots, ReserveSheetRequest } from './slots';

export type Tab = 'cover' | 'references' | 'aide' | 'fiches' | 'reserves' | 'missions' | 'shared';

export interface BookEditorProps {
  view: BookView;
  list: BookList;
  project: Project;
  slots: BookSlots;
  onBack: () => void;
  onOpen: (id: string) => void;
  onReload: () => Promise<void>;
}

export function create_book_editor(props: BookEditorProps) {
  const [tick, setTick] = createSignal(0);
  const [permissions, setPermissions] = createSignal(props.view.permissions);
  const [allIssues, setIssues] = createSignal(props.view.issues);
  // The responsible's name and date are filled by the closing itself.
  const issues = () => allIssues().filter((i) => !(typeof i === 'string' && i.startsWith('Page de garde : nom et date du responsable')));
  const auto = new Autosave<CahierVt>(props.view.cahier, props.view.revision, {
    save: async (book, revision) => {
      const saved = await cahiers.save(props.view.id, revision, book, null);
      setPermissions(saved.permissions);
      setIssues(saved.issues);
      return { revision: saved.revision, book: saved.cahier };
    },
    changed: () => setTick(tick() + 1),
    message_of,
    is_stale,
  });
  // A synchronisation waits for the running save, then saves what is pending; changes still unsaved stop it.
  onCleanup(register_pending_save(async () => {
    if (!(await auto.flush())) throw ui_failure(SAVE_FIRST_MESSAGE);
  }));
  // Leaving the screen saves what is pending; closing the page while a change is unsaved asks first.
  const beforeUnload = (e: BeforeUnloadEvent) => {
    if (auto.dirty) e.preventDefault();
  };
  window.addEventListener('beforeunload', beforeUnload);
  onCleanup(() => {
    window.removeEventListener('beforeunload', beforeUnload);
    if (auto.dirty && !auto.stale) void auto.flush();
    else auto.dispose();
  });
  // A newer book from a listing replaces the copy when nothing is pending (the autosave decides).
  createEffect(
    on(
      () => props.view,
      (v) => {
        if (!v) return;
        auto.received(v.cahier, v.revision);
        if (auto.revision === v.revision) {
          setPermissions(v.permissions);
          setIssues(v.issues);
        }
      },
      { defer: true },
    ),
  );
  const book = () => (tick(), auto.working);
  const status = () => (tick(), auto.status);
  const w = () => words(book());
  const TABS: Tab[] = ['cover', 'references', 'aide', 'fiches', 'reserves', 'missions', 'shared'];
  const asked = TABS.find((t) => t === vtTarget()?.tab);
  const [tab, setTabState] = createSignal<Tab>(asked ?? (props.view.cahier.fiches.length > 0 ? 'fiches' : 'cover'));
  // The tab is part of the book's address: Back returns to the previous tab, a reload keeps it.
  const setTab = (t: Tab) => {
    setTabState(t);
    const place = vtTarget();
    if (place && place.bookId === props.view.id && place.tab !== t) setVtTarget({ ...place, tab: t });
  };
  createEffect(
    on(
      () => vtTarget()?.tab,
      (t) => {
        const known = TABS.find((k) => k === t);
        if (known && known !== tab()) setTabState(known);
      },
    ),
  );
  const [visa, setVisa] = createSignal(
    normalise_visa(((user()?.firstName?.[0] ?? '') + (user()?.lastName ?? '').slice(0, 2)).normalize('NFD').replace(/[\u0300-\u036f]/g, '')),
  );
  const [fn, setFn] = createSignal(w().technician);
  const [dialog, setDialog] = createSignal<null | 'validate' | 'close' | 'trash' | 'export' | 'fiche' | 'edition'>(null);

  const manager = () => permissions().manager;
  const writable = () => user()?.role !== 'reader' && is_open(props.project.status) && !book().trashedAt;
  const active = () => book().state === 'preparation' || book().state === 'execution';
  const canPoint = () => writable() && active();
  // A shared book is pointed in "Mon travail" through signed statements; its fiches keep their structure here.
  const shared = () => props.view.collaboration;
  // The fiches of a shared book show the book as its acts make it (retained statements, installation lines).
  const [projected, setProjected] = createSignal<CahierVt | null>(null);
  const readProjected = async () => {
    if (!shared()) return;
    try {
      setProjected((await cahiers.collaboration(props.view.id)).projected ?? null);
    } catch {
      // The stored fiches stay shown; "Mon travail" shows the failure.
    }
  };
  const shownFiche = (f: Fiche): Fiche => {
    const p = projected()?.fiches.find((x) => x.id === f.id);
    return p ? { ...f, records: p.records, installations: p.installations } : f;
  };
  createEffect(on(tab, (t) => t === 'fiches' && void readProjected()));
  const canLift = () => writable() && book().state !== 'archived';
  const stamp = (): Stamp => ({
    me: props.list.me,
    fullName: `${user()?.firstName ?? ''} ${user()?.lastName ?? ''}`.trim(),
    name: (user()?.lastName ?? '').toUpperCase(),
    function: fn(),
    visa: visa(),
    date: today(),
    at: new Date().toISOString(),
  });
  const change = (next: CahierVt | null) => {
    if (next) auto.change({ ...next, updatedAt: new Date().toISOString() });
  };

  /** Saves pending changes first; false (with the message) when they cannot be saved. */
  const saved_first = async (): Promise<boolean> => {
    if (await auto.flush()) return true;
    toast_failure(SAVE_FIRST_MESSAGE);
    return false;
  };

  const reload = async () => {
    try {
      const list = await cahiers.list(props.project.id);
      const fresh = list.items.find((b) => b.id === props.view.id);
      if (fresh) {
        setPermissions(fresh.permissions);
        auto.received(fresh.cahier, fresh.revision, true);
        // What was typed before the refusal is saved again over the book read now.
        if (auto.dirty) void auto.flush();
      }
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const leave = async () => {
    if (await saved_first()) props.onBack();
  };

  const to_state = async (state: string, fill?: (b: CahierVt) => CahierVt) => {
    if (!(await saved_first())) return;
    const next = { ...(fill ? fill(book()) : book()), state };
    auto.change(next);
    if (!(await auto.flush())) toast_failure(auto.message);
    setDialog(null);
  };

  const validate = () =>
    to_state('execution', (b) => ({
      ...b,
      header: {
        ...b.header,
        preparation: {
          ...b.header.preparation,
          date: b.header.preparation.date || today(),
          visa: b.header.preparation.visa || visa(),
        },
      },
    }));
  const close = () =>
    to_state('closed', (b) => ({
      ...b,
      header: {
        ...b.header,
        responsible: {
          ...b.header.responsible,
          name: b.header.responsible.name || (user()?.lastName ?? '').toUpperCase(),
          date: b.header.responsible.date || today(),
          visa: b.header.responsible.visa || visa(),
        },
      },
    }));

  const reopen = async () => {
    if (await confirm('Revenir en préparation ?', 'Les pointages déjà saisis sont conservés.', 'Revenir en préparation'))
      await to_state('preparation');
  };

  const next_edition = async () => {
    if (!(await saved_first())) return;
    try {
      const view = await cahiers.new_edition(props.view.id);
      setDialog(null);
      props.onOpen(view.id);
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const [confirmation, setConfirmation] = createSignal('');
  const trash = async () => {
    if (!(await saved_first())) return;
    try {
      await cahiers.trash(props.view.id, auto.revision, confirmation());
      setDialog(null);
      props.onBack();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const [part, setPart] = createSignal<string>('all');
  const chosenPart = (): Part => (part().startsWith('fiche:') ? { fiche: part().slice(6) } : (part() as Part));
  const exporter = async (kind: 'pdf' | 'xlsx') => {
    if (!(await saved_first())) return;
    const b = book();
    const lines = book_lines(b, props.project.name, chosenPart());
    const footer = output_footer(b, props.project.name, props.project.details?.country);
    const name = export_file_name(b, part_suffix(b, chosenPart()), kind);
    try {
      const bytes = kind === 'pdf' ? await pdf_bytes(lines, footer, undefined, book_title(b)) : xlsx_bytes(lines, footer);
      const path = await (kind === 'pdf' ? cahiers.save_pdf : cahiers.save_excel)(props.view.id, Array.from(bytes), name);
      setExported(path ? `Enregistré : ${path}` : 'Export annulé.');
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const [exported, setExported] = createSignal('');
  // The cell for which "R" was chosen: a new reserve is raised, or an open one cited.
  const [reserveFor, setReserveFor] = createSignal<{ fiche: string; op: string; context: string } | null>(null);

  // Anomaly sheets closed since the book was last open lift their reserves, under this user's stamp.
  const [sheets, setSheets] = createSignal<AnomalySheet[]>([]);
  onMount(async () => {
    let list: AnomalySheet[];
    try {
      const answer = await fa_api.fa_list(props.project.id);
      list = answer.items.map((i) => i.fa);
    } catch {
      return; // the book stays as it is; the register shows its own failure
    }
    setSheets(list);
    if (!canLift() || !active()) return;
    const lifts = closure_lifts(book(), props.view.id, list, (r) => localStorage.getItem(autolift_skip_key(props.view.id, r)) === '1');
    if (lifts.length === 0) return;
    let next = book();
    for (const l of lifts) next = lift_after_closure(next, l.reserveId, stamp(), l.sheet);
    change(next);
  });
  const sheetOf = (reserveId: string) => sheets().find((s) => s.reserve?.cahierId === props.view.id && s.reserve.reserveId === reserveId);
  // The anomaly sheet of a reserve, opened or raised from it once the book's pending changes are saved.
  const [faFor, setFaFor] = createSignal<ReserveSheetRequest | null>(null);
  const openSheet = async (r: Reserve) => {
    if (!(await saved_first())) return;
    setFaFor({ reserve: r });
  };
  const reloadSheets = async () => {
    try {
      const answer = await fa_api.fa_list(props.project.id);
      setSheets(answer.items.map((i) => i.fa));
    } catch {
      // the links stay as they were
    }
  };

  const bookLabel = () => `${w().book} ${display_number(book().header)}`;
  return {
    props, bookLabel, book, leave, w, status, auto, reload, manager, writable, permissions, setDialog, reopen,
    to_state, setConfirmation, setExported, shared, tab, setTab, canPoint, change, tick, visa, setVisa, fn, setFn,
    shownFiche, setReserveFor, stamp, canLift, sheetOf, openSheet, saved_first, faFor, setFaFor, reloadSheets,
    reserveFor, dialog, validate, issues, close, next_edition, confirmation, trash, part, setPart, exporter, exported,
  };
}

export type BookEditorState = ReturnType<typeof create_book_editor>;
