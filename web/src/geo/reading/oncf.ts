// The ONCF line-diagram reader ("geo-oncf-1"): a kilometre row of 3-digit kilometres and single-digit
// hectometres between the two main tracks, and the items written along them (canton limits with their tags,
// cantons and their written lengths, zones, PRo marks, accesses, trackside installations). Reading a page gives
// its items with their PKs; building places them on one pair of tracks, x = (PK − 400 000) × 0.5.
import { new_object, type PlanObject } from '../model';
import { format_pk } from '../pk';
import type { PageReading, Token } from './words';
import {
  checked_anchors, cx, cy, evidence, km_metres, label_width, line_of, pk_at_x, place_on_rows, split_words, stroke_rows, text_after, th,
  union,
  type Anchor, type SchematicContext,
} from './schematic';

export const ONCF_PIPELINE = 'geo-oncf-1';
export const ONCF_W = {
  deduced: 'PK déduit des bornes et hectomètres du plan, à vérifier.',
  both: 'Concerne les deux voies.',
  tag: (tag: string) => `L'étiquette « ${tag} » ne correspond pas au PK retenu.`,
  length: (w: number, l: number) => `Longueur écrite sur le plan : ${w} m ; entre les limites lues : ${l} m.`,
  review: (page: number, words: 'autocad' | 'ocr') =>
    words === 'autocad' ? `À vérifier : lu sur le plan technique (texte AutoCAD), page ${page}.` : `À vérifier : lu sur le plan technique par l'OCR du poste, page ${page}.`,
  tracks: (a: string, b: string) => `Voie principale lue de ${a} à ${b} ; voies de service non représentées.`,
};

export type Track = 'V1' | 'V2';

export interface OncfItem {
  kind: 'limit' | 'zone' | 'action' | 'pro' | 'access' | 'signal' | 'centre' | 'annotation';
  label: string;
  metres: number;
  /** The PK read on the plan (else interpolated between the anchors). */
  written: boolean;
  tracks: Track[];
  warnings: string[];
  raw: string;
  box: [number, number, number, number];
  /** A canton's length as written on the plan ("Lcanton = <n> m"). */
  length?: number;
  /** The end of a span (an action zone). */
  until?: number;
}

export interface OncfReading {
  ctx: SchematicContext;
  anchors: Anchor[];
  items: OncfItem[];
}

const x_of = (metres: number) => (metres - 400_000) * 0.5;
const LIMIT = 99_000;

/** The kilometre anchors of the row holding the most 3-digit numbers (at least 3). */
export function oncf_anchors(tokens: Token[]): { anchors: Anchor[]; y: number } | null {
  const numbers = tokens.filter((t) => /^\d{3}$/.test(t.text));
  let best: { y: number; count: number } | null = null;
  for (const t of numbers) {
    const count = numbers.filter((o) => Math.abs(cy(o) - cy(t)) <= 2).length;
    if (!best || count > best.count) best = { y: cy(t), count };
  }
  if (!best || best.count < 3) return null;
  const row = tokens.filter((t) => Math.abs(cy(t) - best!.y) <= 2).sort((a, b) => a.box[0] - b.box[0]);
  const anchors: Anchor[] = [];
  let km: number | null = null;
  let hm = 0;
  for (const t of row) {
    if (/^\d{3}$/.test(t.text)) {
      const k = Number(t.text);
      if (km !== null && k <= km) continue;
      km = k;
      hm = 0;
      anchors.push({ x: cx(t), metres: k * 1000 });
    } else if (/^[1-9]$/.test(t.text) && km !== null) {
      const h = Number(t.text);
      if (h <= hm) continue;
      hm = h;
      anchors.push({ x: cx(t), metres: km * 1000 + h * 100 });
    }
  }
  const kept = checked_anchors(anchors, 400);
  return kept.length >= 3 ? { anchors: kept, y: best.y } : null;
}

/** The "Km <km>,<mmm>" label near a point (below it first), with its tokens. */
function km_label(tokens: Token[], x: number, y: number, reach: number): { metres: number; tokens: Token[] } | null {
  let best: { metres: number; tokens: Token[]; d: number } | null = null;
  for (const t of tokens) {
    if (!/^km$/i.test(t.text)) continue;
    const next = text_after(tokens, t, 1);
    const metres = next.tokens.length ? km_metres(next.text) : null;
    if (metres === null) continue;
    const d = Math.hypot(cx(t) - x, cy(t) - y);
    if (d <= reach && (!best || d < best.d)) best = { metres, tokens: [t, ...next.tokens], d };
  }
  return best;
}

const KEYWORDS: { test: RegExp; kind: OncfItem['kind']; label: (text: string) => string }[] = [
  { test: /sismique/i, kind: 'signal', label: () => 'Détecteur sismique' },
  { test: /vent/i, kind: 'signal', label: () => 'Station de vent latéral' },
  { test: /s[ée]paration de phase|sectionnement de phase/i, kind: 'signal', label: () => 'Poste de séparation de phase' },
  { test: /^centre\b/i, kind: 'centre', label: (t) => t },
  { test: /viaduc/i, kind: 'annotation', label: (t) => t },
  { test: /^base\b/i, kind: 'annotation', label: (t) => t },
];

/** Reads one page: null when it is not an ONCF line diagram. */
export function read_oncf(reading: PageReading, ctx: SchematicContext): OncfReading | null {
  const tokens = split_words(reading.tokens);
  const row = oncf_anchors(tokens);
  if (!row) return null;
  const anchors = row.anchors;
  const xs = anchors.map((a) => x_of(a.metres));
  if (xs.some((x) => Math.abs(x) > LIMIT)) return null;
  const rows = stroke_rows(reading.lines).filter((r) => r.length > 0.4 * reading.width);
  const above = rows.filter((r) => r.y < row.y).pop();
  const below = rows.find((r) => r.y > row.y);
  if (!above || !below || below.y - above.y > 150) return null;
  // LGV1 names the upper track unless it stands nearer the lower one.
  const lgv1 = tokens.find((t) => /^LGV\s?1$/i.test(t.text));
  const upper: Track = lgv1 && Math.abs(cy(lgv1) - below.y) < Math.abs(cy(lgv1) - above.y) ? 'V2' : 'V1';
  const track_near = (y: number): Track => (Math.abs(y - above.y) <= Math.abs(y - below.y) ? upper : upper === 'V1' ? 'V2' : 'V1');
  const interp = (x: number) => Math.round(pk_at_x(anchors, x));
  const items: OncfItem[] = [];
  const onRow = (t: Token) => Math.abs(cy(t) - row.y) <= 2;

  // Canton limits: "Cm Pt", the track below it, its "Km" label, checked against a "<km>,<h>" tag.
  for (const t of tokens) {
    if (!/^cm$/i.test(t.text) || !/^pt$/i.test(text_after(tokens, t, 1).text)) continue;
    const h = Math.max(1, th(t));
    const marks = tokens.filter((o) => /^V[12]T$/i.test(o.text) && o.box[1] >= t.box[1] && o.box[1] - t.box[3] <= 3 * h && Math.abs(cx(o) - cx(t)) <= 6 * h);
    const km = km_label(tokens, cx(t), cy(t), 12 * h);
    const metres = km ? km.metres : interp(cx(t));
    const warnings = km ? [] : [ONCF_W.deduced];
    const tag = tokens.find((o) => /^\d{3},\d$/.test(o.text) && !onRow(o) && Math.hypot(cx(o) - cx(t), cy(o) - cy(t)) <= 12 * h);
    if (tag && Math.abs(km_metres(tag.text)! - metres) > 150) warnings.push(ONCF_W.tag(tag.text));
    const tracks = marks.length ? [...new Set(marks.map((m) => m.text.toUpperCase().slice(0, 2) as Track))] : [track_near(cy(t))];
    items.push({ kind: 'limit', label: 'Limite de canton', metres, written: !!km, tracks, warnings, raw: 'Cm Pt', box: union([t, ...marks, ...(km?.tokens ?? [])]) });
  }

  // Cantons between consecutive limits of a track, with the written length when there is one.
  const writtenLengths = tokens
    .filter((t) => /^Lcanton/i.test(t.text))
    .map((t) => {
      const m = /(\d+)\s*m?$/.exec(`${t.text} ${text_after(tokens, t, 3).text}`.replace(/\s+m$/, 'm'));
      return { t, value: m ? Number(m[1]) : null };
    });
  for (const track of ['V1', 'V2'] as Track[]) {
    const limits = items.filter((i) => i.kind === 'limit' && i.tracks.includes(track)).sort((a, b) => a.metres - b.metres);
    for (let i = 0; i + 1 < limits.length; i++) {
      const a = limits[i];
      const b = limits[i + 1];
      const length = Math.round(b.metres - a.metres);
      const warnings: string[] = [];
      const w = writtenLengths.find((l) => l.value !== null && cx(l.t) > a.box[0] && cx(l.t) < b.box[2] && track_near(cy(l.t)) === track);
      if (w && Math.abs(w.value! - length) > 20) warnings.push(ONCF_W.length(w.value!, length));
      items.push({ kind: 'zone', label: `Canton ${length} m`, metres: a.metres, until: b.metres, written: a.written && b.written, tracks: [track], warnings, raw: `${a.raw} → ${b.raw}`, box: [a.box[0], a.box[1], b.box[2], b.box[3]], length: w?.value ?? undefined });
    }
  }

  for (const t of tokens) {
    if (onRow(t)) continue;
    const h = Math.max(1, th(t));
    const near = km_label(tokens, cx(t), cy(t), 10 * h);
    const at = near ? near.metres : interp(cx(t));
    const pk = { metres: at, written: !!near, warnings: near ? [] : [ONCF_W.deduced] };
    if (/^z\d{6}[a-z]?$/i.test(t.text)) {
      items.push({ kind: 'zone', label: `z${t.text.slice(1)}`, ...pk, metres: interp(cx(t)), written: false, warnings: [ONCF_W.deduced], tracks: [track_near(cy(t))], raw: t.text, box: t.box });
      continue;
    }
    if (/^zone$/i.test(t.text) && /^d[’']action$/i.test(text_after(tokens, t, 1).text)) {
      items.push({ kind: 'action', label: 'Zone d’action', ...pk, tracks: ['V1', 'V2'], raw: `${t.text} ${text_after(tokens, t, 1).text}`, box: t.box });
      continue;
    }
    const pro = /^PRo$/i.test(t.text) ? /^\((\d{4})\)$/.exec(text_after(tokens, t, 1).text) : /^PRo\((\d{4})\)$/i.exec(t.text);
    if (pro) {
      const read = Number(pro[1]) * 100;
      const agrees = Math.abs(read - interp(cx(t))) <= 150;
      items.push({
        kind: 'pro', label: `PRo (${pro[1]})`, metres: agrees ? read : interp(cx(t)), written: agrees, warnings: agrees ? [] : [ONCF_W.deduced],
        tracks: ['V1', 'V2'], raw: `PRo (${pro[1]})`, box: t.box,
      });
      continue;
    }
    const access = km_metres(t.text) !== null ? /^\((Routier|Piéton|RESERVE)\)$/i.exec(text_after(tokens, t, 1).text) : null;
    if (access) {
      items.push({ kind: 'access', label: `Accès ${access[1]}`, metres: km_metres(t.text)!, written: true, warnings: [], tracks: [track_near(cy(t))], raw: `${t.text} (${access[1]})`, box: t.box });
      continue;
    }
    const line = line_of(tokens, t);
    if (line[0] !== t) continue;
    const text = line.filter((w) => Math.abs(w.box[0] - t.box[0]) < 40 * h).map((w) => w.text).join(' ');
    const k = KEYWORDS.find((kw) => kw.test.test(text));
    if (k) items.push({ kind: k.kind, label: k.label(text), ...pk, tracks: [track_near(cy(t))], raw: text, box: t.box });
  }
  // The action zones go by pairs: each opens at one mark and closes at the next.
  const actions = items.filter((i) => i.kind === 'action').sort((a, b) => a.metres - b.metres);
  for (let i = 0; i + 1 < actions.length; i += 2) actions[i].until = actions[i + 1].metres;
  const kept = items.filter((i) => i.kind !== 'action' || i.until !== undefined);
  return { ctx, anchors, items: kept };
}

const ROWS = { V1: [190, 120, 50, -20, -90], V2: [530, 600, 670, 740, 810], top: [-180, -250, -320, -390] };
const Y = { V1: 300, V2: 420 };

/** The objects of every ONCF page read: one pair of tracks over all anchors, and their items. */
export function build_oncf(readings: OncfReading[]): PlanObject[] {
  if (readings.length === 0) return [];
  const all = readings.flatMap((r) => r.anchors.map((a) => a.metres));
  const low = Math.min(...all);
  const high = Math.max(...all);
  const first = readings[0].ctx;
  const review = (ctx: SchematicContext) => ONCF_W.review(ctx.page, ctx.words);
  const tracks: Record<Track, PlanObject> = {
    V1: new_object('track', { label: 'V1', x: x_of(low), x2: x_of(high), y: Y.V1, y2: Y.V1 }),
    V2: new_object('track', { label: 'V2', x: x_of(low), x2: x_of(high), y: Y.V2, y2: Y.V2 }),
  };
  for (const t of ['V1', 'V2'] as Track[]) {
    const o = tracks[t];
    o.evidence = [evidence(first, ONCF_PIPELINE, `voie ${t} · bornes ${format_pk(low)} à ${format_pk(high)}`, [0, 0, 0, 0])];
    o.warnings = [ONCF_W.tracks(format_pk(low), format_pk(high)), review(first)];
  }
  const out: PlanObject[] = [tracks.V1, tracks.V2];
  const labels: { x: number; width: number; object: PlanObject; side: 'V1' | 'V2' | 'top' }[] = [];
  for (const r of readings) {
    for (const item of r.items) {
      const warnings = [...item.warnings, review(r.ctx)];
      if (item.tracks.length > 1) warnings.push(ONCF_W.both);
      const base = { label: item.label, pk: format_pk(item.metres), pkMetres: item.metres, evidence: [evidence(r.ctx, ONCF_PIPELINE, item.raw, item.box)], warnings };
      const x = x_of(item.metres);
      const track = tracks[item.tracks[0]];
      if (item.kind === 'limit') {
        for (const t of item.tracks) out.push(new_object('joint', { ...base, trackId: tracks[t].id, x, x2: x, y: Y[t], y2: Y[t] }));
      } else if (item.kind === 'zone') {
        const x2 = item.until !== undefined ? x_of(item.until) : x + 30;
        const y = item.label.startsWith('Canton') && item.tracks[0] === 'V2' ? Y.V2 + 75 : Y[item.tracks[0]];
        out.push(new_object('zone', { ...base, trackId: track.id, x: item.until !== undefined ? x : x - 30, x2, y, y2: y }));
      } else {
        const kind = item.kind === 'centre' || item.kind === 'action' ? 'centre' : item.kind === 'annotation' ? 'annotation' : 'signal';
        const o = new_object(kind, { ...base, trackId: item.tracks.length === 1 ? track.id : null, x, x2: item.until !== undefined ? x_of(item.until) : x });
        labels.push({ x, width: label_width(item.label), object: o, side: item.tracks.length > 1 ? 'top' : item.tracks[0] });
      }
    }
  }
  for (const side of ['V1', 'V2', 'top'] as const) {
    for (const p of place_on_rows(labels.filter((l) => l.side === side), ROWS[side])) out.push({ ...p.object, y: p.y, y2: p.y });
  }
  return out;
}
