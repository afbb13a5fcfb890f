// The generic interpreter's installations and its fallbacks: signals (a closed contour with its number,
// wired to one track), DCV, BSP, DATZD and Ch.V candidates, the schematic extent proposed from rows of zone
// codes when no track was drawn, and the chains of joints of a joints table.
import { new_object, type Evidence, type PlanObject } from '../model';
import { format_pk, read_pk } from '../pk';
import type { Segment, Token } from './words';

export const SW = {
  installation: 'Installation candidate : identité et nature à confirmer sur le document source.',
  datzd: 'DATZD candidat à vérifier. Couleurs de représentation demandées : V1 rouge/vert ; V2 vert/rouge, sans état opérationnel déduit.',
  extent: 'Étendue schématique proposée ; limites à confirmer.',
  switch: 'Ports et nature du raccordement à confirmer ; un croisement ne crée pas de connexion.',
  table: 'Table de joints : voie non établie. Rattacher au schéma avant acceptation.',
  chain: 'Chaîne déduite des paires de zones ; nom et voie à confirmer avec le schéma.',
  tableZone: 'Zone proposée depuis les joints du tableau.',
} as const;

export interface SceneTrack {
  y: number;
  x0: number;
  x1: number;
  o: PlanObject;
}

export interface Scene {
  tokens: Token[];
  lines: Segment[];
  width: number;
  height: number;
  tracks: SceneTrack[];
  /** Page x to drawing x. */
  X: (x: number) => number;
  /** The PK read beside a point, or null. */
  pk: (x: number, y: number) => number | null;
  evidence: (raw: string, box: [number, number, number, number], method: Evidence['method'], confidence: number | null) => Evidence;
  /** Words already turned into an object. */
  used: Set<Token>;
}

const cx = (t: Token) => (t.box[0] + t.box[2]) / 2;
const cy = (t: Token) => (t.box[1] + t.box[3]) / 2;
const near = (a: number, b: number, d: number) => Math.abs(a - b) <= d;

export interface Contour {
  box: [number, number, number, number];
}

/** Closed rectangles: two vertical strokes 14 to 50 high (12 to 50 for squares) joined at top and bottom. */
export function contours(lines: Segment[]): Contour[] {
  const verticals = lines
    .filter((s) => Math.abs(s.x2 - s.x) < 1)
    .map((s) => ({ x: (s.x + s.x2) / 2, y0: Math.min(s.y, s.y2), y1: Math.max(s.y, s.y2) }))
    .filter((v) => v.y1 - v.y0 >= 12 && v.y1 - v.y0 <= 50);
  const horizontals = lines.filter((s) => Math.abs(s.y2 - s.y) < 1).map((s) => ({ y: (s.y + s.y2) / 2, x0: Math.min(s.x, s.x2), x1: Math.max(s.x, s.x2) }));
  const closes = (y: number, a: number, b: number) => horizontals.some((h) => near(h.y, y, 2) && h.x0 <= a + 2 && h.x1 >= b - 2);
  const out: Contour[] = [];
  for (const a of verticals) {
    for (const b of verticals) {
      const w = b.x - a.x;
      const h = a.y1 - a.y0;
      if (w < 8 || w > 60 || !near(a.y0, b.y0, 2) || !near(a.y1, b.y1, 2)) continue;
      if (h < 14 && Math.abs(w - h) > 2) continue;
      if (!closes(a.y0, a.x, b.x) || !closes(a.y1, a.x, b.x)) continue;
      if (!out.some((c) => near(c.box[0], a.x, 1) && near(c.box[1], a.y0, 1))) out.push({ box: [a.x, a.y0, b.x, a.y1] });
    }
  }
  return out;
}

const touches = (p: [number, number], box: [number, number, number, number]) =>
  p[0] >= box[0] - 3 && p[0] <= box[2] + 3 && p[1] >= box[1] - 3 && p[1] <= box[3] + 3;

/** The track a contour is wired to: straight strokes (80 at most, within 150) from it to exactly one track. */
function wired_track(s: Scene, box: [number, number, number, number]): { track: SceneTrack; at: [number, number] } | null {
  const found = new Map<SceneTrack, [number, number]>();
  for (const l of s.lines) {
    const len = Math.hypot(l.x2 - l.x, l.y2 - l.y);
    if (len > 80 || len < 2) continue;
    for (const [p, q] of [[[l.x, l.y], [l.x2, l.y2]], [[l.x2, l.y2], [l.x, l.y]]] as [[number, number], [number, number]][]) {
      if (!touches(p, box) || touches(q, box)) continue;
      const t = s.tracks.find((tr) => near(tr.y, q[1], 3) && q[0] >= tr.x0 - 3 && q[0] <= tr.x1 + 3 && Math.abs(q[0] - (box[0] + box[2]) / 2) <= 150);
      if (t) found.set(t, q);
    }
  }
  if (found.size !== 1) return null;
  const [[track, at]] = [...found];
  return { track, at };
}

/** Signals, DCV, BSP, DATZD and Ch.V candidates. */
export function installations(s: Scene, connections: PlanObject[]): PlanObject[] {
  const out: PlanObject[] = [];
  const boxes = contours(s.lines);
  const used_box = new Set<Contour>();
  const beside = (t: Token, b: [number, number, number, number]) => t.box[3] >= b[1] - 4 && t.box[1] <= b[3] + 4 && (near(t.box[2], b[0], 40) || near(t.box[0], b[2], 40) || (cx(t) >= b[0] && cx(t) <= b[2]));
  const pk_fields = (x: number, y: number) => {
    const m = s.pk(x, y);
    return { pk: m === null ? '' : format_pk(m), pkMetres: m };
  };
  for (const c of boxes) {
    const labels = s.tokens.filter((t) => !s.used.has(t) && /^\d{3,6}(bis|ter)?$/i.test(t.text.trim()) && (t.method === 'native' || (t.confidence ?? 0) >= 80) && beside(t, c.box));
    if (labels.length !== 1) continue;
    const wired = wired_track(s, c.box);
    if (!wired) continue;
    used_box.add(c);
    s.used.add(labels[0]);
    const side = (c.box[1] + c.box[3]) / 2 < wired.track.y ? -1 : 1;
    out.push(new_object('signal', {
      label: `Signal ${labels[0].text.trim()}`, trackId: wired.track.o.id, x: s.X(wired.at[0]), x2: s.X(wired.at[0]), y: wired.track.o.y, y2: wired.track.o.y,
      symbol: { type: 'signal', side, icon: 'unknown' }, ...pk_fields(wired.at[0], wired.track.y),
      evidence: [s.evidence(labels[0].text.trim(), [Math.min(c.box[0], labels[0].box[0]), c.box[1], Math.max(c.box[2], labels[0].box[2]), c.box[3]], labels[0].method, labels[0].confidence)],
      warnings: [SW.installation],
    }));
  }
  const trackOf = (t: Token) => s.tracks.find((tr) => near(tr.y, cy(t), 40) && cx(t) >= tr.x0 - 20 && cx(t) <= tr.x1 + 20);
  // One PK when every track agrees on it.
  const agreed = (x: number) => {
    const all = s.tracks.map((tr) => s.pk(x, tr.y));
    const known = all.filter((v): v is number => v !== null);
    return known.length > 0 && known.every((v) => v === known[0]) ? known[0] : null;
  };
  for (const t of s.tokens) {
    if (s.used.has(t)) continue;
    const text = t.text.trim();
    const track = trackOf(t);
    if (!track) continue;
    const box = t.box;
    if (/^(A\.Pt\.\s*)?DCV/i.test(text)) {
      s.used.add(t);
      const m = agreed(cx(t));
      out.push(new_object('dcv', {
        label: text, trackId: track.o.id, x: s.X(cx(t)), x2: s.X(cx(t)), y: track.o.y, y2: track.o.y, symbol: { type: 'dcv', side: cy(t) < track.y ? -1 : 1 },
        pk: m === null ? '' : format_pk(m), pkMetres: m, evidence: [s.evidence(text, box, t.method, t.confidence)], warnings: [SW.installation],
      }));
    } else if (/^(ACCt|ECCt|BSP)/i.test(text) && boxes.some((c) => !used_box.has(c) && beside(t, c.box))) {
      s.used.add(t);
      const m = agreed(cx(t));
      out.push(new_object('bsp', {
        label: text, trackId: track.o.id, x: s.X(cx(t)), x2: s.X(cx(t)), y: track.o.y, y2: track.o.y, pk: m === null ? '' : format_pk(m), pkMetres: m,
        evidence: [s.evidence(text, box, t.method, t.confidence)], warnings: [SW.installation],
      }));
    } else if (/^DATZD$/i.test(text) && s.lines.some((l) => Math.abs(l.x2 - l.x) < 1 && near(cx(t), l.x, 60) && (near(Math.max(l.y, l.y2), track.y, 3) || near(Math.min(l.y, l.y2), track.y, 3)))) {
      s.used.add(t);
      out.push(new_object('signal', {
        label: 'DATZD', trackId: track.o.id, x: s.X(cx(t)), x2: s.X(cx(t)), y: track.o.y, y2: track.o.y, symbol: { type: 'datzd', side: cy(t) < track.y ? -1 : 1 },
        ...pk_fields(cx(t), track.y), evidence: [s.evidence(text, box, t.method, t.confidence)], warnings: [SW.datzd],
      }));
    }
  }
  for (const t of s.tokens) {
    const m = /^Ch\.?\s?V\.?\s*(\d+)?$/i.exec(t.text.trim());
    if (!m || s.used.has(t)) continue;
    const onConnection = connections.find((c) => near((c.x + c.x2) / 2, s.X(cx(t)), 60));
    if (!onConnection) continue;
    s.used.add(t);
    out.push(new_object('bsp', {
      label: m[1] ? `Ch.V ${m[1]}` : 'Ch.V à identifier', x: (onConnection.x + onConnection.x2) / 2, x2: (onConnection.x + onConnection.x2) / 2,
      y: (onConnection.y + onConnection.y2) / 2, y2: (onConnection.y + onConnection.y2) / 2, evidence: [s.evidence(t.text.trim(), t.box, t.method, t.confidence)],
      warnings: [SW.installation],
    }));
  }
  return out;
}

/** Without a drawn track: each row of zone codes a track, each code a zone up to the next; oblique strokes between rows. */
export function extent_from_codes(s: Scene, codes: Token[], names: { name: string; token: Token }[]): PlanObject[] {
  const rows: Token[][] = [];
  for (const z of [...codes].sort((a, b) => cy(a) - cy(b))) {
    const row = rows.find((r) => near(cy(r[0]), cy(z), 4));
    if (row) row.push(z);
    else rows.push([z]);
  }
  const out: PlanObject[] = [];
  const made: { y: number; o: PlanObject }[] = [];
  rows.forEach((row) => {
    row.sort((a, b) => a.box[0] - b.box[0]);
    const n = made.length + 1;
    const named = names.filter((nm) => near(cy(nm.token), cy(row[0]), 6));
    const y = 220 + 260 * made.length;
    const x0 = s.X(row[0].box[0]);
    const x1 = s.X(row[row.length - 1].box[2]) + 65;
    const track = new_object('track', {
      label: named.length === 1 ? named[0].name : `Voie à identifier ${n}`, x: x0, x2: x1, y, y2: y,
      evidence: [s.evidence(row.map((z) => z.text).join(' '), [row[0].box[0], row[0].box[1], row[row.length - 1].box[2], row[row.length - 1].box[3]], 'geometry', null)],
      warnings: [SW.extent],
    });
    made.push({ y: cy(row[0]), o: track });
    out.push(track);
    row.forEach((z, i) => {
      s.used.add(z);
      const end = row[i + 1] ? s.X(cx(row[i + 1])) : s.X(cx(z)) + 65;
      out.push(new_object('zone', {
        label: z.text, trackId: track.id, x: s.X(cx(z)), x2: end, y, y2: y, evidence: [s.evidence(z.text, z.box, z.method === 'geometry' ? 'geometry' : z.method, z.confidence)],
        warnings: [SW.extent],
      }));
    });
  });
  for (const l of s.lines) {
    const h = Math.abs(l.y2 - l.y);
    const w = Math.abs(l.x2 - l.x);
    if (h < 0.1 * s.height || w < 1) continue;
    const top = Math.min(l.y, l.y2);
    const bottom = Math.max(l.y, l.y2);
    const a = made.find((m) => near(m.y, top, 20));
    const b = made.find((m) => m !== a && near(m.y, bottom, 20));
    if (!a || !b) continue;
    const [xa, xb] = l.y < l.y2 ? [l.x, l.x2] : [l.x2, l.x];
    out.push(new_object('connection', {
      label: 'Aiguille proposée', x: s.X(xa), y: a.o.y, x2: s.X(xb), y2: b.o.y, from: a.o.id, to: b.o.id,
      evidence: [s.evidence('trait oblique entre deux rangées de zones', [Math.min(l.x, l.x2), top, Math.max(l.x, l.x2), bottom], 'geometry', null)],
      warnings: [SW.switch],
    }));
  }
  return out;
}

const ZONE = /^z\d{3,8}[a-z]*$/i;

/** A joints table: a column headed PK, P.K. or KILOMETRE, its PK values, and the zone pair on the left of each. */
export function joints_table(s: Scene, axesBefore: number): PlanObject[] {
  const header = s.tokens.find((t) => /^(PK|P\.K\.|KILOM[EÈ]TRE)$/i.test(t.text.trim()));
  if (!header) return [];
  const reach = Math.max(20, header.box[2] - header.box[0]);
  const rows = s.tokens
    .filter((t) => t.box[1] > header.box[3] - 1 && near(cx(t), cx(header), reach) && read_pk(t.text.replace(',', '+')).state === 'exact' && /\d[+,.]\d{3}$/.test(t.text.trim()))
    .sort((a, b) => cy(a) - cy(b));
  const pairs = rows
    .map((pk) => {
      const left = s.tokens.filter((t) => t.box[2] <= pk.box[0] + 1 && near(cy(t), cy(pk), Math.max(3, (pk.box[3] - pk.box[1]) * 0.6)) && ZONE.test(t.text.trim().replace(/[-/]+$/, '')));
      const sorted = left.sort((a, b) => a.box[0] - b.box[0]);
      const zones = sorted.map((z) => z.text.trim().replace(/[-/]+$/, ''));
      const r = read_pk(pk.text.trim().replace(',', '+'));
      return { pk, zones, tokens: sorted, metres: r.state === 'exact' ? r.metres : null };
    })
    .filter((p) => p.zones.length === 2 && p.metres !== null);
  if (pairs.length === 0) return [];
  // Consecutive joints sharing a zone form one chain; the shared zone lies between them.
  const chains: (typeof pairs)[] = [];
  for (const p of pairs) {
    const chain = chains[chains.length - 1];
    const last = chain?.[chain.length - 1];
    if (last && last.zones.some((z) => p.zones.includes(z))) chain.push(p);
    else chains.push([p]);
  }
  const out: PlanObject[] = [];
  chains.forEach((chain, ci) => {
    const y = 220 + 260 * (axesBefore + ci);
    const x = (i: number) => 180 + 150 * i;
    const track = new_object('track', {
      label: `Axe à identifier ${axesBefore + ci + 1}`, x: x(0) - 60, x2: x(chain.length - 1) + 60, y, y2: y,
      evidence: [s.evidence(`table de joints ${header.text.trim()}`, header.box, 'geometry', null)], warnings: [SW.table],
    });
    out.push(track);
    const joints = chain.map((p, i) => {
      s.used.add(p.pk);
      p.tokens.forEach((t) => s.used.add(t));
      const o = new_object('joint', {
        label: `${p.zones[0]} / ${p.zones[1]}`, trackId: track.id, x: x(i), x2: x(i), y, y2: y, pk: format_pk(p.metres), pkMetres: p.metres,
        evidence: [s.evidence(`${p.zones.join(' / ')} · ${p.pk.text.trim()}`, p.pk.box, p.pk.method, p.pk.confidence)], warnings: [SW.chain],
      });
      out.push(o);
      return o;
    });
    for (let i = 0; i + 1 < chain.length; i++) {
      const shared = chain[i].zones.find((z) => chain[i + 1].zones.includes(z))!;
      out.push(new_object('zone', {
        label: shared, trackId: track.id, x: joints[i].x, x2: joints[i + 1].x, y, y2: y, from: joints[i].id, to: joints[i + 1].id,
        evidence: [s.evidence(shared, chain[i].pk.box, chain[i].pk.method, chain[i].pk.confidence)], warnings: [SW.tableZone],
      }));
    }
  });
  return out;
}
