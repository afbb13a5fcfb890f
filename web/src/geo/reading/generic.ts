// The generic page interpreter: tracks from long horizontal strokes that carry a zone code or a track name,
// joints from pairs of short vertical strokes across a track, zones between joints, PKs read beside a point
// (completed from the kilometre marks that frame it), and generic symbol labels. Every proposal carries its
// evidence and starts pending.
import { new_object, type Evidence, type PlanObject } from '../model';
import { format_pk, read_pk } from '../pk';
import { spread_joints } from '../editing';
import type { PageReading, Segment, Token } from './words';
import { extent_from_codes, installations, joints_table, type Scene } from './generic_symbols';

export const DENSE_MESSAGE = 'Sélection trop dense : limitez la zone à analyser.';
export const W = {
  track: 'Voie et sens de circulation à confirmer sur la source.',
  joint: 'JES/JIC : nature à vérifier dans le référentiel applicable.',
  pk: 'PK à confirmer : repères ou complément métrique ambigus/incomplets.',
  zone: 'Proposition de zone : revue humaine obligatoire.',
  limits: 'Limites non démontrées : ne pas déduire une continuité ou une branche d’aiguillage.',
  generic: 'Symbole générique ; identité, voie et PK à confirmer.',
  connection: 'Raccordement géométrique candidat uniquement : vérifier les aiguilles, ports et coupures JIC. La continuité de voie reste à vérifier sur le plan source.',
} as const;

export interface InterpretContext {
  sourceId: string;
  page: number;
  /** "geo-5" or "geo-5/ocr-donnees-entree" */
  pipeline: string;
}

const strip = (t: string) => t.replace(/^[[\]()|{}]+|[[\]()|{}]+$/g, '');

function evidence(ctx: InterpretContext, raw: string, box: [number, number, number, number], method: Evidence['method'], confidence: number | null): Evidence {
  return { sourceId: ctx.sourceId, page: ctx.page, box: box.map((v) => Math.round(v * 100) / 100) as Evidence['box'], raw, method, confidence, pipeline: ctx.pipeline };
}

const cx = (t: Token) => (t.box[0] + t.box[2]) / 2;
const cy = (t: Token) => (t.box[1] + t.box[3]) / 2;
const th = (t: Token) => t.box[3] - t.box[1];

/** Zone codes: "z" and a following word of 3 to 8 digits (+ letters) on its line, or one word "z1234". */
export function zone_codes(tokens: Token[]): Token[] {
  const words = tokens.map((t) => ({ ...t, text: strip(t.text) }));
  const out: Token[] = [];
  for (const w of words) {
    if (/^z\d{3,8}[a-z]*$/i.test(w.text)) out.push({ ...w, text: `z${w.text.slice(1)}` });
    if (!/^z$/i.test(w.text)) continue;
    const h = th(w);
    const next = words.filter(
      (n) => n !== w && /^\d{3,8}[a-z]*$/i.test(n.text) && n.box[0] >= w.box[2] - 1 && n.box[0] - w.box[2] <= Math.max(12, 2 * h) && Math.abs(cy(n) - cy(w)) < Math.max(5, 0.6 * h),
    );
    if (next.length === 1) out.push({ ...w, text: `z${next[0].text}`, box: [w.box[0], Math.min(w.box[1], next[0].box[1]), next[0].box[2], Math.max(w.box[3], next[0].box[3])] });
  }
  const kept: Token[] = [];
  for (const z of out) if (!kept.some((k) => k.text === z.text && Math.abs(cx(k) - cx(z)) <= 8 && Math.abs(cy(k) - cy(z)) <= 4)) kept.push(z);
  return kept;
}

/** Track names: "V<n>", "VOIE <n>" or "LGV<n>" read as "V<n>" / "LGV<n>". */
export function track_names(tokens: Token[]): { name: string; token: Token }[] {
  const out: { name: string; token: Token }[] = [];
  tokens.forEach((t, i) => {
    const text = strip(t.text);
    let m = /^(V|LGV)(\d{1,2}[A-Z]?)$/i.exec(text);
    if (m) return out.push({ name: `${m[1].toUpperCase()}${m[2].toUpperCase()}`, token: t });
    if (/^(V|VOIE|LGV)$/i.test(text)) {
      const next = tokens[i + 1];
      m = next ? /^(\d{1,2}[A-Z]?)$/i.exec(strip(next.text)) : null;
      if (m && Math.abs(cy(next) - cy(t)) < Math.max(5, th(t))) {
        out.push({ name: `${/^LGV$/i.test(text) ? 'LGV' : 'V'}${m[1].toUpperCase()}`, token: t });
      }
    }
  });
  return out;
}

interface Candidate {
  y: number;
  x0: number;
  x1: number;
}

/** Long horizontal strokes grouped by height (within 3), joined across gaps of at most 30. */
export function track_candidates(lines: Segment[], pageWidth: number): Candidate[] {
  const horizontal = lines
    .filter((s) => Math.abs(s.y2 - s.y) < 1 && Math.abs(s.x2 - s.x) > 20)
    .map((s) => ({ x0: Math.min(s.x, s.x2), x1: Math.max(s.x, s.x2), y: (s.y + s.y2) / 2 }))
    .sort((a, b) => a.y - b.y);
  const groups: { ys: number[]; ws: number[]; spans: [number, number][] }[] = [];
  for (const h of horizontal) {
    const g = groups.find((gr) => Math.abs(gr.ys.reduce((s, y, i) => s + y * gr.ws[i], 0) / gr.ws.reduce((s, w) => s + w, 0) - h.y) <= 3);
    if (g) { g.ys.push(h.y); g.ws.push(h.x1 - h.x0); g.spans.push([h.x0, h.x1]); }
    else groups.push({ ys: [h.y], ws: [h.x1 - h.x0], spans: [[h.x0, h.x1]] });
  }
  const min = Math.max(80, 0.12 * pageWidth);
  const out: Candidate[] = [];
  for (const g of groups) {
    const y = g.ys.reduce((s, v, i) => s + v * g.ws[i], 0) / g.ws.reduce((s, w) => s + w, 0);
    const spans = g.spans.sort((a, b) => a[0] - b[0]);
    let cur: [number, number] | null = null;
    for (const s of spans) {
      if (cur && s[0] - cur[1] <= 30) cur[1] = Math.max(cur[1], s[1]);
      else {
        if (cur && cur[1] - cur[0] > min) out.push({ y, x0: cur[0], x1: cur[1] });
        cur = [s[0], s[1]];
      }
    }
    if (cur && cur[1] - cur[0] > min) out.push({ y, x0: cur[0], x1: cur[1] });
  }
  return out;
}

const along = (c: Candidate, t: Token) =>
  cx(t) >= c.x0 - 30 && cx(t) <= c.x1 + 30 && Math.abs(cy(t) - c.y) <= Math.max(20, 2 * th(t));

export interface Mark {
  x: number;
  y: number;
  metres: number;
}

/** Kilometre marks: words that read as full PKs. */
export function pk_marks(tokens: Token[]): Mark[] {
  const out: Mark[] = [];
  for (const t of tokens) {
    if (!/^\d{1,6}\+\d{3}$/.test(t.text.trim())) continue;
    const r = read_pk(t.text);
    if (r.state === 'exact') out.push({ x: cx(t), y: cy(t), metres: r.metres });
  }
  return out;
}

/**
 * Completes a short number read at x from the two nearest marks of the closest row (within 60) that frame the
 * point 100 or 1000 m apart: 2 digits take the lower mark as base, 3 digits its kilometre (required when the
 * marks are 1000 apart); the result must lie between the marks, and 0 right at the upper mark is refused.
 */
export function complete_pk(value: string, x: number, y: number, marks: Mark[]): number | null {
  const rows = marks.filter((m) => Math.abs(m.y - y) <= 60);
  if (rows.length < 2) return null;
  const nearestY = rows.reduce((best, m) => (Math.abs(m.y - y) < Math.abs(best - y) ? m.y : best), rows[0].y);
  const otherRows = rows.filter((m) => Math.abs(m.y - nearestY) > 0.5 && Math.abs(m.y - nearestY) < 5);
  if (otherRows.length > 0) return null;
  const row = rows.filter((m) => Math.abs(m.y - nearestY) <= 0.5).sort((a, b) => a.x - b.x);
  let left: Mark | null = null, right: Mark | null = null;
  for (const m of row) {
    if (m.x <= x) left = m;
    else if (!right) right = m;
  }
  if (!left || !right) return null;
  const lower = Math.min(left.metres, right.metres);
  const upper = Math.max(left.metres, right.metres);
  const gap = upper - lower;
  if (gap !== 100 && gap !== 1000) return null;
  const digits = value.length;
  // A 0 written right at the upper mark would be read as the lower one.
  const upperMark = left.metres > right.metres ? left : right;
  if (Number(value) === 0 && Math.abs(x - upperMark.x) <= 8) return null;
  let metres: number;
  if (digits <= 2 && gap === 100) metres = lower + Number(value);
  else if (digits === 3) metres = Math.floor(lower / 1000) * 1000 + Number(value);
  else return null;
  if (metres < lower || metres > upper) return null;
  return metres;
}

/** The PK read beside a point, or null (unknown). */
export function pk_at(tokens: Token[], marks: Mark[], x: number, y: number, spacing: number): { metres: number; token: Token } | null {
  const near = tokens.filter((t) => {
    const w = t.box[2] - t.box[0];
    if (Math.abs(cx(t) - x) > Math.max(16, w / 2)) return false;
    if (Math.abs(cy(t) - y) > Math.min(30, spacing * 0.6)) return false;
    if (t.method === 'ocr' && (t.confidence ?? 0) < 85 && t.confidence !== null) return false;
    return /^\d{1,3}$/.test(t.text.trim()) || /^\d{1,6}[+,]\d{3}$/.test(t.text.trim());
  });
  if (near.length !== 1) return null;
  const t = near[0];
  const text = t.text.trim();
  if (/^\d{1,6}[+,]\d{3}$/.test(text)) {
    const r = read_pk(text.replace(',', '+'));
    return r.state === 'exact' ? { metres: r.metres, token: t } : null;
  }
  const metres = complete_pk(text, x, y, marks);
  return metres === null ? null : { metres, token: t };
}

const GENERIC = /^(?:.*ACCT.*|.*ECCT.*|BSP[. ].*|M\d{3,5}|DCV(?:\s*\d+.*)?|CAI|SEI|DATZD|M NF|POINT D’INFORMATION|SECTIONNEMENT|CANTON)$/i;

function generic_kind(text: string): PlanObject['kind'] {
  const t = text.toUpperCase();
  if (t.startsWith('DCV')) return 'dcv';
  if (t === 'CAI' || t === 'SEI') return 'centre';
  if (t.includes('ACCT') || t.includes('ECCT') || t.startsWith('BSP')) return 'bsp';
  return 'signal';
}

export interface Interpretation {
  objects: PlanObject[];
  warnings: string[];
}

/** Reads one page's words and lines into plan objects. */
export function interpret_page(reading: PageReading, ctx: InterpretContext): Interpretation {
  if (reading.tokens.length > 20_000 || reading.lines.length > 100_000) throw new Error(DENSE_MESSAGE);
  const { tokens, lines, width } = reading;
  const k = 1400 / (width || 1400);
  const X = (x: number) => 100 + x * k;
  const zones = zone_codes(tokens);
  const names = track_names(tokens);
  const candidates = track_candidates(lines, width);
  const tracks: { c: Candidate; o: PlanObject }[] = [];
  for (const c of candidates) {
    if (tracks.length >= 50) break;
    const hasZone = zones.some((z) => along(c, z));
    const own = names.filter((n) => along(c, n.token));
    if (!hasZone && own.length === 0) continue;
    const distinct = [...new Set(own.map((n) => n.name))];
    const n = tracks.length + 1;
    const y = 220 + 260 * tracks.length;
    const o = new_object('track', {
      label: distinct.length === 1 ? distinct[0] : `Voie à identifier ${n}`,
      x: X(c.x0), y, x2: X(c.x1), y2: y,
      evidence: [evidence(ctx, distinct.length === 1 ? distinct[0] : 'trait horizontal', [c.x0, c.y - 1, c.x1, c.y + 1], 'geometry', null)],
      warnings: [W.track],
    });
    tracks.push({ c, o });
  }
  const objects: PlanObject[] = tracks.map((t) => t.o);
  const marks = pk_marks(tokens);
  const spacing = tracks.length > 1 ? Math.abs(tracks[1].c.y - tracks[0].c.y) : 50;
  const reused = tokens.some((t) => t.reused);
  const trackAt = (y: number) => tracks.reduce<{ c: Candidate; o: PlanObject } | null>((best, t) => (!best || Math.abs(t.c.y - y) < Math.abs(best.c.y - y) ? t : best), null);

  // Joints: pairs of vertical strokes 2 to 12 apart, 8 to 60 high, crossing a track.
  const verticals = lines
    .filter((s) => Math.abs(s.x2 - s.x) < 1 && Math.abs(s.y2 - s.y) >= 8 && Math.abs(s.y2 - s.y) <= 60)
    .map((s) => ({ x: (s.x + s.x2) / 2, y0: Math.min(s.y, s.y2), y1: Math.max(s.y, s.y2) }))
    .sort((a, b) => a.x - b.x);
  const used = new Set<number>();
  const joints: { o: PlanObject; x: number; track: { c: Candidate; o: PlanObject } }[] = [];
  for (let i = 0; i < verticals.length; i++) {
    if (used.has(i)) continue;
    const a = verticals[i];
    for (let j = i + 1; j < verticals.length; j++) {
      const b = verticals[j];
      if (b.x - a.x > 12) break;
      if (used.has(j) || b.x - a.x < 2 || Math.abs(a.y0 - b.y0) > 4 || Math.abs(a.y1 - b.y1) > 4) continue;
      const mid = (a.x + b.x) / 2;
      const track = tracks.find((t) => t.c.y >= a.y0 && t.c.y <= a.y1 && mid >= t.c.x0 - 2 && mid <= t.c.x1 + 2);
      if (!track) continue;
      used.add(i);
      used.add(j);
      const over = tokens.filter((t) => /^(JES|JIC)$/i.test(t.text.trim()) && Math.abs(cx(t) - mid) <= 20 && t.box[3] <= a.y0 + 2 && a.y0 - t.box[3] <= 30);
      const label = over.length === 1 ? `${over[0].text.trim().toUpperCase()} candidat` : 'Frontière à confirmer';
      const pk = pk_at(tokens, marks, mid, a.y1 + 8, spacing) ?? pk_at(tokens, marks, mid, a.y0 - 8, spacing);
      const warnings: string[] = [W.joint];
      if (!pk) warnings.push(W.pk);
      const o = new_object('joint', {
        label, trackId: track.o.id, x: X(mid), y: track.o.y, x2: X(mid), y2: track.o.y,
        pk: pk ? format_pk(pk.metres) : '', pkMetres: pk ? pk.metres : null,
        evidence: [evidence(ctx, pk ? `${label} · ${pk.token.text}` : label, [a.x, a.y0, b.x, a.y1], 'geometry', null)],
        warnings,
      });
      joints.push({ o, x: mid, track });
      break;
    }
  }
  objects.push(...joints.map((j) => j.o));

  // Zones between the nearest joints on both sides of their code.
  for (const z of zones) {
    const t = trackAt(cy(z));
    if (!t || !along(t.c, z)) continue;
    const on = joints.filter((j) => j.track === t).sort((a, b) => a.x - b.x);
    const left = [...on].reverse().find((j) => j.x <= cx(z));
    const right = on.find((j) => j.x > cx(z));
    const between = (a: number, b: number) => zones.some((o) => o !== z && cx(o) > a && cx(o) < b && trackAt(cy(o)) === t);
    const from = left && !between(left.x, cx(z)) ? left : null;
    const to = right && !between(cx(z), right.x) ? right : null;
    const x0 = left ? left.x : Math.max(t.c.x0, cx(z) - 65 / k);
    const x1 = right ? right.x : Math.min(t.c.x1, cx(z) + 65 / k);
    const warnings: string[] = [W.zone];
    if (!from || !to) warnings.push(W.limits);
    objects.push(new_object('zone', {
      label: z.text, trackId: t.o.id, x: X(x0), y: t.o.y, x2: X(x1), y2: t.o.y, from: from?.o.id ?? null, to: to?.o.id ?? null,
      evidence: [evidence(ctx, z.text, z.box, z.method === 'geometry' ? 'geometry' : z.method, z.confidence)],
      warnings,
    }));
  }

  // Connections: oblique strokes whose two ends touch two different tracks.
  for (const s of lines) {
    const w = Math.abs(s.x2 - s.x);
    if (w < 12) continue;
    const slope = Math.abs(s.y2 - s.y) / w;
    if (slope < 0.05 || slope > 4) continue;
    const a = tracks.find((t) => Math.abs(t.c.y - s.y) <= 3 && s.x >= t.c.x0 - 3 && s.x <= t.c.x1 + 3);
    const b = tracks.find((t) => Math.abs(t.c.y - s.y2) <= 3 && s.x2 >= t.c.x0 - 3 && s.x2 <= t.c.x1 + 3);
    if (!a || !b || a === b) continue;
    objects.push(new_object('connection', {
      label: 'Branchement à vérifier', x: X(s.x), y: a.o.y, x2: X(s.x2), y2: b.o.y, from: a.o.id, to: b.o.id,
      evidence: [evidence(ctx, 'trait oblique entre deux voies', [Math.min(s.x, s.x2), Math.min(s.y, s.y2), Math.max(s.x, s.x2), Math.max(s.y, s.y2)], 'geometry', null)],
      warnings: [W.connection],
    }));
  }

  // Installations, the fallbacks without a drawn track, and a joints table.
  const scene: Scene = {
    tokens, lines, width, height: reading.height, X,
    tracks: tracks.map((t) => ({ y: t.c.y, x0: t.c.x0, x1: t.c.x1, o: t.o })),
    pk: (x, y) => pk_at(tokens, marks, x, y, spacing)?.metres ?? null,
    evidence: (raw, box, method, confidence) => evidence(ctx, raw, box, method, confidence),
    used: new Set<Token>(),
  };
  objects.push(...installations(scene, objects.filter((o) => o.kind === 'connection')));
  objects.push(...joints_table(scene, tracks.length));
  const free = (z: Token) => ![...scene.used].some((u) => u.box[0] === z.box[0] && u.box[1] === z.box[1]);
  if (tracks.length === 0) objects.push(...extent_from_codes(scene, zones.filter(free), names));

  // Generic symbol labels.
  const usedText = new Set(zones.map((z) => z.text));
  let gx = 0;
  for (const t of tokens) {
    const text = strip(t.text).trim();
    if (!GENERIC.test(text) || usedText.has(text) || scene.used.has(t)) continue;
    const kind = generic_kind(text);
    const near = trackAt(cy(t));
    const pk = near ? pk_at(tokens, marks, cx(t), cy(t) + th(t) + 6, spacing) : null;
    const same = objects.find((o) => o.kind === kind && Math.abs(o.x - X(cx(t))) < 20 && o.y === 90);
    if (same) {
      if (same.label !== text) same.warnings.push(`Autre lecture OCR : ${text}.`);
      continue;
    }
    gx++;
    objects.push(new_object(kind, {
      label: text, x: X(cx(t)), y: 90, x2: X(cx(t)), y2: 90, trackId: null,
      pk: pk ? format_pk(pk.metres) : '', pkMetres: pk ? pk.metres : null,
      evidence: [evidence(ctx, text, t.box, t.method, t.confidence)],
      warnings: reused && t.reused ? [W.generic] : [W.generic],
    }));
  }
  void gx;
  return { objects: spread_joints(objects), warnings: [] };
}
