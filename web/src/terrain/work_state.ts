// The state of "Mon travail": the missions of every project with their books and slots, the view of each user
// (the list, a mission, a fiche), the missions taken over on this device, and the refresh that asks the
// synchronisation control for a run.
import type { UnreadableRow } from '../api/types/unreadable';
import { createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { projects_api, reachable, type Project } from '../api/projects';
import { cahiers } from '../api/cahier_vt';
import { missions_api } from '../api/missions';
import { planning_api, type PlanningItem } from '../api/planning';
import { message_of } from '../bridge';
import { BUS, emit, on as on_bus } from '../events';
import { local_mode, user } from '../session/session';
import { sync_online } from '../sync/inputs';
import { target_key, targets_in, work_rows, type ProjectWork } from './rules';

export type View =
  | { kind: 'list' }
  | { kind: 'mission'; projectId: string; missionId: string; bookId: string }
  | { kind: 'fiche'; projectId: string; missionId: string; bookId: string; key: string };

// The view of each user, kept while the page lives; the missions taken over on this device.
export const views = new Map<string, View>();

export const takenOver = new Set<string>();

export const REFRESH_TIMEOUT_MS = 30_000;

/** A read of one project's work that failed: the others are listed all the same. */
export interface WorkFailure {
  project: Project;
  what: string;
  message: string;
}

/** The work of every project that opens, the whole listing (those held back on this workstation are told) and the
 *  reads that failed, each where its project's work would stand. */
export async function load_work(): Promise<{ works: ProjectWork[]; listed: Project[]; failures: WorkFailure[] }> {
  const listed = await projects_api.list_projects();
  const failures: WorkFailure[] = [];
  const told = (project: Project, what: string) => (failure: unknown) => {
    failures.push({ project, what, message: message_of(failure) });
    return null;
  };
  const works = await Promise.all(
    reachable(listed).map(async (project): Promise<ProjectWork | null> => {
      const [books, listing] = await Promise.all([
        cahiers.list(project.id).catch(told(project, 'Cahiers non lus')),
        missions_api.mission_list(project.id).catch(told(project, 'Missions non lues')),
      ]);
      if (!listing) return null;
      // A book or a slot whose stored row does not read is told with the project's reads, its refusal as the words:
      // a mission of it then shows no title or no slot without it going unsaid.
      const unread = (what: string, rows: readonly UnreadableRow[] | undefined) => {
        if (rows?.length) failures.push({ project, what, message: rows.map((r) => r.refusal).join(' ') });
      };
      unread('Cahiers non lus', books?.unreadable);
      let planning: PlanningItem[] = [];
      if (listing.missions.some((m) => m.active)) {
        const read = await planning_api.planning_list(project.id).catch(told(project, 'Créneaux du planning non lus'));
        if (read) planning = read.items;
        unread('Créneaux du planning non lus', read?.unreadable);
      }
      return { project, books: books?.items ?? [], listing, planning };
    }),
  );
  return { works: works.filter((w): w is ProjectWork => w !== null), listed, failures };
}

export function create_mon_travail() {
  const headingId = createUniqueId();
  const [works, setWorks] = createSignal<ProjectWork[]>([]);
  const [listed, setListed] = createSignal<Project[]>([]);
  const [failures, setFailures] = createSignal<WorkFailure[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [error, setError] = createSignal<string | null>(null);
  const [refreshing, setRefreshing] = createSignal(false);
  const [syncError, setSyncError] = createSignal<string | null>(null);
  const [view, setViewSignal] = createSignal<View>(views.get(user()?.id ?? '') ?? { kind: 'list' });
  const [taken, setTaken] = createSignal(new Set(takenOver));
  const setView = (v: View) => {
    views.set(user()?.id ?? '', v);
    setViewSignal(v);
  };
  const wideQuery = window.matchMedia?.('(min-width: 800px)');
  const [wide, setWide] = createSignal(!!wideQuery?.matches);
  const onWide = (e: { matches: boolean }) => setWide(e.matches);
  wideQuery?.addEventListener?.('change', onWide);
  onCleanup(() => wideQuery?.removeEventListener?.('change', onWide));

  let request = 0;
  const reload = async () => {
    const mine = ++request;
    try {
      const next = await load_work();
      if (mine !== request) return;
      setWorks(next.works);
      setListed(next.listed);
      setFailures(next.failures);
      setError(null);
    } catch (failure) {
      if (mine === request) setError(message_of(failure));
    } finally {
      if (mine === request) setLoading(false);
    }
  };
  let refreshTimer: ReturnType<typeof setTimeout> | undefined;
  const stopRefresh = () => {
    clearTimeout(refreshTimer);
    setRefreshing(false);
  };
  const refresh = () => {
    void reload();
    if (sync_online() && !local_mode()) {
      setSyncError(null);
      setRefreshing(true);
      clearTimeout(refreshTimer);
      refreshTimer = setTimeout(stopRefresh, REFRESH_TIMEOUT_MS);
      emit(BUS.syncNow);
    }
  };
  onMount(() => void reload());
  const offs = [
    on_bus(BUS.businessSynced, () => {
      stopRefresh();
      void reload();
    }),
    on_bus(BUS.businessChanged, () => void reload()),
    on_bus<string>(BUS.syncFailed, (message) => {
      if (!refreshing()) return;
      stopRefresh();
      setSyncError(`Synchronisation impossible : ${message ?? ''}`);
    }),
  ];
  onCleanup(() => {
    for (const off of offs) off();
    clearTimeout(refreshTimer);
  });

  const rows = createMemo(() => work_rows(works()));
  const findRow = (projectId: string, missionId: string, bookId: string) =>
    rows().find((r) => r.work.project.id === projectId && r.item.id === missionId && r.bookId === bookId) ?? null;
  const current = createMemo(() => {
    const v = view();
    if (v.kind === 'list') return null;
    return findRow(v.projectId, v.missionId, v.bookId);
  });
  const openTarget = createMemo(() => {
    const v = view();
    const row = current();
    if (v.kind !== 'fiche' || !row) return null;
    return targets_in(row.item, row.bookId).find((t) => target_key(t) === v.key) ?? null;
  });

  // A view whose mission left the list falls back to the list once the list is read.
  createEffect(
    on([rows, loading], () => {
      if (!loading() && view().kind !== 'list' && !current()) setView({ kind: 'list' });
    }),
  );
  // Moving between the screens gives the focus to the new heading.
  createEffect(
    on(
      () => view().kind,
      () =>
        requestAnimationFrame(() => {
          const headings = [...document.querySelectorAll<HTMLElement>('.terrain-screen [data-page-heading]')].filter((h) => h.offsetParent !== null);
          headings[headings.length - 1]?.focus();
        }),
      { defer: true },
    ),
  );

  /** The fiche entry is keyed by its target, so that another fiche starts from its own entry. */
  const ficheKey = () => {
    const v = view();
    return v.kind === 'fiche' ? `${v.projectId}|${v.missionId}|${v.bookId}|${v.key}` : '';
  };
  return {
    wide, current, view, openTarget, ficheKey, rows, loading, headingId, refreshing, refresh, works, listed, failures, syncError, error,
    setView, taken, reload, setTaken,
  };
}

export type MonTravailState = ReturnType<typeof create_mon_travail>;
