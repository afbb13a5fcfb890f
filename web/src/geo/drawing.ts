// How a plan is drawn: each object becomes shapes (lines, rectangles, polygons, circles, texts). The editor's
// view and both exports (PDF and SVG) draw exactly these shapes.
import { BOX_SYMBOLS, never_mirrored } from './catalogue';
import { glyph_of, glyph_shapes, writes_label } from './glyphs';
import { bridge_route, is_drawn, layer_shown } from './editing';
import type { GeoPlan, ObjectKind, PlanObject } from './model';
import { format_pk } from './pk';
import { isolated } from '../ui/format';

export type Shape =
  | { type: 'line'; x1: number; y1: number; x2: number; y2: number; stroke: string; width: number; dash?: boolean; id?: string }
  | { type: 'polyline'; points: number[]; stroke: string; width: number; dash?: boolean; id?: string }
  | { type: 'rect'; x: number; y: number; w: number; h: number; stroke: string; fill: string | null; width: number; dash?: boolean; id?: string }
  | { type: 'polygon'; points: number[]; stroke: string; fill: string | null; width: number; id?: string }
  | { type: 'circle'; cx: number; cy: number; r: number; stroke: string; fill: string | null; width: number; id?: string }
  | { type: 'text'; x: number; y: number; text: string; size: number; bold?: boolean; fill: string; anchor?: 'start' | 'middle' | 'end'; id?: string };

const ORDER: ObjectKind[] = ['track', 'zone', 'connection', 'annotation', 'centre', 'bsp', 'signal', 'dcv', 'joint'];
const INK = '#253d48';

export function colour_of(o: PlanObject): string {
  if (o.color) return o.color;
  if (o.kind === 'bsp') return '#087eaa';
  if (o.kind === 'dcv') return '#cb740e';
  return INK;
}

function text_scale(o: PlanObject): number {
  return Math.min(3, Math.max(0.6, o.textScale ?? 1));
}

/** The PK shown with an object: its text, formatted when the metres are known. */
export function pk_text(o: PlanObject): string {
  if (o.pkMetres !== null && o.pkMetres !== undefined) return format_pk(o.pkMetres);
  return o.pk;
}

/** Width of a text in drawing units (0.56 × size per character). */
export function text_width(text: string, size: number): number {
  return text.length * size * 0.56;
}

function lines_of(label: string): string[] {
  return label.split('|').map((l) => l.trim()).filter((l) => l !== '');
}

function joints_on(plan: GeoPlan, id: string): PlanObject[] {
  return plan.objects.filter((o) => o.kind === 'joint' && o.trackId === id && is_drawn(o, plan.layers));
}

function is_cut(j: PlanObject): boolean {
  return j.jointStyle === 'cut' || /\bJIC\b/.test(j.label);
}

function line_with_gaps(x1: number, y1: number, x2: number, y2: number, gaps: { t: number; half: number }[], stroke: string, width: number, id: string): Shape[] {
  const len = Math.hypot(x2 - x1, y2 - y1) || 1;
  const cuts = gaps.map((g) => ({ from: g.t - g.half / len, to: g.t + g.half / len })).sort((a, b) => a.from - b.from);
  const out: Shape[] = [];
  let start = 0;
  for (const c of cuts) {
    if (c.from > start) out.push({ type: 'line', x1: x1 + (x2 - x1) * start, y1: y1 + (y2 - y1) * start, x2: x1 + (x2 - x1) * c.from, y2: y1 + (y2 - y1) * c.from, stroke, width, id });
    start = Math.max(start, c.to);
  }
  if (start < 1) out.push({ type: 'line', x1: x1 + (x2 - x1) * start, y1: y1 + (y2 - y1) * start, x2, y2, stroke, width, id });
  return out;
}

function param_on(o: PlanObject, x: number, y: number): number {
  const dx = o.x2 - o.x;
  const dy = o.y2 - o.y;
  const len2 = dx * dx + dy * dy;
  return len2 === 0 ? 0 : Math.min(1, Math.max(0, ((x - o.x) * dx + (y - o.y) * dy) / len2));
}

function arrow(x: number, y: number, dir: 1 | -1, stroke: string, id: string): Shape[] {
  return [
    { type: 'line', x1: x, y1: y, x2: x - 16 * dir, y2: y - 8, stroke, width: 2, id },
    { type: 'line', x1: x, y1: y, x2: x - 16 * dir, y2: y + 8, stroke, width: 2, id },
  ];
}

function draw_track(plan: GeoPlan, o: PlanObject, out: Shape[]) {
  const stroke = colour_of(o);
  const gaps = joints_on(plan, o.id)
    .filter(is_cut)
    .map((j) => ({ t: param_on(o, j.x, j.y), half: j.jointStyle === 'cut' ? 3 : 5 }));
  out.push(...line_with_gaps(o.x, o.y, o.x2, o.y2, gaps, stroke, 2, o.id));
  // The label's lines ("|" breaks one) above the track, the last one on its usual line and followed by the PK, laid
  // out by its own direction beside a label of the other.
  const pk = pk_text(o);
  const lines = lines_of(o.label);
  if (pk) {
    if (lines.length) lines[lines.length - 1] += ` · ${isolated(pk)}`;
    else lines.push(pk);
  }
  const size = 14 * text_scale(o);
  lines.forEach((text, i) =>
    out.push({ type: 'text', x: o.x + o.dx, y: o.y - 20 + o.dy - (lines.length - 1 - i) * size * 1.25, text, size, bold: true, fill: stroke, id: o.id }));
  const left = Math.min(o.x, o.x2);
  const right = Math.max(o.x, o.x2);
  const y = (o.y + o.y2) / 2;
  if (o.direction === 'right' || o.direction === 'left') {
    const dir = o.direction === 'right' ? 1 : -1;
    out.push(...arrow(left + 40 + (dir > 0 ? 16 : 0), y, dir, stroke, o.id), ...arrow(right - 40 + (dir > 0 ? 0 : -16), y, dir, stroke, o.id));
  } else if (o.direction) {
    const text = o.directionText ?? '↔';
    const span = Math.min((right - left) / 3, Math.max(70, 9 * text.length + 50));
    const mid = (left + right) / 2;
    for (const [a, b] of [[left + 8, left + 8 + span], [right - 8 - span, right - 8]]) {
      out.push(...arrow(a, y, -1, stroke, o.id), ...arrow(b, y, 1, stroke, o.id));
    }
    out.push({ type: 'text', x: mid, y: y - 6, text, size: 14, fill: stroke, anchor: 'middle', id: o.id });
  }
}

function draw_connection(plan: GeoPlan, o: PlanObject, out: Shape[]) {
  const stroke = colour_of(o);
  const cross = o.jointStyle === 'cross';
  const zoneShown = layer_shown(plan.layers, 'zone');
  const gaps: { t: number; half: number }[] = [];
  const breaks = (o.breaks ?? []).filter((b) => b > 0 && b < 1);
  if (zoneShown) for (const b of breaks) gaps.push({ t: b, half: cross ? 0 : 4 });
  for (const j of joints_on(plan, o.id)) gaps.push({ t: param_on(o, j.x, j.y), half: j.jointStyle === 'cut' ? 3 : 5 });
  out.push(...line_with_gaps(o.x, o.y, o.x2, o.y2, gaps, stroke, 1.4, o.id));
  const len = Math.hypot(o.x2 - o.x, o.y2 - o.y) || 1;
  const nx = -(o.y2 - o.y) / len;
  const ny = (o.x2 - o.x) / len;
  if (zoneShown || (cross && layer_shown(plan.layers, 'joint'))) {
    for (const b of breaks) {
      const cx = o.x + (o.x2 - o.x) * b;
      const cy = o.y + (o.y2 - o.y) * b;
      const half = cross ? 3 : 4;
      for (const side of [-half, half]) {
        const px = cx + ((o.x2 - o.x) / len) * side;
        const py = cy + ((o.y2 - o.y) / len) * side;
        out.push({ type: 'line', x1: px - nx * 10, y1: py - ny * 10, x2: px + nx * 10, y2: py + ny * 10, stroke, width: 1.4, id: o.id });
      }
    }
  }
  // A single joint without PK of its own shows the connection's PK at the joint instead of the middle.
  const onIt = joints_on(plan, o.id);
  const pk = pk_text(o);
  if (pk && !(onIt.length === 1 && !pk_text(onIt[0]))) {
    out.push({ type: 'text', x: (o.x + o.x2) / 2 + o.dx, y: (o.y + o.y2) / 2 - 6 + o.dy, text: pk, size: 12, fill: stroke, anchor: 'middle', id: o.id });
  }
}

function connection_pk_for_joint(plan: GeoPlan, j: PlanObject): string {
  const own = pk_text(j);
  if (own) return own;
  const c = plan.objects.find((o) => o.id === j.trackId && o.kind === 'connection');
  if (!c) return '';
  return joints_on(plan, c.id).length === 1 ? pk_text(c) : '';
}

function draw_joint(plan: GeoPlan, o: PlanObject, out: Shape[]) {
  const stroke = colour_of(o);
  const track = plan.objects.find((t) => t.id === o.trackId);
  let ux = 1, uy = 0;
  if (track) {
    const len = Math.hypot(track.x2 - track.x, track.y2 - track.y) || 1;
    ux = (track.x2 - track.x) / len;
    uy = (track.y2 - track.y) / len;
  }
  const nx = -uy, ny = ux;
  const half = o.jointStyle === 'cut' ? 3 : 2;
  for (const s of [-half, half]) {
    const px = o.x + ux * s, py = o.y + uy * s;
    out.push({ type: 'line', x1: px - nx * 11, y1: py - ny * 11, x2: px + nx * 11, y2: py + ny * 11, stroke, width: 1.4, id: o.id });
  }
  const scale = text_scale(o);
  if (!is_cut(o) && o.emission) {
    const size = 17 * scale;
    const letters = (o.emission === 'impair') === !!o.emissionSwap ? ['E', 'R'] : ['R', 'E'];
    const colours = o.emission === 'impair' ? ['#f5a623', '#412402'] : ['#57a639', '#173404'];
    letters.forEach((letter, i) => {
      const grey = o.emissionGrey?.[i];
      const x = o.x - size + i * size;
      const y = o.y - 14 - size;
      out.push({ type: 'rect', x, y, w: size, h: size, stroke: grey ? '#a7a9ac' : colours[0], fill: grey ? '#a7a9ac' : colours[0], width: 1, id: o.id });
      out.push({ type: 'text', x: x + size / 2, y: y + size * 0.72, text: letter, size: 11 * scale, bold: true, fill: grey ? '#2c2c2a' : colours[1], anchor: 'middle', id: o.id });
    });
  }
  const pk = connection_pk_for_joint(plan, o);
  const horizontal = Math.abs(uy) < 0.2;
  if (o.label) out.push({ type: 'text', x: o.x + o.dx, y: o.y + 26 + o.dy, text: o.label, size: 12 * scale, fill: stroke, anchor: 'middle', id: o.id });
  if (pk) out.push({ type: 'text', x: o.x + o.dx + (horizontal ? 0 : 14), y: o.y + 40 + o.dy, text: pk, size: 13 * scale, fill: stroke, anchor: horizontal ? 'middle' : 'start', id: o.id });
}

function box_for(o: PlanObject, out: Shape[], fill: string, dashedConnector: boolean) {
  const stroke = colour_of(o);
  const label = lines_of(o.label);
  const pk = pk_text(o);
  const w = Math.max(98, ...label.map((l) => text_width(l, 14) * 0.64 / 0.56 + 24), pk ? text_width(pk, 12) + 24 : 0, o.boxSize?.[0] ?? 0);
  const h = Math.max(22 + 18 * Math.max(1, label.length) + (pk ? 14 : 0), o.boxSize?.[1] ?? 0);
  const x = o.x + o.dx - w / 2;
  const y = o.y + o.dy - 60 - h;
  out.push({ type: 'line', x1: o.x, y1: o.y, x2: o.x + o.dx, y2: y + h, stroke, width: 1, dash: dashedConnector, id: o.id });
  out.push({ type: 'rect', x, y, w, h, stroke, fill, width: 1.4, id: o.id });
  label.forEach((l, i) => out.push({ type: 'text', x: x + w / 2, y: y + 20 + i * 18, text: l, size: 14 * text_scale(o), bold: true, fill: INK, anchor: 'middle', id: o.id }));
  if (pk) out.push({ type: 'text', x: x + w / 2, y: y + h - 8, text: pk, size: 12, fill: INK, anchor: 'middle', id: o.id });
  return { x, y, w, h };
}

function draw_symbol(o: PlanObject, out: Shape[]) {
  const stroke = colour_of(o);
  const scale = text_scale(o);
  const shape = o.shape ?? '';
  const mirror = !!o.mirror && !never_mirrored(shape) ? -1 : 1;
  const cx = o.x + o.dx;
  const cy = o.y + o.dy;
  if (shape.startsWith('forme-')) return draw_shape(o, shape, cx, cy, stroke, scale, out);
  const glyph = glyph_of(shape);
  const [bw, bh] = (BOX_SYMBOLS.has(shape) && o.boxSize) || (glyph ? [glyph.w * scale, glyph.h * scale] : [60 * scale, 40 * scale]);
  const label = lines_of(o.label).join(' ');
  const pk = pk_text(o);
  if (glyph?.anchor === 'on') {
    // Track-side equipment: the glyph on the track, its label above and its PK below.
    out.push(...glyph_shapes(glyph, { x: o.x - bw / 2, y: o.y - bh / 2, w: bw, h: bh, mirror, ink: stroke, label: o.label, id: o.id }));
    if (label && !writes_label(glyph, label)) out.push({ type: 'text', x: cx, y: cy - bh / 2 - 6, text: label, size: 12 * scale, fill: INK, anchor: 'middle', id: o.id });
    if (pk) out.push({ type: 'text', x: cx, y: cy + bh / 2 + 14, text: pk, size: 12, fill: INK, anchor: 'middle', id: o.id });
    return;
  }
  const side = o.symbol?.side ?? -1;
  const ox = cx + (o.symbol?.offsetX ?? 0) * mirror;
  const top = side < 0 ? o.y - 30 - bh : o.y + 30;
  out.push({ type: 'line', x1: o.x, y1: o.y, x2: ox, y2: side < 0 ? top + bh : top, stroke, width: 1, id: o.id });
  if (glyph) {
    out.push(...glyph_shapes(glyph, { x: ox - bw / 2, y: top, w: bw, h: bh, mirror, ink: stroke, label: o.label, id: o.id }));
  } else {
    // A symbol this catalogue does not know (a plan from elsewhere): its label in a frame.
    out.push({ type: 'rect', x: ox - bw / 2, y: top, w: bw, h: bh, stroke, fill: '#ffffff', width: 1.4, id: o.id });
  }
  const own = glyph && writes_label(glyph, label);
  if (label && !own) out.push({ type: 'text', x: ox, y: side < 0 ? top - 6 : top + bh + 14, text: label, size: 12 * scale, fill: INK, anchor: 'middle', id: o.id });
  if (pk) out.push({ type: 'text', x: ox, y: side < 0 ? top - (label && !own ? 20 : 6) : top + bh + (label && !own ? 28 : 14), text: pk, size: 12, fill: INK, anchor: 'middle', id: o.id });
}

/** The free shapes: lines and arrows between their two ends, the others in their box around the point. */
function draw_shape(o: PlanObject, shape: string, cx: number, cy: number, stroke: string, scale: number, out: Shape[]) {
  const [bw, bh] = o.boxSize ?? [60 * scale, 40 * scale];
  if (shape === 'forme-ligne' || shape === 'forme-fleche') {
    out.push({ type: 'line', x1: o.x, y1: o.y, x2: o.x2, y2: o.y2, stroke, width: 2, id: o.id });
    if (shape === 'forme-fleche') {
      const a = Math.atan2(o.y2 - o.y, o.x2 - o.x);
      for (const d of [-0.45, 0.45]) out.push({ type: 'line', x1: o.x2, y1: o.y2, x2: o.x2 - 14 * Math.cos(a + d), y2: o.y2 - 14 * Math.sin(a + d), stroke, width: 2, id: o.id });
    }
    return;
  }
  if (shape === 'forme-texte') {
    lines_of(o.label).forEach((l, i) => out.push({ type: 'text', x: cx, y: cy + i * 18 * scale, text: l, size: 14 * scale, fill: stroke, id: o.id }));
    return;
  }
  if (shape === 'forme-cercle' || shape === 'forme-ellipse') {
    out.push({ type: 'circle', cx, cy, r: Math.min(bw, bh) / 2, stroke, fill: null, width: 1.4, id: o.id });
  } else if (shape === 'forme-triangle') {
    out.push({ type: 'polygon', points: [cx, cy - bh / 2, cx + bw / 2, cy + bh / 2, cx - bw / 2, cy + bh / 2], stroke, fill: null, width: 1.4, id: o.id });
  } else if (shape === 'forme-losange') {
    out.push({ type: 'polygon', points: [cx, cy - bh / 2, cx + bw / 2, cy, cx, cy + bh / 2, cx - bw / 2, cy], stroke, fill: null, width: 1.4, id: o.id });
  } else {
    const w = shape === 'forme-carre' ? Math.min(bw, bh) : bw;
    const h = shape === 'forme-carre' ? Math.min(bw, bh) : bh;
    out.push({ type: 'rect', x: cx - w / 2, y: cy - h / 2, w, h, stroke, fill: null, width: 1.4, id: o.id });
  }
  lines_of(o.label).forEach((l, i) => out.push({ type: 'text', x: cx, y: cy + 4 + i * 16, text: l, size: 12 * scale, fill: stroke, anchor: 'middle', id: o.id }));
}

function draw_object(plan: GeoPlan, o: PlanObject, out: Shape[]) {
  const stroke = colour_of(o);
  if (o.kind === 'track') return draw_track(plan, o, out);
  if (o.kind === 'connection') return draw_connection(plan, o, out);
  if (o.kind === 'joint') return draw_joint(plan, o, out);
  if (o.kind === 'zone') {
    out.push({ type: 'text', x: (o.x + o.x2) / 2 - 30 + o.dx, y: o.y - 14 + o.dy, text: o.label, size: 16 * text_scale(o), bold: true, fill: stroke, id: o.id });
    return;
  }
  if (o.shape === 'pont') {
    const route = bridge_route(o);
    const pts: number[] = [route[0], o.y];
    for (let i = 1; i < route.length; i += 2) pts.push(route[i - 1], route[i], route[i + 1], route[i]);
    pts.push(route[route.length - 1], o.y2);
    out.push({ type: 'polyline', points: pts, stroke, width: 2, id: o.id });
    out.push({ type: 'text', x: route[0] + o.dx, y: route[1] - 8 + o.dy, text: o.label, size: 13, bold: true, fill: stroke, id: o.id });
    return;
  }
  if (o.shape) return draw_symbol(o, out);
  if (o.kind === 'annotation') {
    lines_of(o.label).forEach((l, i) => out.push({ type: 'text', x: o.x + o.dx, y: o.y + o.dy + i * 18, text: l, size: 16 * text_scale(o), fill: stroke, id: o.id }));
    const pk = pk_text(o);
    if (pk) out.push({ type: 'text', x: o.x + o.dx, y: o.y + o.dy + 16 + 18 * Math.max(0, lines_of(o.label).length - 1), text: pk, size: 12, fill: stroke, id: o.id });
    return;
  }
  if (o.kind === 'dcv' && o.symbol?.type === 'dcv') {
    const top = o.y - 40 * (o.symbol.side < 0 ? 1 : -1);
    out.push({ type: 'line', x1: o.x, y1: o.y, x2: o.x, y2: top, stroke, width: 1.4, dash: true, id: o.id });
    out.push({ type: 'circle', cx: o.x, cy: top, r: 7, stroke: INK, fill: INK, width: 1, id: o.id });
    out.push({ type: 'text', x: o.x + 14 + o.dx, y: top + o.dy, text: o.label, size: 13, bold: true, fill: stroke, id: o.id });
    const pk = pk_text(o);
    if (pk) out.push({ type: 'text', x: o.x + 14 + o.dx, y: top + 14 + o.dy, text: pk, size: 12, fill: stroke, id: o.id });
    return;
  }
  if (o.symbol?.type === 'datzd') {
    const side = o.symbol.side;
    const stemTop = o.y + 70 * side;
    out.push({ type: 'line', x1: o.x, y1: stemTop, x2: o.x, y2: o.y, stroke, width: 1.4, id: o.id });
    const [upper, lower] = datzd_colours(o);
    out.push({ type: 'circle', cx: o.x, cy: stemTop - 11 * side, r: 11, stroke: INK, fill: upper, width: 1, id: o.id });
    out.push({ type: 'circle', cx: o.x, cy: stemTop + 11 * side, r: 11, stroke: INK, fill: lower, width: 1, id: o.id });
    out.push({ type: 'text', x: o.x + 16, y: stemTop, text: 'DATZD', size: 13, bold: true, fill: stroke, id: o.id });
    const pk = pk_text(o);
    if (pk) out.push({ type: 'text', x: o.x + 16, y: stemTop + 14, text: pk, size: 12, fill: stroke, id: o.id });
    return;
  }
  if (o.symbol?.type === 'signal') {
    const side = o.symbol.side;
    const sx = o.x + 45 * side;
    const sy = o.y - 45;
    out.push({ type: 'line', x1: o.x, y1: o.y, x2: sx, y2: sy + 22, stroke, width: 1.4, id: o.id });
    const dir = side > 0 ? 1 : -1;
    out.push({ type: 'polygon', points: [sx - 22 * dir, sy, sx + 22 * dir, sy + 22, sx - 22 * dir, sy + 44], stroke, fill: '#ffffff', width: 1.4, id: o.id });
    out.push({ type: 'text', x: sx, y: sy - 8, text: o.label.replace(/^Signal /, ''), size: 15, bold: true, fill: stroke, anchor: 'middle', id: o.id });
    const pk = pk_text(o);
    if (pk) out.push({ type: 'text', x: sx, y: sy + 60, text: pk, size: 12, fill: stroke, anchor: 'middle', id: o.id });
    return;
  }
  const fill = o.kind === 'bsp' ? '#e1f5fc' : o.kind === 'dcv' ? '#fff1dd' : o.kind === 'centre' ? '#ffdf9a' : '#f4f7f8';
  const box = box_for(o, out, fill, o.kind === 'dcv');
  const schematic = o.evidence.some((e) => e.pipeline === 'geo-vuvu-1' || e.pipeline === 'geo-oncf-1');
  if (o.kind === 'signal' && !schematic) {
    const cx = box.x + box.w / 2;
    const cy = box.y - 18;
    out.push({ type: 'circle', cx, cy, r: 15, stroke, fill: '#ffffff', width: 1.4, id: o.id });
    out.push({ type: 'line', x1: cx - 10, y1: cy - 10, x2: cx + 10, y2: cy + 10, stroke, width: 1.4, id: o.id });
    out.push({ type: 'line', x1: cx - 10, y1: cy + 10, x2: cx + 10, y2: cy - 10, stroke, width: 1.4, id: o.id });
  }
  void stroke;
}

let trackNames: Map<string, string> = new Map();

function datzd_colours(o: PlanObject): [string, string] {
  const name = (o.trackId && trackNames.get(o.trackId)) || '';
  if (/^V1\b/.test(name)) return ['#dc2626', '#16a34a'];
  if (/^V2\b/.test(name)) return ['#16a34a', '#dc2626'];
  return ['#ffffff', '#ffffff'];
}

/** The shapes of every drawn object, in drawing order. */
export function plan_shapes(plan: GeoPlan): Shape[] {
  trackNames = new Map(plan.objects.filter((o) => o.kind === 'track').map((o) => [o.id, o.label]));
  const out: Shape[] = [];
  for (const kind of ORDER) {
    for (const o of plan.objects) {
      if (o.kind !== kind || !is_drawn(o, plan.layers)) continue;
      draw_object(plan, o, out);
    }
  }
  return out;
}

/** The extent of shapes (a text counting 0.56 × size per character), widened by 20. */
export function shapes_bounds(shapes: Shape[]): [number, number, number, number] {
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  const add = (x: number, y: number) => {
    minX = Math.min(minX, x); minY = Math.min(minY, y); maxX = Math.max(maxX, x); maxY = Math.max(maxY, y);
  };
  for (const s of shapes) {
    if (s.type === 'line') { add(s.x1, s.y1); add(s.x2, s.y2); }
    else if (s.type === 'rect') { add(s.x, s.y); add(s.x + s.w, s.y + s.h); }
    else if (s.type === 'circle') { add(s.cx - s.r, s.cy - s.r); add(s.cx + s.r, s.cy + s.r); }
    else if (s.type === 'polygon' || s.type === 'polyline') { for (let i = 0; i + 1 < s.points.length; i += 2) add(s.points[i], s.points[i + 1]); }
    else {
      const w = text_width(s.text, s.size);
      const x0 = s.anchor === 'middle' ? s.x - w / 2 : s.anchor === 'end' ? s.x - w : s.x;
      add(x0, s.y - s.size); add(x0 + w, s.y);
    }
  }
  if (!Number.isFinite(minX)) return [0, 0, 1400, 700];
  return [minX - 20, minY - 20, maxX + 20, maxY + 20];
}
