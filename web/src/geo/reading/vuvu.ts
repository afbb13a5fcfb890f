// The VUVU line-diagram reader ("geo-vuvu-1"), on the words of the workstation's OCR: the double track is the
// pair of long stroke rows with the kilometre marks between them; joints are tick pairs on a track, zones
// and switch numbers are written between the tracks, installations carry their "Km <km>,<mmm>". Building
// draws them on a PK scale that is not to scale (each step 0.4 × its PK gap, 80 to 220 units).
import { new_object, type PlanObject } from '../model';
import { format_pk } from '../pk';
import type { PageReading, Segment, Token } from './words';
import type { OncfItem } from './oncf';
import {
  checked_anchors, cx, cy, evidence, km_metres, label_width, line_of, pk_at_x, place_on_rows, split_words, stroke_rows, text_after,
  th, union, type Anchor, type SchematicContext, type StrokeRow,
} from './schematic';

export const VUVU_PIPELINE = 'geo-vuvu-1';
export const VUVU_W = {
  read: 'PK lu sur le plan.',
  estimated: 'PK estimé entre les bornes : à contrôler.',
  end: 'Zone en bout de lecture : limite non lue.',
  review: (page: number) => `À vérifier : lu sur le plan technique par l'OCR du poste, page ${page}.`,
  tracks: (a: string, b: string) => `Voie lue de ${a} à ${b} ; dessin dégrossi, pas à l'échelle.`,
  points: (v2: string, v1: string) => `Pointes lues : V2 ${v2}, V1 ${v1} (placées entre les bornes).`,
};

type Track = 'V1' | 'V2';
const BULLET = /^[•●▪■*]$/;
const WITH_BULLET = /^[•●▪■*]?(\d{2,3})[•●▪■*]?$/;

export interface VuvuJoint { track: Track; metres: number; raw: string; box: [number, number, number, number]; warning: string }
export interface VuvuZone { track: Track; label: string; metres: number; raw: string; box: [number, number, number, number] }
export interface VuvuSwitch { n: number; v1: number; v2: number; raw: string; box: [number, number, number, number] }
export interface VuvuItem { track: Track; label: string; metres: number; poste: boolean; raw: string; box: [number, number, number, number] }

export interface VuvuReading {
  ctx: SchematicContext;
  anchors: Anchor[];
  joints: VuvuJoint[];
  zones: VuvuZone[];
  switches: VuvuSwitch[];
  items: VuvuItem[];
  /** Items of an ONCF reading of the same words, drawn with these. */
  oncf: OncfItem[];
}

/** The pair of long stroke rows 12 to 80 apart with nothing between, best scored on bullets and digits. */
export function double_track(rows: StrokeRow[], tokens: Token[], width: number, height: number): { a: StrokeRow; b: StrokeRow } | null {
  const long = rows.filter((r) => r.length > 0.3 * width && r.y >= 40 && r.y <= height - 40);
  let best: { a: StrokeRow; b: StrokeRow; score: number } | null = null;
  for (let i = 0; i + 1 < long.length; i++) {
    const a = long[i];
    const b = long[i + 1];
    const gap = b.y - a.y;
    if (gap < 12 || gap > 80) continue;
    if (rows.some((r) => r.y > a.y + 1 && r.y < b.y - 1 && r.length > 0.05 * width)) continue;
    const between = tokens.filter((t) => cy(t) > a.y && cy(t) < b.y);
    const score = 10 * between.filter((t) => BULLET.test(t.text) || /[•●▪■]/.test(t.text)).length + between.filter((t) => /^\d+$/.test(t.text)).length;
    if (score >= 5 && (!best || score > best.score)) best = { a, b, score };
  }
  return best ? { a: best.a, b: best.b } : null;
}

/** The kilometre anchors of the row of hectometre digits between the tracks. */
export function vuvu_anchors(tokens: Token[], top: number, bottom: number): { anchors: Anchor[]; y: number } | null {
  const digits = tokens.filter((t) => /^[1-9]$/.test(t.text) && cy(t) > top && cy(t) < bottom);
  let y: number | null = null;
  let most = 0;
  for (const d of digits) {
    const n = digits.filter((o) => Math.abs(cy(o) - cy(d)) <= 3).length;
    if (n > most) [most, y] = [n, cy(d)];
  }
  if (y === null) return null;
  const row = tokens.filter((t) => Math.abs(cy(t) - y!) <= 3 && cy(t) > top && cy(t) < bottom).sort((a, b) => a.box[0] - b.box[0]);
  const bullet_near = (t: Token) =>
    /[•●▪■*]/.test(t.text) || row.some((o) => o !== t && BULLET.test(o.text) && Math.abs(cx(o) - cx(t)) <= 2 * Math.max(1, th(t)) + (t.box[2] - t.box[0]) / 2);
  const kms = row.filter((t) => WITH_BULLET.test(t.text) && bullet_near(t)).map((t) => ({ t, k: Number(WITH_BULLET.exec(t.text)![1]) }));
  // The longest increasing (or decreasing) run of kilometres in x order.
  const longest = (up: boolean) => {
    const best: number[][] = kms.map(() => []);
    kms.forEach((m, i) => {
      best[i] = [i];
      for (let j = 0; j < i; j++) if ((up ? kms[j].k < m.k : kms[j].k > m.k) && best[j].length + 1 > best[i].length) best[i] = [...best[j], i];
    });
    return best.reduce((a, b) => (b.length > a.length ? b : a), [] as number[]).map((i) => kms[i]);
  };
  const upRun = longest(true);
  const downRun = longest(false);
  const up = upRun.length >= downRun.length;
  const chosen = up ? upRun : downRun;
  if (chosen.length === 0) return null;
  const kmTokens = new Set(chosen.map((c) => c.t));
  const anchors: Anchor[] = [];
  let km: number | null = null;
  let last = 0;
  for (const t of row) {
    const mark = chosen.find((c) => c.t === t);
    if (mark) {
      km = mark.k;
      last = up ? 0 : 10;
      anchors.push({ x: cx(t), metres: km * 1000 });
      continue;
    }
    if (km === null || kmTokens.has(t) || !/^[1-9]$/.test(t.text)) continue;
    const h = Number(t.text);
    // A drop to 3 or less after 7 or more passes a kilometre without its number (rising again, when decreasing).
    if (up && last >= 7 && h <= 3) km += 1;
    if (!up && last <= 3 && h >= 7) km -= 1;
    last = h;
    anchors.push({ x: cx(t), metres: (up ? km : km - 1) * 1000 + h * 100 });
  }
  const kept = checked_anchors(anchors, 150);
  return kept.length >= 3 ? { anchors: kept, y } : null;
}

/** Tick pairs across a track: two vertical strokes 2 to 12 apart, each of a tick length for this spacing. */
export function tick_joints(lines: Segment[], y: number, spacing: number): { x: number; box: [number, number, number, number] }[] {
  const tick = (l: number) => (l >= 0.22 * spacing && l <= 0.42 * spacing) || (l >= 0.6 * spacing && l <= 1.6 * spacing) || (l >= 6 && l <= 12);
  const ticks = lines
    .filter((s) => Math.abs(s.x2 - s.x) < 1)
    .map((s) => ({ x: (s.x + s.x2) / 2, y0: Math.min(s.y, s.y2), y1: Math.max(s.y, s.y2) }))
    .filter((s) => s.y0 <= y + 2 && s.y1 >= y - 2 && tick(s.y1 - s.y0))
    .sort((a, b) => a.x - b.x);
  const out: { x: number; box: [number, number, number, number] }[] = [];
  const used = new Set<number>();
  for (let i = 0; i < ticks.length; i++) {
    if (used.has(i)) continue;
    for (let j = i + 1; j < ticks.length && ticks[j].x - ticks[i].x <= 12; j++) {
      if (used.has(j) || ticks[j].x - ticks[i].x < 2 || Math.abs(ticks[j].y1 - ticks[j].y0 - (ticks[i].y1 - ticks[i].y0)) > 2) continue;
      used.add(i);
      used.add(j);
      out.push({ x: (ticks[i].x + ticks[j].x) / 2, box: [ticks[i].x, Math.min(ticks[i].y0, ticks[j].y0), ticks[j].x, Math.max(ticks[i].y1, ticks[j].y1)] });
      break;
    }
  }
  return out;
}

/** The PK of a joint: a 2-digit label on the 100 m grid within 120 m, a 3-digit one on the 1000 m grid within 400 m. */
export function joint_pk(label: string | null, interpolated: number): { metres: number; read: boolean } {
  if (label && /^\d{2,3}$/.test(label)) {
    const grid = label.length === 2 ? 100 : 1000;
    const reach = label.length === 2 ? 120 : 400;
    const base = Math.floor(interpolated / grid) * grid + Number(label);
    const best = [base - grid, base, base + grid].reduce((a, b) => (Math.abs(b - interpolated) < Math.abs(a - interpolated) ? b : a));
    if (Math.abs(best - interpolated) <= reach) return { metres: best, read: true };
  }
  return { metres: Math.round(interpolated), read: false };
}

/** Zone codes between the tracks: "z" and 3 to 6 digits (+ a letter), or "2" + 4 digits + a letter. */
function zone_code(tokens: Token[], t: Token): { text: string; tokens: Token[] } | null {
  if (/^z\d{3,6}[a-z]?$/i.test(t.text)) return { text: `z${t.text.slice(1)}`, tokens: [t] };
  if (/^2\d{4}[a-z]$/i.test(t.text)) return { text: `z${t.text.slice(1)}`, tokens: [t] };
  if (/^z$/i.test(t.text)) {
    const next = text_after(tokens, t, 1, 1.5);
    if (/^\d{3,6}[a-z]?$/i.test(next.text)) return { text: `z${next.text}`, tokens: [t, ...next.tokens] };
  }
  return null;
}

/** Reads one page: null when it is not a VUVU line diagram. */
export function read_vuvu(reading: PageReading, ctx: SchematicContext, oncf: OncfItem[] = []): VuvuReading | null {
  const tokens = split_words(reading.tokens);
  const rows = stroke_rows(reading.lines);
  if (reading.lines.filter((s) => Math.abs(s.y2 - s.y) < 1 && Math.abs(s.x2 - s.x) > 0.05 * reading.width).length < 2) return null;
  const pair = double_track(rows, tokens, reading.width, reading.height);
  if (!pair) return null;
  const found = vuvu_anchors(tokens, pair.a.y, pair.b.y);
  if (!found) return null;
  const { anchors } = found;
  const spacing = pair.b.y - pair.a.y;
  const yOf: Record<Track, number> = { V1: pair.a.y, V2: pair.b.y };
  const interp = (x: number) => pk_at_x(anchors, x);
  const nearer = (y: number): Track => (Math.abs(y - yOf.V1) <= Math.abs(y - yOf.V2) ? 'V1' : 'V2');
  const onKmRow = (t: Token) => Math.abs(cy(t) - found.y) <= 3;
  const reading_of: VuvuReading = { ctx, anchors, joints: [], zones: [], switches: [], items: [], oncf };

  for (const track of ['V1', 'V2'] as Track[]) {
    for (const j of tick_joints(reading.lines, yOf[track], spacing)) {
      const label = tokens
        .filter((t) => /^\d{2,3}$/.test(t.text) && !onKmRow(t) && Math.abs(cx(t) - j.x) <= 20 && Math.abs(cy(t) - yOf[track]) <= Math.max(20, spacing * 0.6))
        .sort((a, b) => Math.abs(cx(a) - j.x) - Math.abs(cx(b) - j.x))[0];
      const pk = joint_pk(label?.text ?? null, interp(j.x));
      reading_of.joints.push({ track, metres: pk.metres, raw: label ? `joint · ${label.text}` : 'joint', box: j.box, warning: pk.read ? VUVU_W.read : VUVU_W.estimated });
    }
  }
  const seen = new Set<Token>();
  for (const t of tokens) {
    if (seen.has(t) || cy(t) <= pair.a.y || cy(t) >= pair.b.y) continue;
    const z = zone_code(tokens, t);
    if (!z) continue;
    z.tokens.forEach((x) => seen.add(x));
    reading_of.zones.push({ track: nearer(cy(t)), label: z.text, metres: Math.round(interp(cx(t))), raw: z.tokens.map((x) => x.text).join(' '), box: union(z.tokens) });
  }
  // Switch numbers: "<n>a" by V1 and "<n±1>a" by V2 within 600 units.
  const numbered = tokens.filter((t) => /^\d{1,3}a$/i.test(t.text)).map((t) => ({ t, n: Number(t.text.slice(0, -1)), track: nearer(cy(t)) }));
  for (const a of numbered.filter((x) => x.track === 'V1')) {
    const b = numbered.find((x) => x.track === 'V2' && Math.abs(x.n - a.n) === 1 && Math.abs(cx(x.t) - cx(a.t)) <= 600);
    if (!b || reading_of.switches.some((s) => s.n === Math.min(a.n, b.n))) continue;
    reading_of.switches.push({ n: Math.min(a.n, b.n), v1: Math.round(interp(cx(a.t))), v2: Math.round(interp(cx(b.t))), raw: `${a.t.text} / ${b.t.text}`, box: union([a.t, b.t]) });
  }
  // Installations: a text with "Km <km>,<mmm>"; "Poste <N> - type <X>" above it makes a poste.
  for (const t of tokens) {
    if (!/^km$/i.test(t.text)) continue;
    const value = text_after(tokens, t, 1);
    const metres = km_metres(value.text);
    if (metres === null) continue;
    const h = Math.max(1, th(t));
    const line = line_of(tokens, t).filter((w) => w !== t && !value.tokens.includes(w) && Math.abs(cx(w) - cx(t)) <= 30 * h);
    const above = tokens.filter((w) => w.box[3] <= t.box[1] + 1 && t.box[1] - w.box[3] <= 1.5 * h && w.box[2] >= t.box[0] - 30 * h && w.box[0] <= t.box[2] + 30 * h);
    const aboveText = above.sort((a, b) => a.box[0] - b.box[0]).map((w) => w.text).join(' ');
    const poste = /Poste\s+(\S+)\s*-\s*type\s+(\S+)/i.exec(aboveText);
    let label = line.map((w) => w.text).join(' ').trim();
    if (poste) label = `${poste[2]} ${poste[1]}`;
    else if (/^(Au|Près du)$/i.test(label) && aboveText) label = `${label} ${aboveText}`;
    else {
      const access = /Accès\s*(\d+)/i.exec(label);
      if (access) label = `Accès ${access[1]}`;
    }
    if (!label) label = `Installation Km ${value.text}`;
    reading_of.items.push({ track: nearer(cy(t)), label, metres, poste: !!poste, raw: `${label} · Km ${value.text}`, box: union([t, ...value.tokens, ...line]) });
  }
  return reading_of;
}

/** Positions along the drawing for the PKs read: each distinct position (15 m apart at least) 0.4 × its gap, 80 to 220. */
export function pk_scale(pks: number[], mirrored: boolean): (metres: number) => number {
  const sorted = [...new Set(pks.map((p) => Math.round(p)))].sort((a, b) => a - b);
  const stops: { pk: number; x: number }[] = [];
  for (const pk of sorted) {
    const last = stops[stops.length - 1];
    if (!last) stops.push({ pk, x: 150 });
    else if (pk - last.pk >= 15) stops.push({ pk, x: last.x + Math.min(220, Math.max(80, 0.4 * (pk - last.pk))) });
  }
  const end = stops.length ? stops[stops.length - 1].x : 150;
  const at = (metres: number) => {
    if (stops.length === 0) return 150;
    // A PK within 15 m of a position takes it.
    const same = stops.find((s) => Math.abs(s.pk - metres) < 15);
    if (same) return same.x;
    if (metres <= stops[0].pk) return stops[0].x;
    for (let i = 1; i < stops.length; i++) {
      const a = stops[i - 1];
      const b = stops[i];
      if (metres <= b.pk) return a.x + ((metres - a.pk) / (b.pk - a.pk)) * (b.x - a.x);
    }
    return end;
  };
  return mirrored ? (m) => end + 150 - at(m) : at;
}

const Y: Record<Track, number> = { V1: 250, V2: 500 };
const LABEL_ROWS: Record<Track, number[]> = { V1: [30, -40, -110], V2: [610, 680, 750] };

/** The objects of every VUVU page read, on one double track. */
export function build_vuvu(readings: VuvuReading[]): PlanObject[] {
  if (readings.length === 0) return [];
  const pks = readings.flatMap((r) => [
    ...r.anchors.map((a) => a.metres), ...r.joints.map((j) => j.metres), ...r.zones.map((z) => z.metres),
    ...r.switches.flatMap((s) => [s.v1, s.v2]), ...r.items.map((i) => i.metres), ...r.oncf.map((i) => i.metres),
  ]);
  const first = readings[0];
  const mirrored = first.anchors.length >= 2 && first.anchors[first.anchors.length - 1].metres < first.anchors[0].metres;
  const X = pk_scale(pks, mirrored);
  const low = Math.min(...pks);
  const high = Math.max(...pks);
  const tracks: Record<Track, PlanObject> = {
    V1: new_object('track', { label: 'V1', x: Math.min(X(low), X(high)), x2: Math.max(X(low), X(high)), y: Y.V1, y2: Y.V1 }),
    V2: new_object('track', { label: 'V2', x: Math.min(X(low), X(high)), x2: Math.max(X(low), X(high)), y: Y.V2, y2: Y.V2 }),
  };
  const out: PlanObject[] = [];
  for (const t of ['V1', 'V2'] as Track[]) {
    tracks[t].evidence = [evidence(first.ctx, VUVU_PIPELINE, `voie ${t} · bornes ${format_pk(low)} à ${format_pk(high)}`, [0, 0, 0, 0])];
    tracks[t].warnings = [VUVU_W.tracks(format_pk(low), format_pk(high)), VUVU_W.review(first.ctx.page)];
    out.push(tracks[t]);
  }
  const labels: { x: number; width: number; object: PlanObject; track: Track }[] = [];
  for (const r of readings) {
    const review = VUVU_W.review(r.ctx.page);
    const ev = (raw: string, box: [number, number, number, number]) => [evidence(r.ctx, VUVU_PIPELINE, raw, box)];
    const joints: Record<Track, PlanObject[]> = { V1: [], V2: [] };
    for (const j of r.joints) {
      const o = new_object('joint', {
        label: 'Joint', trackId: tracks[j.track].id, x: X(j.metres), x2: X(j.metres), y: Y[j.track], y2: Y[j.track],
        pk: format_pk(j.metres), pkMetres: j.metres, evidence: ev(j.raw, j.box), warnings: [j.warning, review],
      });
      joints[j.track].push(o);
      out.push(o);
    }
    for (const z of r.zones) {
      const on = joints[z.track].filter((j) => j.pkMetres !== null).sort((a, b) => a.pkMetres! - b.pkMetres!);
      const left = [...on].reverse().find((j) => j.pkMetres! <= z.metres);
      const right = on.find((j) => j.pkMetres! > z.metres);
      const warnings = [review];
      if (!left || !right) warnings.unshift(VUVU_W.end);
      const x0 = left ? left.x : X(z.metres) - 60;
      const x1 = right ? right.x : X(z.metres) + 60;
      out.push(new_object('zone', {
        label: z.label, trackId: tracks[z.track].id, x: Math.min(x0, x1), x2: Math.max(x0, x1), y: Y[z.track], y2: Y[z.track],
        from: left?.id ?? null, to: right?.id ?? null, pk: format_pk(z.metres), pkMetres: z.metres, evidence: ev(z.raw, z.box), warnings,
      }));
    }
    for (const s of r.switches) {
      out.push(new_object('connection', {
        label: `Aiguilles ${s.n}/${s.n + 1}`, from: tracks.V2.id, to: tracks.V1.id, x: X(s.v2), y: Y.V2, x2: X(s.v1), y2: Y.V1, breaks: [0.5],
        pk: format_pk(Math.round((s.v1 + s.v2) / 2)), pkMetres: Math.round((s.v1 + s.v2) / 2), evidence: ev(s.raw, s.box),
        warnings: [VUVU_W.points(format_pk(s.v2), format_pk(s.v1)), review],
      }));
    }
    const items = [
      ...r.items.map((i) => ({ ...i, kind: i.poste ? ('centre' as const) : ('signal' as const) })),
      ...r.oncf.filter((i) => i.kind !== 'limit' && i.kind !== 'zone').map((i) => ({
        track: i.tracks[0] as Track, label: i.label, metres: i.metres, poste: false, raw: i.raw, box: i.box,
        kind: i.kind === 'centre' || i.kind === 'action' ? ('centre' as const) : i.kind === 'annotation' ? ('annotation' as const) : ('signal' as const),
      })),
    ];
    for (const i of items) {
      const o = new_object(i.kind, {
        label: i.label, trackId: tracks[i.track].id, x: X(i.metres), x2: X(i.metres), pk: format_pk(i.metres), pkMetres: i.metres,
        evidence: ev(i.raw, i.box), warnings: [review],
      });
      if (i.poste) out.push({ ...o, y: 110, y2: 110 });
      else labels.push({ x: o.x, width: label_width(i.label), object: o, track: i.track });
    }
  }
  for (const t of ['V1', 'V2'] as Track[]) {
    for (const p of place_on_rows(labels.filter((l) => l.track === t), LABEL_ROWS[t])) out.push({ ...p.object, y: p.y, y2: p.y });
  }
  return out;
}
