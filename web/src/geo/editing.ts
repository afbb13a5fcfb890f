// The editing rules of the plan editor: layers, projection onto tracks, snapping, moving a selection with
// what is attached, deleting, bridge routes, resizing, keeping labels apart and spreading joints. Pure
// functions: each returns new objects and leaves its arguments unchanged.
import { BOX_SYMBOLS, TRACK_SIDE } from './catalogue';
import type { GeoPlan, ObjectKind, PlanObject } from './model';

// ---- Layers ----

/** The layer a kind belongs to: zones and joints share one. */
function layer_pair(kind: ObjectKind): ObjectKind[] {
  return kind === 'zone' || kind === 'joint' ? ['zone', 'joint'] : [kind];
}

/** Shows or hides a layer; the track layer is always shown. */
export function toggle_layer(layers: ObjectKind[], kind: ObjectKind): ObjectKind[] {
  if (kind === 'track') return layers.includes('track') ? layers : [...layers, 'track'];
  const pair = layer_pair(kind);
  const shown = layers.includes(kind);
  const rest = layers.filter((k) => !pair.includes(k));
  return shown ? rest : [...rest, ...pair];
}

export function layer_shown(layers: ObjectKind[], kind: ObjectKind): boolean {
  return kind === 'track' || layers.includes(kind);
}

/** Drawn when not hidden, not rejected, and its layer is shown (or it is kept visible). */
export function is_drawn(o: PlanObject, layers: ObjectKind[]): boolean {
  if (o.hidden || o.decision === 'rejected') return false;
  return layer_shown(layers, o.kind) || !!o.keepVisible;
}

export function is_locked(o: PlanObject, locked: ObjectKind[]): boolean {
  return locked.includes(o.kind);
}

// ---- Geometry ----

const is_line = (o: PlanObject) => o.kind === 'track' || o.kind === 'connection' || o.kind === 'zone';

function horizontalish(t: PlanObject): boolean {
  return Math.abs(t.y2 - t.y) <= Math.abs(t.x2 - t.x) * 0.05;
}

/** A point placed on a track (or connection): x kept on a horizontal-ish track, else the clamped orthogonal projection. */
export function project_on(track: PlanObject, x: number, y: number): { x: number; y: number } {
  const dx = track.x2 - track.x;
  const dy = track.y2 - track.y;
  if (horizontalish(track) && dx !== 0) {
    const t = Math.min(1, Math.max(0, (x - track.x) / dx));
    return { x, y: track.y + t * dy };
  }
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return { x: track.x, y: track.y };
  const t = Math.min(1, Math.max(0, ((x - track.x) * dx + (y - track.y) * dy) / len2));
  return { x: track.x + t * dx, y: track.y + t * dy };
}

function distance_to(track: PlanObject, x: number, y: number): number {
  const p = project_on(track, x, y);
  return Math.hypot(p.x - x, p.y - y);
}

// ---- Snapping ----

export type TrackPart = 'start' | 'end' | 'whole';

/**
 * The horizontal shift that snaps a moved track: the smallest, within the tolerance, bringing one of its moved
 * ends onto the x of an end of another track or connection. Returns the shift and the guide positions.
 */
export function snap_track_shift(objects: PlanObject[], track: PlanObject, part: TrackPart, dx: number, tolerance: number) {
  const moved: number[] = [];
  if (part !== 'end') moved.push(track.x + dx);
  if (part !== 'start') moved.push(track.x2 + dx);
  const ends: number[] = [];
  for (const o of objects) {
    if (o.id === track.id || (o.kind !== 'track' && o.kind !== 'connection')) continue;
    ends.push(o.x, o.x2);
  }
  let best: number | null = null;
  for (const m of moved) {
    for (const e of ends) {
      const shift = e - m;
      if (Math.abs(shift) <= tolerance && (best === null || Math.abs(shift) < Math.abs(best))) best = shift;
    }
  }
  const total = dx + (best ?? 0);
  const after: number[] = [];
  if (part !== 'end') after.push(track.x + total);
  if (part !== 'start') after.push(track.x2 + total);
  const guides = [...new Set(after.filter((x) => ends.some((e) => Math.abs(e - x) < 1e-6)))];
  return { dx: total, guides };
}

/**
 * Drags one end of a line object. A track end moves horizontally only; a connection end snaps to the nearest end
 * of another visible track or connection, or onto a track's line, within the tolerance, and links to that track;
 * bridge ends and line or arrow shapes move freely.
 */
export function drag_end(objects: PlanObject[], id: string, end: 'start' | 'end', x: number, y: number, tolerance: number, layers: ObjectKind[]): PlanObject[] {
  const target = objects.find((o) => o.id === id);
  if (!target) return objects;
  const set = (o: PlanObject, px: number, py: number, link?: { key: 'from' | 'to'; value: string | null }) => {
    const next = { ...o };
    if (end === 'start') { next.x = px; next.y = py; } else { next.x2 = px; next.y2 = py; }
    if (link) next[link.key] = link.value;
    return next;
  };
  let updated: PlanObject;
  if (target.kind === 'track') {
    updated = set(target, x, end === 'start' ? target.y : target.y2);
  } else if (target.kind === 'connection') {
    const key = end === 'start' ? 'from' : 'to';
    let best: { d: number; x: number; y: number; link: string | null } | null = null;
    for (const o of objects) {
      if (o.id === target.id || (o.kind !== 'track' && o.kind !== 'connection') || !is_drawn(o, layers)) continue;
      for (const [ex, ey] of [[o.x, o.y], [o.x2, o.y2]]) {
        const d = Math.hypot(ex - x, ey - y);
        if (d <= tolerance && (!best || d < best.d)) best = { d, x: ex, y: ey, link: o.kind === 'track' ? o.id : null };
      }
      if (o.kind === 'track') {
        const p = project_on(o, x, y);
        const d = Math.hypot(p.x - x, p.y - y);
        if (d <= tolerance && (!best || d < best.d)) best = { d, x: p.x, y: p.y, link: o.id };
      }
    }
    updated = best ? set(target, best.x, best.y, { key, value: best.link }) : set(target, x, y, { key, value: null });
  } else {
    updated = set(target, x, y);
  }
  return objects.map((o) => (o.id === id ? updated : o));
}

// ---- Moving ----

function attached_to(o: PlanObject, ids: Set<string>): boolean {
  return !!o.trackId && ids.has(o.trackId);
}

/**
 * Moves a selection by (dx, dy). Moved tracks carry the objects attached to them and the linked ends of
 * connections; locked kinds and pinned objects stay; in label mode only label offsets move. Moved joints then
 * attach to the nearest track or connection and are projected onto it; moved track-side equipment attaches to
 * the track under it (within 5) at that track's height.
 */
export function move_selection(
  plan: Pick<GeoPlan, 'objects' | 'locked'>,
  selection: string[],
  dx: number,
  dy: number,
  labelMode = false,
): PlanObject[] {
  const movable = (o: PlanObject) => !is_locked(o, plan.locked) && !o.pinned;
  const chosen = new Set(selection.filter((id) => {
    const o = plan.objects.find((x) => x.id === id);
    return !!o && movable(o);
  }));
  if (labelMode) {
    return plan.objects.map((o) => (chosen.has(o.id) ? { ...o, dx: o.dx + dx, dy: o.dy + dy } : o));
  }
  const movedTracks = new Set(plan.objects.filter((o) => chosen.has(o.id) && o.kind === 'track').map((o) => o.id));
  const carried = new Set(plan.objects.filter((o) => !chosen.has(o.id) && attached_to(o, movedTracks) && movable(o)).map((o) => o.id));
  let out = plan.objects.map((o) => {
    if (chosen.has(o.id) || carried.has(o.id)) {
      return { ...o, x: o.x + dx, y: o.y + dy, x2: o.x2 + dx, y2: o.y2 + dy, route: o.route?.map((v, i) => (i % 2 === 0 ? v + dx : v + dy)) };
    }
    if (o.kind === 'connection' && movable(o)) {
      const next = { ...o };
      let changed = false;
      if (o.from && movedTracks.has(o.from)) { next.x += dx; next.y += dy; changed = true; }
      if (o.to && movedTracks.has(o.to)) { next.x2 += dx; next.y2 += dy; changed = true; }
      return changed ? next : o;
    }
    return o;
  });
  // Moved joints and track-side equipment find their track again.
  const lines = () => out.filter((o) => o.kind === 'track' || o.kind === 'connection');
  out = out.map((o) => {
    if (!chosen.has(o.id)) return o;
    if (o.kind === 'joint') {
      let best: { d: number; t: PlanObject } | null = null;
      for (const t of lines()) {
        const d = distance_to(t, o.x, o.y);
        if (!best || d < best.d) best = { d, t };
      }
      if (!best) return o;
      const p = project_on(best.t, o.x, o.y);
      return { ...o, trackId: best.t.id, x: p.x, y: p.y, x2: p.x, y2: p.y };
    }
    if (o.shape && TRACK_SIDE.has(o.shape)) {
      const under = out.find((t) => t.kind === 'track' && distance_to(t, o.x, o.y) <= 5);
      if (!under) return o;
      const p = project_on(under, o.x, o.y);
      return { ...o, trackId: under.id, y: p.y, y2: p.y };
    }
    return o;
  });
  return out;
}

// ---- Deleting ----

/** Removes the selection (locked kinds stay) and clears every link that pointed to a removed object. */
export function delete_selection(plan: Pick<GeoPlan, 'objects' | 'locked'>, selection: string[]): PlanObject[] {
  const gone = new Set(
    plan.objects.filter((o) => selection.includes(o.id) && !is_locked(o, plan.locked)).map((o) => o.id),
  );
  return plan.objects
    .filter((o) => !gone.has(o.id))
    .map((o) => {
      if ((o.trackId && gone.has(o.trackId)) || (o.from && gone.has(o.from)) || (o.to && gone.has(o.to))) {
        return {
          ...o,
          trackId: o.trackId && gone.has(o.trackId) ? null : o.trackId,
          from: o.from && gone.has(o.from) ? null : o.from,
          to: o.to && gone.has(o.to) ? null : o.to,
        };
      }
      return o;
    });
}

// ---- Bridge routes ----

/** The route of a bridge: x, y, x, y, … x; by default start x, the middle height, end x. */
export function bridge_route(o: PlanObject): number[] {
  if (o.route && o.route.length >= 3 && o.route.length % 2 === 1) return o.route;
  return [o.x, (o.y + o.y2) / 2, o.x2];
}

export function move_route_handle(route: number[], index: number, value: number): number[] {
  if (index < 0 || index >= route.length) return route;
  return route.map((v, i) => (i === index ? value : v));
}

/** Adds a bend: (previous height + end height) / 2 and last x + 60. */
export function add_bend(route: number[], endY: number): number[] {
  const prevY = route[route.length - 2];
  const lastX = route[route.length - 1];
  return [...route, (prevY + endY) / 2, lastX + 60];
}

/** Drops the last bend while more than three values remain. */
export function remove_bend(route: number[]): number[] {
  return route.length > 3 ? route.slice(0, -2) : route;
}

// ---- Resizing ----

export function resize(o: PlanObject, ratioX: number, ratioY: number, base: { width: number; height: number }): PlanObject {
  if (o.shape && BOX_SYMBOLS.has(o.shape)) {
    const w = Math.min(2000, Math.max(20, Math.round(base.width * ratioX)));
    const h = Math.min(1200, Math.max(16, Math.round(base.height * ratioY)));
    return { ...o, boxSize: [w, h] };
  }
  const ratio = Math.max(ratioX, ratioY);
  const scale = Math.min(3, Math.max(0.6, Math.round((o.textScale ?? 1) * ratio * 100) / 100));
  return { ...o, textScale: scale };
}

// ---- Spreading joints and keeping labels apart ----

/** Distinct joint positions at least `gap` apart, the x positions in between stretched proportionally. */
export function spread_joints(objects: PlanObject[], gap = 110): PlanObject[] {
  const xs = [...new Set(objects.filter((o) => o.kind === 'joint').map((o) => o.x))].sort((a, b) => a - b);
  if (xs.length < 2) return objects;
  const target: number[] = [xs[0]];
  for (let i = 1; i < xs.length; i++) target.push(target[i - 1] + Math.max(gap, xs[i] - xs[i - 1]));
  // Each x is mapped piecewise-linearly between the joint positions (shifted after the last).
  const map = (x: number) => {
    if (x <= xs[0]) return x;
    for (let i = 1; i < xs.length; i++) {
      if (x <= xs[i]) return target[i - 1] + ((x - xs[i - 1]) / (xs[i] - xs[i - 1])) * (target[i] - target[i - 1]);
    }
    return x + (target[target.length - 1] - xs[xs.length - 1]);
  };
  return objects.map((o) => ({ ...o, x: map(o.x), x2: map(o.x2) }));
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

function overlaps(a: Box, b: Box, margin: number): boolean {
  return a.x < b.x + b.w + margin && b.x < a.x + a.w + margin && a.y < b.y + b.h + margin && b.y < a.y + a.h + margin;
}

/**
 * Moves labels so that they do not overlap: symbols by steps of 80 (down for lower-side symbols), other labels by
 * their height + 12 (down for joints and lower-side symbols); locked kinds stay.
 */
export function keep_labels_apart(objects: PlanObject[], boxOf: (o: PlanObject) => Box | null, locked: ObjectKind[] = []): PlanObject[] {
  const placed: Box[] = [];
  return objects.map((o) => {
    const box = boxOf(o);
    if (!box || is_line(o)) return o;
    if (is_locked(o, locked)) {
      placed.push(box);
      return o;
    }
    const isSymbol = !!o.symbol || !!o.shape;
    const down = o.kind === 'joint' || (o.symbol?.side ?? -1) > 0;
    const step = (isSymbol ? 80 : box.h + 12) * (down ? 1 : -1);
    let dy = 0;
    let b = { ...box };
    for (let guard = 0; guard < 50 && placed.some((p) => overlaps(b, p, 12)); guard++) {
      dy += step;
      b = { ...box, y: box.y + dy };
    }
    placed.push(b);
    return dy === 0 ? o : { ...o, dy: o.dy + dy };
  });
}

/** The drawing bounds: [0, 0, 1400, 700] without objects. */
export function drawing_bounds(objects: PlanObject[]): [number, number, number, number] {
  if (objects.length === 0) return [0, 0, 1400, 700];
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const o of objects) {
    const xs = [o.x + o.dx];
    const ys = [o.y + o.dy];
    if (is_line(o) || o.shape === 'pont') { xs.push(o.x2); ys.push(o.y2); }
    xs.push(o.x);
    ys.push(o.y);
    minX = Math.min(minX, ...xs);
    minY = Math.min(minY, ...ys);
    maxX = Math.max(maxX, ...xs);
    maxY = Math.max(maxY, ...ys);
  }
  return [Math.min(0, minX - 110), Math.min(0, minY - 140), Math.max(1400, maxX + 160), Math.max(650, maxY + 150)];
}
