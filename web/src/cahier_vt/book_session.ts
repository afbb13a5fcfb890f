// The state of an open book: its working copy in the save cycle, the permissions and issues the core gives,
// the person pointing with his stamp, the rights that follow, the anomaly sheets of its reserves (and the
// automatic lifts their closure brings) and the missions that confide its fiches.
import { createEffect, createSignal, on, onCleanup, onMount } from 'solid-js';
import { message_of, ui_failure } from '../bridge';
import { register_pending_save } from '../registries';
import { toast_failure } from '../ui/toast';
import { BUS, on as on_bus } from '../events';
import { user } from '../session/session';
import { draft_box, list_drafts, type DraftEntry } from '../session/drafts';
import { fa_api } from '../api/fiches_anomalie';
import { missions_api, type MissionItem } from '../api/missions';
import { is_open, type Project } from '../api/projects';
import { cahiers, is_stale, type BookList, type BookView } from '../api/cahier_vt';
import { Autosave, SAVE_FIRST_MESSAGE } from './autosave';
import {
  autolift_skip_key, closure_lift_note, closure_lifts, display_number, normalise_visa, today, words, type AnomalySheet, type CahierVt, type Fiche,
  type Stamp,
} from './model';
import { lift } from './groups';
import { apply_book_draft, book_draft, type BookDraft } from './book_draft';

/** The form of a book's kept input among the drafts of this device. */
export const BOOK_DRAFT_FORM = 'cahier_vt';

/** How a kept book input is told in the lists of drafts. */
export const book_draft_label = (b: CahierVt) => `${words(b).book} ${display_number(b.header)} · ${b.header.title}`;

export function initial_visa(): string {
  const u = user();
  return normalise_visa(((u?.firstName?.[0] ?? '') + (u?.lastName ?? '').slice(0, 2)).normalize('NFD').replace(/[\u0300-\u036f]/g, ''));
}

export function open_book(props: { view: BookView; list: BookList; project: Project }) {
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
    changed: () => {
      setTick(tick() + 1);
      follow();
    },
    message_of,
    is_stale,
  });
  // What is typed and not saved yet is kept on this device between two saves (the save waits for a quiet
  // moment): a reload, a closed tab or a crash offers it back when the book opens again.
  const drafts = draft_box<BookDraft>(BOOK_DRAFT_FORM, props.project.id);
  const key = props.view.id;
  let kept = false;
  // The draft offered when the book opened, taken back or not: it goes once the book is saved.
  let listed = false;
  function follow() {
    const d = auto.dirty ? book_draft(auto.saved, auto.working) : null;
    if (d) {
      drafts.keep(key, d, auto.revision, book_draft_label(auto.working));
      kept = true;
    } else if (kept || listed) {
      drafts.drop(key, listed);
      kept = listed = false;
    }
  }
  onCleanup(() => drafts.close());
  const [offer, setOffer] = createSignal<DraftEntry<BookDraft> | null>(null);
  void list_drafts<BookDraft>(BOOK_DRAFT_FORM, props.project.id).then(
    (found) => {
      const e = found.find((d) => d.key === key);
      if (!e || !writable()) return;
      // A copy that changes nothing of the book as it opened (saved after all) is let go.
      if (book_draft(props.view.cahier, apply_book_draft(props.view.cahier, e.value))) setOffer(e);
      else drafts.drop(key, true);
    },
    () => undefined,
  );
  const resumeDraft = (e: DraftEntry<BookDraft>) => {
    listed = true;
    setOffer(null);
    change(apply_book_draft(auto.working, e.value));
  };
  const discardDraft = (e: DraftEntry<BookDraft>) => {
    setOffer(null);
    drafts.drop(e.key, true);
  };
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
  const revision = () => (tick(), auto.revision);
  const w = () => words(book());
  const [visa, setVisa] = createSignal(initial_visa());
  const [fn, setFn] = createSignal(w().technician);

  const manager = () => permissions().manager;
  const writable = () => user()?.role !== 'reader' && is_open(props.project.status) && !book().trashedAt;
  const active = () => book().state === 'preparation' || book().state === 'execution';
  // A shared book is pointed in "Mon travail" through signed statements; its fiches keep their structure here.
  const shared = () => props.view.collaboration;
  const canPoint = () => writable() && active() && !shared();
  const configure = () => manager() && writable() && active();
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
  /** A fiche as it is shown: in a shared book, with the records and installation lines its acts give it. */
  const shownFiche = (f: Fiche): Fiche => {
    const x = projected()?.fiches.find((y) => y.id === f.id);
    return x ? { ...f, records: x.records, installations: x.installations } : f;
  };

  // Anomaly sheets closed since the book was last open lift their reserves, under this user's stamp.
  const [sheets, setSheets] = createSignal<AnomalySheet[]>([]);
  const [missions, setMissions] = createSignal<MissionItem[]>([]);
  // The sheets read, and the reserves their closures lift: when the book opens and after a sheet was worked on from it
  // (a sheet closed there lifts its reserve at once, not at the next opening).
  const liftClosed = (list: AnomalySheet[]) => {
    setSheets(list);
    if (!canLift() || !active()) return;
    const lifts = closure_lifts(book(), props.view.id, list, (r) => localStorage.getItem(autolift_skip_key(props.view.id, r)) === '1');
    if (lifts.length === 0) return;
    let next = book();
    for (const l of lifts) {
      const date = l.sheet.closure?.signature.date || stamp().date;
      next = lift(next, l.reserveId, { ...stamp(), date }, closure_lift_note(l.sheet.number, l.sheet.closure?.observation ?? ''));
    }
    change(next);
  };
  const reloadSheets = async () => {
    try {
      liftClosed((await fa_api.fa_list(props.project.id)).items.map((i) => i.fa));
    } catch {
      // the links stay as they were
    }
  };
  onMount(async () => {
    void missions_api.mission_list(props.project.id).then((l) => setMissions(l.missions ?? []), () => undefined);
    try {
      liftClosed((await fa_api.fa_list(props.project.id)).items.map((i) => i.fa));
    } catch {
      // the book stays as it is; the register shows its own failure
    }
  });
  // A sheet saved while the book is open (closed from its reserve, from the register in another tab of the page).
  onCleanup(on_bus(BUS.faChanged, () => void reloadSheets()));
  const sheetOf = (reserveId: string) => sheets().find((s) => s.reserve?.cahierId === props.view.id && s.reserve.reserveId === reserveId);

  return {
    auto, book, status, revision, permissions, issues, visa, setVisa, fn, setFn, manager, writable, active, shared, canPoint,
    configure, canLift, stamp, change, saved_first, reload, readProjected, shownFiche, sheets, sheetOf, reloadSheets, missions,
    w, offer, resumeDraft, discardDraft, draftFailure: drafts.failure,
  };
}

export type OpenBook = ReturnType<typeof open_book>;
