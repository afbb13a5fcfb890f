// "Situations géographiques": the geographic plans of a project. Choose a project and a plan, draw and correct
// it with the palette, generate proposals from a project document, save, share, duplicate, archive, delete by
// typed name, and export it as PDF or SVG.
import { For, Show, createMemo, createResource, createSignal, createUniqueId, onCleanup } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { message_of } from '../bridge';
import { BUS, on } from '../events';
import { user } from '../session/session';
import { geoProject, setGeoProject } from '../nav/frame_state';
import { projects_api, is_open, type Project } from '../api/projects';
import { geo_api } from '../api/geo';
import { FAMILIES, PENDING_GLYPH, PLAIN_ITEMS, SYMBOLS, TRACK_SIDE } from './catalogue';
import { KINDS, LAYER_NAMES, NEW_PLAN_NAME, UNNAMED_PLAN, new_id, new_object, new_plan, type GeoPlan, type ObjectKind, type PlanObject } from './model';
import {
  add_bend, bridge_route, delete_selection, drag_end, drawing_bounds, is_locked, layer_shown, move_selection, remove_bend, snap_track_shift,
  toggle_layer,
} from './editing';
import { plan_shapes, type Shape } from './drawing';
import { CANCELLED_MESSAGE, DONE_MESSAGE, plan_pdf, plan_svg } from './export';
import { read_pk } from './pk';
import { Generate } from './generate';
import { Notice } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';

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
} as const;

const TOLERANCE = 12;

export default function GeoScreen() {
  const id = createUniqueId();
  const [projects] = createResource(() => projects_api.list_projects().catch(() => [] as Project[]));
  const project = createMemo(() => (projects() ?? []).find((p) => p.id === geoProject()) ?? null);
  const [plans, setPlans] = createSignal<GeoPlan[] | null>(null);
  const [accessLost, setAccessLost] = createSignal(false);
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

  const reload = async () => {
    const pid = geoProject();
    if (!pid) return;
    const mine = ++generation;
    try {
      const list = await geo_api.geo_list(pid);
      if (mine !== generation || pid !== geoProject()) return;
      setAccessLost(false);
      setPlans(list);
      const open = plan();
      if (open && open.revision > 0 && !list.some((p) => p.id === open.id)) setGone(true);
    } catch (failure) {
      if (mine !== generation) return;
      setPlans([]);
      setAccessLost(true);
      toast_failure(failure);
    }
  };
  const [loaded] = createResource(geoProject, async () => {
    setPlan(null);
    setPlans(null);
    await reload();
    return true;
  });
  void loaded;
  onCleanup(on(BUS.businessSynced, () => void reload()));

  const readOnly = () => !plan() || !!plan()!.archived || gone() || !project() || !is_open(project()!.status) || user()?.role === 'reader';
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
    if (dirty() && !(await confirm(MESSAGES.reloadTitle, MESSAGES.reloadText, 'Abandonner et recharger', true))) return;
    const found = (plans() ?? []).find((p) => p.id === planId) ?? null;
    setPlan(found ? structuredClone(found) : null);
    setSelection([]);
    setDirty(false);
    setGone(false);
    setNote(found ? `Révision ${found.revision} · Enregistré localement` : null);
  };
  const create = () => {
    const pid = geoProject();
    if (!pid) return;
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
      await reload();
      return saved;
    } catch (failure) {
      setNote(MESSAGES.refused);
      toast_failure(failure);
      return null;
    }
  };
  const reloadSaved = async () => {
    const p = plan();
    if (!p) return;
    if (!(await confirm(MESSAGES.reloadTitle, MESSAGES.reloadText, 'Abandonner et recharger', true))) return;
    setDirty(false);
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
  let svg!: SVGSVGElement;
  const shapes = createMemo<Shape[]>(() => (plan() ? plan_shapes(plan()!) : []));
  const bounds = createMemo(() => drawing_bounds(plan()?.objects.filter((o) => !o.hidden) ?? []));
  const toPlan = (e: PointerEvent) => {
    const m = svg.getScreenCTM();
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
    svg.setPointerCapture(e.pointerId);
  };
  const onHandleDown = (e: PointerEvent, objectId: string, end: 'start' | 'end') => {
    e.stopPropagation();
    if (readOnly()) return;
    drag = { kind: 'end', id: objectId, end, base: plan()! };
    svg.setPointerCapture(e.pointerId);
  };
  const onRouteDown = (e: PointerEvent, objectId: string, index: number) => {
    e.stopPropagation();
    if (readOnly()) return;
    drag = { kind: 'route', id: objectId, index, base: plan()! };
    svg.setPointerCapture(e.pointerId);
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
  const removePlan = async () => {
    const p = plan();
    if (!p) return;
    try {
      await geo_api.geo_delete(p.projectId, p.id, p.revision, typedName());
      setDeleting(false);
      setPlan(null);
      setDirty(false);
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
        : plan_pdf(s, header, { format: exportFormat() === 'pdf-A3' ? 'A3' : 'A4', tile: exportTile() });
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

  return (
    <section class="page geo-page" aria-labelledby={id}>
      <PageHeader id={id} title="Situations géographiques" subtitle={project() ? `${project()!.number} · ${project()!.name}` : 'Plans de voies des chantiers'} />
      <div class="card geo-choice">
        <div class="field">
          <label class="field-label" for={`${id}-project`}>Sélectionner un chantier</label>
          <select id={`${id}-project`} class="input" value={geoProject() ?? ''} onChange={(e) => setGeoProject(e.currentTarget.value || null)}>
            <option value="">—</option>
            <For each={projects() ?? []}>{(p) => <option value={p.id}>{p.number} · {p.name}</option>}</For>
          </select>
        </div>
        <Show when={geoProject() && plans()}>
          <div class="field">
            <label class="field-label" for={`${id}-plan`}>Ouvrir une situation</label>
            <select id={`${id}-plan`} class="input" value={plan()?.id ?? ''} onChange={(e) => e.currentTarget.value && void openPlan(e.currentTarget.value)}>
              <option value="">—</option>
              <For each={visiblePlans()}>{(p) => <option value={p.id}>{(p.name || UNNAMED_PLAN) + (p.archived ? ' (archivée)' : '')}</option>}</For>
            </select>
          </div>
          <label class="check" title={MESSAGES.archivedHint}>
            <input type="checkbox" checked={withArchives()} onChange={(e) => setWithArchives(e.currentTarget.checked)} />
            Inclure les archives
          </label>
          <p class="field-hint">{MESSAGES.archivedHint}</p>
          <button type="button" class="button primary" disabled={!project() || !is_open(project()!.status)} onClick={create}>
            Nouvelle situation
          </button>
        </Show>
      </div>
      <Show when={accessLost()}>
        <p class="notice notice-warning" role="alert">{MESSAGES.noAccess}</p>
      </Show>
      <Notice message={note()} testid="geo-note" />
      <Show when={gone()}>
        <p class="notice notice-warning" role="alert">{MESSAGES.gone}</p>
      </Show>
      <Show when={plan()}>
        {(p) => (
          <div class="geo-editor">
            <div class="geo-toolbar card">
              <div class="field">
                <label class="field-label" for={`${id}-name`}>Nom de la situation</label>
                <input id={`${id}-name`} class="input" value={p().name} disabled={readOnly()} onChange={(e) => setPlanField({ name: e.currentTarget.value })} />
              </div>
              <span class="badge" data-testid="geo-state">
                {dirty() ? MESSAGES.unsaved : p().revision > 0 ? `Révision ${p().revision} · Enregistré localement` : 'Non enregistrée'}
              </span>
              <span class="badge">{p().shared ? 'Partage chantier activé' : 'Local uniquement'}</span>
              <div class="geo-actions">
                <button type="button" class="button primary" disabled={readOnly() || !dirty()} onClick={() => void save()}>Enregistrer</button>
                <button type="button" class="button secondary" disabled={p().revision === 0} onClick={() => void reloadSaved()}>Recharger</button>
                <button type="button" class="button secondary" disabled={readOnly()} onClick={() => setGenerating(true)}>Générer depuis un document du chantier</button>
                <button type="button" class="button secondary" onClick={() => setExporting(true)}>Exporter</button>
                <button type="button" class="button secondary" disabled={p().revision === 0} onClick={() => void duplicate()}>Dupliquer</button>
                <Show when={!p().shared}>
                  <button type="button" class="button secondary" disabled={readOnly() || p().revision === 0} onClick={() => void share()}>Partager</button>
                </Show>
                <button type="button" class="button secondary" disabled={p().revision === 0 || gone()} onClick={() => void archive(!p().archived)}>
                  {p().archived ? 'Restaurer' : 'Archiver'}
                </button>
                <button type="button" class="button danger" disabled={p().revision === 0 || gone()} onClick={() => { setTypedName(''); setDeleting(true); }}>
                  Supprimer
                </button>
              </div>
              <Show when={!p().shared}>
                <p class="card-note">{MESSAGES.privateSources}</p>
              </Show>
            </div>
            <div class="geo-body">
              <nav class="geo-palette card" aria-label="Palette">
                <h2 class="card-title">Palette</h2>
                <button type="button" class="button secondary" disabled={readOnly()} onClick={() => addItem('track')}>Voie</button>
                <For each={FAMILIES}>
                  {(f) => (
                    <details>
                      <summary>{f.title}</summary>
                      <ul class="geo-items">
                        <For each={f.items}>
                          {(key) => {
                            const s = SYMBOLS.get(key);
                            const name = s?.name ?? PLAIN_ITEMS[key]?.name ?? key;
                            return (
                              <li>
                                <button type="button" class="geo-item" disabled={readOnly()} onClick={() => addItem(key)} title={s?.pending ? `${name} · ${PENDING_GLYPH}` : name}>
                                  {name}
                                  <Show when={s?.pending}>
                                    <span class="geo-pending"> · {PENDING_GLYPH}</span>
                                  </Show>
                                </button>
                              </li>
                            );
                          }}
                        </For>
                      </ul>
                    </details>
                  )}
                </For>
              </nav>
              <div class="geo-canvas card">
                <svg
                  ref={svg}
                  role="application"
                  aria-label={`Dessin de la situation ${p().name}`}
                  tabIndex={0}
                  viewBox={`${bounds()[0]} ${bounds()[1]} ${bounds()[2] - bounds()[0]} ${bounds()[3] - bounds()[1]}`}
                  onPointerMove={onMove}
                  onPointerUp={onUp}
                  onPointerDown={() => setSelection([])}
                  onKeyDown={onKey}
                >
                  <rect x={bounds()[0]} y={bounds()[1]} width={bounds()[2] - bounds()[0]} height={bounds()[3] - bounds()[1]} fill="#ffffff" />
                  <For each={guides()}>{(x) => <line x1={x} y1={bounds()[1]} x2={x} y2={bounds()[3]} stroke="#e9a62c" stroke-dasharray="6 4" />}</For>
                  <For each={shapes()}>{(s) => <ShapeView shape={s} selected={!!s.id && selection().includes(s.id)} onDown={onShapeDown} />}</For>
                  <Show when={selected()}>
                    {(o) => (
                      <>
                        <Show when={o().kind === 'track' || o().kind === 'connection' || o().shape === 'forme-ligne' || o().shape === 'forme-fleche'}>
                          <circle class="geo-handle" cx={o().x} cy={o().y} r={7} data-handle="start" onPointerDown={(e) => onHandleDown(e, o().id, 'start')} />
                          <circle class="geo-handle" cx={o().x2} cy={o().y2} r={7} data-handle="end" onPointerDown={(e) => onHandleDown(e, o().id, 'end')} />
                        </Show>
                        <Show when={o().shape === 'pont'}>
                          <For each={bridge_route(o())}>
                            {(v, i) => (
                              <circle
                                class="geo-handle"
                                cx={i() % 2 === 0 ? v : (bridge_route(o())[i() - 1] + bridge_route(o())[i() + 1]) / 2}
                                cy={i() % 2 === 0 ? (bridge_route(o())[i() + 1] ?? bridge_route(o())[i() - 1]) : v}
                                r={6}
                                data-route={i()}
                                onPointerDown={(e) => onRouteDown(e, o().id, i())}
                              />
                            )}
                          </For>
                        </Show>
                      </>
                    )}
                  </Show>
                </svg>
              </div>
              <aside class="geo-side card" aria-label="Objets du plan">
                <h2 class="card-title">Objets du plan</h2>
                <ul class="geo-layers">
                  <For each={KINDS}>
                    {(k: ObjectKind) => (
                      <li>
                        <label class="check">
                          <input type="checkbox" checked={layer_shown(p().layers, k)} disabled={k === 'track'} onChange={() => setPlanField({ layers: toggle_layer(p().layers, k) })} />
                          {LAYER_NAMES[k]} ({p().objects.filter((o) => o.kind === k).length})
                        </label>
                      </li>
                    )}
                  </For>
                </ul>
                <div class="field">
                  <label class="field-label" for={`${id}-object`}>Objet sélectionné</label>
                  <select id={`${id}-object`} class="input" value={selection().length === 1 ? selection()[0] : ''} onChange={(e) => setSelection(e.currentTarget.value ? [e.currentTarget.value] : [])}>
                    <option value="">—</option>
                    <For each={p().objects}>{(o) => <option value={o.id}>{LAYER_NAMES[o.kind]} · {o.label || 'sans libellé'}{o.hidden ? ' (retiré)' : ''}</option>}</For>
                  </select>
                  <p class="field-hint">Flèches du clavier sur le dessin : déplacer la sélection (Maj : par 50) ; Suppr : supprimer.</p>
                </div>
                <label class="check">
                  <input type="checkbox" checked={labelMode()} onChange={(e) => setLabelMode(e.currentTarget.checked)} />
                  Déplacer les étiquettes seulement
                </label>
                <Show when={selection().length > 0}>
                  <button type="button" class="button danger" disabled={readOnly()} onClick={removeSelection}>
                    Supprimer la sélection ({selection().length})
                  </button>
                </Show>
                <Show when={selected()}>
                  {(o) => (
                    <div class="form-stack geo-properties" data-testid="geo-properties">
                      <h3 class="setting-title">{LAYER_NAMES[o().kind]}{o().shape ? ` · ${SYMBOLS.get(o().shape!)?.name ?? o().shape}` : ''}</h3>
                      <div class="field">
                        <label class="field-label" for={`${id}-label`}>Libellé (| pour un retour à la ligne)</label>
                        <input id={`${id}-label`} class="input" value={o().label} disabled={readOnly()} onChange={(e) => updateSelected({ label: e.currentTarget.value })} />
                      </div>
                      <div class="field">
                        <label class="field-label" for={`${id}-pk`}>PK</label>
                        <input
                          id={`${id}-pk`}
                          class="input"
                          value={o().pk}
                          disabled={readOnly()}
                          onChange={(e) => {
                            const r = read_pk(e.currentTarget.value);
                            updateSelected({ pk: e.currentTarget.value.trim(), pkMetres: r.state === 'exact' ? r.metres : null });
                          }}
                        />
                      </div>
                      <Show when={o().kind === 'track'}>
                        <div class="field">
                          <label class="field-label" for={`${id}-dir`}>Sens de circulation</label>
                          <select id={`${id}-dir`} class="input" value={o().direction ?? ''} disabled={readOnly()} onChange={(e) => updateSelected({ direction: (e.currentTarget.value || undefined) as PlanObject['direction'] })}>
                            <option value="">—</option>
                            <option value="right">→ Sens 1</option>
                            <option value="left">← Sens 2</option>
                            <option value="banalisee">↔ Banalisée</option>
                          </select>
                        </div>
                      </Show>
                      <Show when={o().kind === 'joint'}>
                        <div class="field">
                          <label class="field-label" for={`${id}-joint`}>Coupure</label>
                          <select id={`${id}-joint`} class="input" value={o().jointStyle ?? ''} disabled={readOnly()} onChange={(e) => updateSelected({ jointStyle: (e.currentTarget.value || undefined) as PlanObject['jointStyle'] })}>
                            <option value="">—</option>
                            <option value="cut">Coupure (cut)</option>
                            <option value="cross">Croisement (cross)</option>
                          </select>
                        </div>
                      </Show>
                      <Show when={o().shape === 'pont'}>
                        <div class="dialog-actions">
                          <button type="button" class="button secondary" disabled={readOnly()} onClick={() => updateSelected({ route: add_bend(bridge_route(o()), o().y2) })}>Ajouter un coude</button>
                          <button type="button" class="button secondary" disabled={readOnly() || bridge_route(o()).length <= 3} onClick={() => updateSelected({ route: remove_bend(bridge_route(o())) })}>Retirer un coude</button>
                        </div>
                      </Show>
                      <label class="check">
                        <input type="checkbox" checked={!!o().pinned} disabled={readOnly() || is_locked(o(), p().locked)} onChange={(e) => updateSelected({ pinned: e.currentTarget.checked })} />
                        Verrouiller la position
                      </label>
                      <label class="check">
                        <input type="checkbox" checked={!!o().keepVisible} disabled={readOnly()} onChange={(e) => updateSelected({ keepVisible: e.currentTarget.checked })} />
                        Toujours afficher
                      </label>
                      <button type="button" class="button secondary" disabled={readOnly()} onClick={() => updateSelected({ hidden: true })}>Retirer du plan</button>
                      <Show when={o().warnings.length > 0}>
                        <ul class="geo-warnings">
                          <For each={o().warnings}>{(w) => <li>{w}</li>}</For>
                        </ul>
                      </Show>
                      <Show when={o().evidence.length > 0}>
                        <p class="card-note">
                          Preuve documentaire : page {o().evidence[0].page} · {o().evidence[0].method}
                          {o().evidence[0].confidence !== null ? ` · score OCR ${Math.round(o().evidence[0].confidence!)} %` : ''} · « {o().evidence[0].raw} »
                        </p>
                        <p class="card-note">Le score OCR concerne les caractères, pas la validité du raccordement.</p>
                      </Show>
                    </div>
                  )}
                </Show>
                <Show when={!selected()}>
                  <p class="card-note">Sélectionnez un objet généré pour retrouver sa preuve documentaire.</p>
                </Show>
                <Show when={p().warnings.length > 0}>
                  <h3 class="setting-title">Dernière analyse</h3>
                  <ul class="geo-warnings" data-testid="geo-warnings">
                    <For each={p().warnings}>{(w) => <li>{w}</li>}</For>
                  </ul>
                </Show>
                <Show when={p().coverage.length > 0}>
                  <ul class="geo-coverage" data-testid="geo-coverage">
                    <For each={p().coverage}>{(c) => <li>page {c.page} · {c.method} · {c.count} objet{c.count > 1 ? 's' : ''}</li>}</For>
                  </ul>
                </Show>
              </aside>
            </div>
          </div>
        )}
      </Show>
      <Show when={deleting() && plan()}>
        <Modal title="Supprimer la situation" onClose={() => setDeleting(false)}>
          <form class="form-stack" onSubmit={(e) => { e.preventDefault(); void removePlan(); }}>
            <p class="dialog-text">Saisissez le nom de la situation « {plan()!.name} » pour confirmer sa suppression.</p>
            <div class="field">
              <label class="field-label" for={`${id}-typed`}>Nom de la situation</label>
              <input id={`${id}-typed`} class="input" value={typedName()} onInput={(e) => setTypedName(e.currentTarget.value)} />
            </div>
            <DialogActions onCancel={() => setDeleting(false)} submit danger disabled={!typedName().trim()}>
              Supprimer définitivement
            </DialogActions>
          </form>
        </Modal>
      </Show>
      <Show when={exporting()}>
        <Modal title="Exporter la situation" onClose={() => setExporting(false)} busy={exportBusy()}>
          <form class="form-stack" onSubmit={(e) => { e.preventDefault(); void doExport(); }}>
            <fieldset class="fieldset">
              <legend>Format</legend>
              <label class="check"><input type="radio" name="geo-format" checked={exportFormat() === 'pdf-A4'} onChange={() => setExportFormat('pdf-A4')} /> PDF A4 paysage</label>
              <label class="check"><input type="radio" name="geo-format" checked={exportFormat() === 'pdf-A3'} onChange={() => setExportFormat('pdf-A3')} /> PDF A3 paysage</label>
              <label class="check"><input type="radio" name="geo-format" checked={exportFormat() === 'svg'} onChange={() => setExportFormat('svg')} /> SVG</label>
            </fieldset>
            <Show when={exportFormat() !== 'svg'}>
              <label class="check"><input type="checkbox" checked={exportTile()} onChange={(e) => setExportTile(e.currentTarget.checked)} /> Mosaïque à l’échelle 0,7 (sinon cadrage global)</label>
            </Show>
            <DialogActions onCancel={() => setExporting(false)} submit disabled={exportBusy()}>
              {exportBusy() ? 'Préparation…' : 'Exporter'}
            </DialogActions>
          </form>
        </Modal>
      </Show>
      <Show when={generating() && plan() && project()}>
        <Generate
          project={project()!}
          plan={plan()!}
          onClose={() => setGenerating(false)}
          onMerged={async (next) => {
            setGenerating(false);
            setPlan(next);
            setDirty(true);
            await save(next);
          }}
        />
      </Show>
    </section>
  );
}

function ShapeView(props: { shape: Shape; selected: boolean; onDown: (e: PointerEvent, id: string | undefined) => void }) {
  const s = props.shape;
  const common = {
    'data-object': s.id,
    class: props.selected ? 'geo-shape selected' : 'geo-shape',
    onPointerDown: (e: PointerEvent) => props.onDown(e, s.id),
  };
  if (s.type === 'line') return <line {...common} x1={s.x1} y1={s.y1} x2={s.x2} y2={s.y2} stroke={s.stroke} stroke-width={s.width} stroke-dasharray={s.dash ? '4 3' : undefined} />;
  if (s.type === 'polyline') return <polyline {...common} points={pairs(s.points)} stroke={s.stroke} stroke-width={s.width} fill="none" />;
  if (s.type === 'polygon') return <polygon {...common} points={pairs(s.points)} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
  if (s.type === 'rect') return <rect {...common} x={s.x} y={s.y} width={s.w} height={s.h} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
  if (s.type === 'circle') return <circle {...common} cx={s.cx} cy={s.cy} r={s.r} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
  return (
    <text {...common} x={s.x} y={s.y} font-size={String(s.size)} font-weight={s.bold ? 'bold' : undefined} fill={s.fill} text-anchor={s.anchor ?? 'start'} font-family="Arial, sans-serif">
      {s.text}
    </text>
  );
}

function pairs(points: number[]): string {
  const out: string[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) out.push(`${points[i]},${points[i + 1]}`);
  return out.join(' ');
}

export { NEW_PLAN_NAME };
