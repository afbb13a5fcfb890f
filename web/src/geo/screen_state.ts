// The geographic plans screen's state: the project and plan chosen, the plan being drawn with its selection,
// drags and edits, its saving, sharing, archiving, deletion and export.
import { createEffect, createMemo, createResource, createSignal, createUniqueId, on as track, onCleanup } from 'solid-js';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { message_of } from '../bridge';
import { BUS, on } from '../events';
import { on_sign_in, user } from '../session/session';
import { service_up } from '../session/service';
import { geoProject, setGeoProject } from '../nav/frame_state';
import { access_withdrawn, on_access_changed } from '../session/project_access';
import { projects_api, is_open, reachable, type Project } from '../api/projects';
import { geo_api } from '../api/geo';
import type { UnreadableRow } from '../api/types/unreadable';
import { PLAIN_ITEMS, SYMBOLS, TRACK_SIDE } from './catalogue';
import { UNNAMED_PLAN, new_id, new_object, new_plan, typed_name_problem, type GeoPlan, type PlanObject } from './model';
import { bridge_route, delete_selection, drag_end, drawing_bounds, move_selection, snap_track_shift } from './editing';
import { plan_shapes, type Shape } from './drawing';
import { CANCELLED_MESSAGE, DONE_MESSAGE, plan_pdf, plan_svg } from './export';
import { register_leave_guard } from '../nav/leave_guard';
import { create_geo_recovery } from './recovery_state';
import { RECOVERY, type GeoCopy } from './recovery';

export const MESSAGES = {
  noAccess: 'L’accès à ce chantier a été retiré ou doit être actualisé. Vos saisies enregistrées sont conservées.',
  archivedHint:
    'Affiche aussi les situations archivées dans la liste. Elles restent consultables mais doivent être restaurées pour être modifiées. Cette option n’archive aucune situation.',
  unsaved: 'Modifications non enregistrées',
  refused: 'Opération refusée · voir le message',
  deleted: 'Situation supprimée. L’historique est conservé ; les sources utilisées ailleurs ne sont pas effacées.',
  deletedLocally:
    'Situation supprimée localement. La suppression partagée attend la synchronisation ; les éventuels conflits restent à résoudre.',
  gone: 'La situation n’est plus disponible : elle a été supprimée ou retirée de ce chantier.',
  reloadTitle: 'Recharger la version enregistrée ?',
  reloadText:
    'Les saisies non enregistrées de cette situation seront abandonnées. Exportez une copie de travail avant de continuer si vous devez les conserver.',
  shareTitle: 'Partager avec le chantier ?',
  privateSources: 'Sources privées conservées sur cet appareil. Aucun envoi sans activation explicite du partage.',
  preparing: 'Préparation de l’export…',
  leaveTitle: 'Quitter sans enregistrer ?',
  leaveText: (name: string) =>
    `« ${name || UNNAMED_PLAN} » a des modifications non enregistrées. Une copie de secours reste sur cet appareil : vous la retrouverez dans « Saisies à récupérer ».`,
  leave: 'Quitter sans enregistrer',
} as const;

export const TOLERANCE = 12;

/** The first wait before a failed project list is asked again, doubled at each failure up to the last. */
const RETRY_FIRST_MS = 1_000;
const RETRY_LAST_MS = 30_000;

export function create_geo_screen() {
  const id = createUniqueId();
  // A list that could not be read (the account being opened again after a reload, the service starting again) is
  // told in its place and asked again: once the account is open or the service back, and meanwhile now and then.
  const [projectsFailure, setProjectsFailure] = createSignal<string | null>(null);
  let retry: ReturnType<typeof setTimeout> | undefined;
  let retryDelay = RETRY_FIRST_MS;
  const [projects, { refetch: reloadProjects }] = createResource(() =>
    projects_api.list_projects().then(
      (list) => {
        clearTimeout(retry);
        retryDelay = RETRY_FIRST_MS;
        setProjectsFailure(null);
        return list;
      },
      (failure) => {
        setProjectsFailure(message_of(failure));
        clearTimeout(retry);
        retry = setTimeout(() => void reloadProjects(), retryDelay);
        retryDelay = Math.min(retryDelay * 2, RETRY_LAST_MS);
        return undefined;
      },
    ),
  );
  const askAgain = () => {
    if (projectsFailure() === null) return;
    retryDelay = RETRY_FIRST_MS;
    void reloadProjects();
  };
  createEffect(track(() => [user()?.id, service_up()] as const, ([u, up]) => u && up && askAgain(), { defer: true }));
  onCleanup(on_sign_in(askAgain));
  onCleanup(on(BUS.businessSynced, askAgain));
  onCleanup(() => clearTimeout(retry));
  // The chooser offers the projects that open; those held back on this workstation are told beside it.
  const choices = createMemo(() => reachable(projects() ?? []));
  const project = createMemo(() => choices().find((p) => p.id === geoProject()) ?? null);
  const [plans, setPlans] = createSignal<GeoPlan[] | null>(null);
  const [accessLost, setAccessLost] = createSignal(false);
  const [plansFailure, setPlansFailure] = createSignal<string | null>(null);
  // The situations whose stored plan does not read: named under the choice, never left out of it unsaid.
  const [unreadablePlans, setUnreadablePlans] = createSignal<UnreadableRow[]>([]);
  const [withArchives, setWithArchives] = createSignal(false);
  const [plan, setPlan] = createSignal<GeoPlan | null>(null);
  const [dirty, setDirty] = createSignal(false);
  const [note, setNote] = createSignal<string | null>(null);
  const [gone, setGone] = createSignal(false);
  const [selection, setSelection] = createSignal<string[]>([]);
  const [guides, setGuides] = createSignal<number[]>([]);
  const [deleting, setDeleting] = createSignal(false);
  const [exporting, setExporting] = createSignal(false);
  const [generating, setGenerating] = createSignal(false);
  const [labelMode, setLabelMode] = createSignal(false);
  let generation = 0;
  const readOnly = () => !plan() || !!plan()!.archived || gone() || !project() || !is_open(project()!.status) || user()?.role === 'reader';
  // What is drawn and not saved: a copy kept after every change, and a question before every way out.
  const recovery = create_geo_recovery({ project: geoProject, plans, plan, dirty, readOnly });
  const leaveQuestion = () => ({ title: MESSAGES.leaveTitle, message: MESSAGES.leaveText(plan()?.name ?? ''), confirm: MESSAGES.leave });
  onCleanup(register_leave_guard({ dirty: () => dirty() && !readOnly(), question: leaveQuestion, discard: () => void recovery.flush() }));
  /** Before the open work is replaced: nothing unsaved, or the user gave it up (its copies go). */
  const giveUp = async () => {
    const p = plan();
    if (!p || !dirty()) return true;
    if (!(await confirm(MESSAGES.reloadTitle, MESSAGES.reloadText, 'Abandonner et recharger', true))) return false;
    await recovery.forget(p.id);
    return true;
  };

  const reload = async () => {
    const pid = geoProject();
    if (!pid) return;
    const mine = ++generation;
    try {
      const listing = await geo_api.geo_list(pid);
      const list = listing.items;
      if (mine !== generation || pid !== geoProject()) return;
      setAccessLost(false);
      setPlansFailure(null);
      setUnreadablePlans(listing.unreadable ?? []);
      setPlans(list);
      const open = plan();
      // A plan whose stored document no longer reads is not gone: it is named with the situations that do not read.
      const unread = (listing.unreadable ?? []).some((r) => r.id === open?.id);
      if (open && open.revision > 0 && !unread && !list.some((p) => p.id === open.id)) setGone(true);
    } catch (failure) {
      if (mine !== generation) return;
      // Told where the plans' choice stands, in the failure's words; a refused access says so as well.
      setPlansFailure(message_of(failure));
      if ((failure as { code?: string } | null)?.code === 'Forbidden') setAccessLost(true);
    }
  };
  const [loaded] = createResource(geoProject, async () => {
    setPlan(null);
    setDirty(false);
    setPlans(null);
    setPlansFailure(null);
    setUnreadablePlans([]);
    await reload();
    return true;
  });
  void loaded;
  onCleanup(on(BUS.businessSynced, () => void reload()));
  // The project's access withdrawn: the view is reset (what was saved stays in the store, unsaved work in its
  // copies) and the list read again.
  onCleanup(
    on_access_changed(async (change) => {
      const pid = geoProject();
      if (!pid || !(await access_withdrawn(change, pid)) || pid !== geoProject()) return;
      // The work on screen stays as a copy on this device before the view lets it go.
      if (dirty() && !readOnly()) await recovery.flush();
      if (pid !== geoProject()) return;
      generation += 1;
      setPlan(null);
      setDirty(false);
      setSelection([]);
      setPlans(null);
      setAccessLost(true);
      setGeoProject(null);
      void reloadProjects();
    }),
  );

  const change = (objects: PlanObject[]) => {
    const p = plan();
    if (!p || readOnly()) return;
    setPlan({ ...p, objects });
    setDirty(true);
    setNote(null);
  };
  const setPlanField = (next: Partial<GeoPlan>) => {
    const p = plan();
    if (!p) return;
    setPlan({ ...p, ...next });
    setDirty(true);
  };

  const openPlan = async (planId: string) => {
    if (!(await giveUp())) return;
    const found = (plans() ?? []).find((p) => p.id === planId) ?? null;
    setPlan(found ? structuredClone(found) : null);
    setSelection([]);
    setDirty(false);
    setGone(false);
    setNote(found ? `Révision ${found.revision} · Enregistré localement` : null);
  };
  const create = async () => {
    const pid = geoProject();
    if (!pid || !(await giveUp())) return;
    const u = user();
    setPlan(new_plan(pid, u ? `${u.firstName} ${u.lastName}` : ''));
    setSelection([]);
    setDirty(true);
    setGone(false);
    setNote(null);
  };
  const save = async (next = plan()) => {
    if (!next) return null;
    const pid = next.projectId;
    try {
      const saved = await geo_api.geo_save(next);
      if (pid !== geoProject()) return null;
      setPlan(saved);
      setDirty(false);
      setNote(`Enregistré localement · révision ${saved.revision}`);
      // Saved: the copies of its work are no longer needed.
      await recovery.forget(saved.id);
      await reload();
      return saved;
    } catch (failure) {
      setNote(MESSAGES.refused);
      toast_failure(failure);
      return null;
    }
  };
  /** A copy taken back: the work on screen, unsaved, to check before saving. */
  const resume = async (c: GeoCopy) => {
    if (!c.plan || recovery.standing(c) !== 'resumable') return;
    if (dirty() && !(await confirm(MESSAGES.leaveTitle, MESSAGES.leaveText(plan()?.name ?? ''), MESSAGES.leave, true))) return;
    await recovery.flush();
    const saved = (plans() ?? []).find((p) => p.id === c.planId) ?? null;
    setPlan(structuredClone(c.plan));
    setSelection([]);
    setGone(false);
    setDirty(true);
    setNote(RECOVERY.resumed(c.revision, saved ? saved.revision : null));
  };
  /** Another project: the work on screen stays as a copy, once the user chose to leave it. */
  const changeProject = async (pid: string | null) => {
    if (pid === geoProject()) return true;
    if (dirty() && !readOnly()) {
      if (!(await confirm(MESSAGES.leaveTitle, MESSAGES.leaveText(plan()?.name ?? ''), MESSAGES.leave, true))) return false;
      await recovery.flush();
    }
    setGeoProject(pid);
    return true;
  };
  const reloadSaved = async () => {
    const p = plan();
    if (!p) return;
    if (!(await confirm(MESSAGES.reloadTitle, MESSAGES.reloadText, 'Abandonner et recharger', true))) return;
    setDirty(false);
    await recovery.forget(p.id);
    await reload();
    const found = (plans() ?? []).find((x) => x.id === p.id);
    setPlan(found ? structuredClone(found) : null);
  };
  const duplicate = async () => {
    const p = plan();
    if (!p) return;
    const copy: GeoPlan = { ...structuredClone(p), id: new_id(), revision: 0, name: `${p.name} (copie)`, archived: false, shared: false };
    await save(copy);
  };
  const archive = async (archived: boolean) => {
    const p = plan();
    if (!p) return;
    if (archived && !(await confirm(`Archiver « ${p.name} » ?`, `« ${p.name} » restera consultable en lecture seule. Vous pourrez la restaurer.`, 'Archiver'))) return;
    await save({ ...p, archived });
  };
  const share = async () => {
    const p = plan();
    if (!p) return;
    if (!(await confirm(MESSAGES.shareTitle, 'Le plan et ses sources privées seront envoyés au serveur à la prochaine synchronisation et deviendront disponibles pour les membres autorisés du chantier.', 'Activer le partage'))) return;
    await save({ ...p, shared: true });
  };

  const addItem = (key: string) => {
    const p = plan();
    if (!p || readOnly()) return;
    const tracks = p.objects.filter((o) => o.kind === 'track');
    const base = tracks[0];
    const x = base ? (base.x + base.x2) / 2 : 600;
    const y = base ? base.y : 180;
    let o: PlanObject;
    if (key === 'track') {
      const lowest = tracks.reduce((m, t) => Math.max(m, t.y), -Infinity);
      const ty = tracks.length ? lowest + 260 : 220;
      o = new_object('track', { label: `V${tracks.length + 1}`, x: 100, y: ty, x2: 1200, y2: ty, decision: 'accepted' });
    } else if (PLAIN_ITEMS[key]) {
      const kind = PLAIN_ITEMS[key].kind;
      o = new_object(kind, {
        label: kind === 'joint' ? 'Joint' : kind === 'connection' ? 'Raccordement' : kind === 'centre' ? 'Centre' : 'Annotation',
        x, y: kind === 'annotation' ? y - 80 : y, x2: kind === 'connection' ? x + 200 : x, y2: kind === 'connection' ? y + 260 : kind === 'annotation' ? y - 80 : y,
        trackId: kind === 'joint' && base ? base.id : null, decision: 'accepted',
      });
    } else {
      const s = SYMBOLS.get(key)!;
      const side = TRACK_SIDE.has(key);
      o = new_object(s.kind, {
        label: s.label, shape: key, x, y: side ? y : y - 120, x2: key === 'pont' ? x + 160 : x, y2: side ? y : y - 120,
        trackId: side && base ? base.id : null, decision: 'accepted', symbol: side || s.kind !== 'signal' ? undefined : { type: 'signal', side: -1 },
      });
      if (s.kind === 'signal' && !side) o.symbol = undefined;
    }
    change([...p.objects, o]);
    setSelection([o.id]);
  };

  const removeSelection = () => {
    const p = plan();
    if (!p || readOnly() || selection().length === 0) return;
    change(delete_selection(p, selection()));
    setSelection([]);
  };

  // ---- Drawing and pointer editing ----
  // The drawing, whose screen matrix turns a pointer into plan coordinates.
  const canvas = {} as { svg: SVGSVGElement };
  const shapes = createMemo<Shape[]>(() => (plan() ? plan_shapes(plan()!) : []));
  const bounds = createMemo(() => drawing_bounds(plan()?.objects.filter((o) => !o.hidden) ?? []));
  const toPlan = (e: PointerEvent) => {
    const m = canvas.svg.getScreenCTM();
    if (!m) return { x: 0, y: 0 };
    const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(m.inverse());
    return { x: p.x, y: p.y };
  };
  type Drag = { kind: 'move'; start: { x: number; y: number }; base: GeoPlan } | { kind: 'end'; id: string; end: 'start' | 'end'; base: GeoPlan } | { kind: 'route'; id: string; index: number; base: GeoPlan };
  let drag: Drag | null = null;
  const onShapeDown = (e: PointerEvent, objectId: string | undefined) => {
    if (!objectId) return;
    e.stopPropagation();
    const additive = e.shiftKey || e.ctrlKey || e.metaKey;
    if (!selection().includes(objectId)) setSelection(additive ? [...selection(), objectId] : [objectId]);
    if (readOnly()) return;
    drag = { kind: 'move', start: toPlan(e), base: plan()! };
    canvas.svg.setPointerCapture(e.pointerId);
  };
  const onHandleDown = (e: PointerEvent, objectId: string, end: 'start' | 'end') => {
    e.stopPropagation();
    if (readOnly()) return;
    drag = { kind: 'end', id: objectId, end, base: plan()! };
    canvas.svg.setPointerCapture(e.pointerId);
  };
  const onRouteDown = (e: PointerEvent, objectId: string, index: number) => {
    e.stopPropagation();
    if (readOnly()) return;
    drag = { kind: 'route', id: objectId, index, base: plan()! };
    canvas.svg.setPointerCapture(e.pointerId);
  };
  const onMove = (e: PointerEvent) => {
    if (!drag) return;
    const at = toPlan(e);
    const base = drag.base;
    if (drag.kind === 'move') {
      let dx = at.x - drag.start.x;
      const dy = at.y - drag.start.y;
      const only = selection().length === 1 ? base.objects.find((o) => o.id === selection()[0]) : undefined;
      if (only?.kind === 'track' && !labelMode()) {
        const snapped = snap_track_shift(base.objects, only, 'whole', dx, TOLERANCE);
        dx = snapped.dx;
        setGuides(snapped.guides);
      }
      setPlan({ ...base, objects: move_selection(base, selection(), dx, dy, labelMode()) });
    } else if (drag.kind === 'end') {
      const o = base.objects.find((x) => x.id === (drag as { id: string }).id);
      let x = at.x;
      if (o?.kind === 'track') {
        const from = drag.end === 'start' ? o.x : o.x2;
        const snapped = snap_track_shift(base.objects, o, drag.end, x - from, TOLERANCE);
        x = from + snapped.dx;
        setGuides(snapped.guides);
      }
      setPlan({ ...base, objects: drag_end(base.objects, drag.id, drag.end, x, at.y, TOLERANCE, base.layers) });
    } else {
      const target = drag;
      setPlan({
        ...base,
        objects: base.objects.map((o) => {
          if (o.id !== target.id) return o;
          const route = [...bridge_route(o)];
          route[target.index] = target.index % 2 === 0 ? at.x : at.y;
          return { ...o, route };
        }),
      });
    }
  };
  const onUp = () => {
    if (!drag) return;
    const moved = plan() !== drag.base;
    drag = null;
    setGuides([]);
    if (moved) {
      setDirty(true);
      setNote(null);
    }
  };
  const onKey = (e: KeyboardEvent) => {
    const p = plan();
    if (!p || readOnly()) return;
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      removeSelection();
      return;
    }
    const step = e.shiftKey ? 50 : 10;
    const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[e.key];
    if (d && selection().length) {
      e.preventDefault();
      change(move_selection(p, selection(), d[0], d[1], labelMode()));
    }
  };
  const selected = createMemo(() => (selection().length === 1 ? plan()?.objects.find((o) => o.id === selection()[0]) ?? null : null));
  const updateSelected = (next: Partial<PlanObject>) => {
    const p = plan();
    const s = selected();
    if (!p || !s) return;
    change(p.objects.map((o) => (o.id === s.id ? { ...o, ...next } : o)));
  };

  // ---- Delete by typed name ----
  const [typedName, setTypedName] = createSignal('');
  const [typedNameError, setTypedNameError] = createSignal<string | null>(null);
  const removePlan = async () => {
    const p = plan();
    if (!p) return;
    const problem = typed_name_problem(typedName(), p.name);
    setTypedNameError(problem);
    if (problem) return;
    try {
      await geo_api.geo_delete(p.projectId, p.id, p.revision, p.name);
      setDeleting(false);
      setPlan(null);
      setDirty(false);
      await recovery.forget(p.id);
      setNote(p.shared ? MESSAGES.deletedLocally : MESSAGES.deleted);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  // ---- Export ----
  const [exportFormat, setExportFormat] = createSignal<'pdf-A4' | 'pdf-A3' | 'svg'>('pdf-A4');
  const [exportTile, setExportTile] = createSignal(false);
  const [exportBusy, setExportBusy] = createSignal(false);
  const doExport = async () => {
    const p = plan();
    const pr = project();
    if (!p || !pr) return;
    setExportBusy(true);
    setNote(MESSAGES.preparing);
    try {
      const header = {
        title: `${p.name || UNNAMED_PLAN}${dirty() ? ' — travail non enregistré' : ''}`,
        lines: [`${pr.number} · ${pr.name}`, `Révision ${p.revision}${p.updatedAt ? ` · ${p.updatedAt.slice(0, 10)}` : ''}${p.author ? ` · ${p.author}` : ''}`],
        rights: 'Quentrovia Studio',
      };
      const s = shapes();
      const svgFormat = exportFormat() === 'svg';
      const bytes = svgFormat
        ? new TextEncoder().encode(plan_svg(s, header))
        : await plan_pdf(s, header, { format: exportFormat() === 'pdf-A3' ? 'A3' : 'A4', tile: exportTile() });
      const saved = await geo_api.geo_export(p.projectId, `situation-geographique.${svgFormat ? 'svg' : 'pdf'}`, bytes);
      setNote(saved ? DONE_MESSAGE : CANCELLED_MESSAGE);
      setExporting(false);
    } catch (failure) {
      setNote(message_of(failure));
      toast_failure(failure);
    } finally {
      setExportBusy(false);
    }
  };

  const visiblePlans = () => (plans() ?? []).filter((p) => withArchives() || !p.archived);
  return {
    id, project, projectsFailure, reloadProjects: askAgain, accessLost, plansFailure, unreadablePlans, reloadPlans: reload, note, gone, plan, projects: choices, listed: projects, plans, openPlan, visiblePlans, withArchives, setWithArchives,
    create, readOnly, setPlanField, dirty, save, reloadSaved, setGenerating, setExporting, duplicate, share, archive,
    setTypedName, setDeleting, addItem, canvas, bounds, onMove, onUp, setSelection, onKey, guides, shapes, selection,
    onShapeDown, selected, onHandleDown, onRouteDown, labelMode, setLabelMode, removeSelection, updateSelected,
    deleting, removePlan, typedName, typedNameError, setTypedNameError, exporting, exportBusy, doExport, exportFormat, setExportFormat, exportTile,
    setExportTile, generating, setPlan, setDirty, recovery, resume, changeProject,
  };
}

export type GeoScreenState = ReturnType<typeof create_geo_screen>;
