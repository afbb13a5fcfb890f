// The cable screen's rules, free of any screen: labels, the insulation matrix of a check, the minimum
// admissible insulation, PK texts, the cable diagram, file names, and the signature of an agent.
import type { Cable, CableCheck, CableEvent, CableItem, CableType, Junction, Segment } from '../api/cables';
import type { CahierVt } from '../cahier_vt/model';

export const STATE_LABELS: Record<string, string> = { neuf: 'Câble en attente', en_service: 'Câble en service' };
export const STATE_SHORT: Record<string, string> = { neuf: 'En attente', en_service: 'En service' };
export const KIND_LABELS: Record<string, string> = { paire: 'Paires', quarte: 'Quartes', conducteur: 'Conducteurs' };
/** A count of the kind's units as a sentence says it: "1 paire", "4 quartes". */
export function kind_count(kind: string, n: number): string {
  const units: Record<string, [string, string]> = { paire: ['paire', 'paires'], quarte: ['quarte', 'quartes'], conducteur: ['conducteur', 'conducteurs'] };
  const [one, many] = units[kind] ?? [kind, kind];
  return `${n} ${n > 1 ? many : one}`;
}

/** The two ends of a project's line as typed ("Lille à Douai", "Ligne de Lille - Douai"); null when it names none. */
export function line_ends(projectLine: string | undefined): [string, string] | null {
  const ends = /^(?:ligne\s+(?:de\s+)?)?(.+?)\s+(?:à|-|–|—)\s+(.+)$/i.exec(projectLine?.trim() ?? '');
  return ends ? [ends[1], ends[2]] : null;
}

/** One line of the catalogue: "<symbol> · <count> <kind> · <section> mm²". */
export function type_summary(t: CableType): string {
  const section = t.sectionMm2 ? ` · ${String(t.sectionMm2).replace('.', ',')} mm²` : '';
  const conductors = t.kind === 'conducteur' ? '' : ` (${kind_count('conducteur', conductor_count(t))})`;
  return `${t.symbol ? `${t.symbol} · ` : ''}${kind_count(t.kind, t.count)}${conductors}${section}`;
}

/**
 * "Ligne de <from> à <to>" of the list's header: the project's cable settings, else the project's own line,
 * else nothing to say.
 */
export function line_text(from: string | undefined, to: string | undefined, projectLine: string | undefined): string {
  if (from?.trim() || to?.trim()) return `Ligne de ${from?.trim() || '…'} à ${to?.trim() || '…'}`;
  const ends = line_ends(projectLine);
  if (ends) return `Ligne de ${ends[0]} à ${ends[1]}`;
  const line = projectLine?.trim() ?? '';
  return line ? `Ligne ${line}` : '';
}
export const CHECK_LABELS: Record<string, string> = {
  pose: 'Pose', mise_en_service: 'Mise en service', verification: 'Vérification', intervention: 'Intervention',
};
export const EVENT_LABELS: Record<string, string> = {
  pose: 'Pose', raccordement: 'Raccordement', reparation: 'Réparation', modification: 'Modification', depose: 'Dépose', autre: 'Autre',
};

export type CableStatus = 'complete' | 'reserves' | 'missing';

export function cable_status(item: Pick<CableItem, 'missing' | 'warnings'>): CableStatus {
  if ((item.missing ?? []).length > 0) return 'missing';
  if ((item.warnings ?? []).length > 0) return 'reserves';
  return 'complete';
}

export const STATUS_TEXT: Record<CableStatus, string> = { missing: 'À compléter', reserves: 'Réserves', complete: 'Conforme' };
export const STATUS_FILTERS: [string, string][] = [
  ['all', 'Tous'], ['complete', 'Conformes'], ['reserves', 'Avec réserves'], ['missing', 'À compléter'],
];

/** Units of the insulation matrix: pairs, two pairs per quad, or conductors. */
export function matrix_units(type: Pick<CableType, 'kind' | 'count'> | null | undefined): number {
  if (!type) return 0;
  const n = Math.max(0, Math.floor(Number(type.count) || 0));
  return type.kind === 'quarte' ? 2 * n : n;
}

/** Conductors of the type, for its hint. */
export function conductor_count(type: Pick<CableType, 'kind' | 'count'>): number {
  const n = Math.max(0, Math.floor(Number(type.count) || 0));
  return type.kind === 'paire' ? 2 * n : type.kind === 'quarte' ? 4 * n : n;
}

/** Cell keys: every couple "i-j" (2 ≤ i ≤ N, j < i) row by row, then every unit to earth "T-n". */
export function matrix_keys(units: number): { pairs: string[]; earth: string[] } {
  const pairs: string[] = [];
  for (let i = 2; i <= units; i++) for (let j = 1; j < i; j++) pairs.push(`${i}-${j}`);
  const earth: string[] = [];
  for (let n = 1; n <= units; n++) earth.push(`T-${n}`);
  return { pairs, earth };
}

export function cell_label(key: string): string {
  const t = /^T-(\d+)$/.exec(key);
  if (t) return `${t[1]}/terre`;
  const p = /^(\d+)-(\d+)$/.exec(key);
  return p ? `${p[1]}/${p[2]}` : key;
}

/** A reading: a number with a comma or a point, optionally after ">" (over range); null when unreadable. */
export function read_value(text: string): { value: number; over: boolean } | null {
  const t = (text ?? '').replace(/\s+/g, '');
  const m = /^(>?)(\d+(?:[.,]\d+)?|[.,]\d+)$/.exec(t);
  if (!m) return null;
  return { value: Number(m[2].replace(',', '.')), over: m[1] === '>' };
}

/** Minimum admissible insulation in MΩ: 100 (new) or 10 (in service) per km of cable, rounded up to 0.1. */
export function minimum_insulation(state: string, lengthM: number | null | undefined): number | null {
  if (!lengthM || !(lengthM > 0)) return null;
  const base = state === 'en_service' ? 10 : 100;
  return Math.ceil((base / (lengthM / 1000)) * 10 - 1e-9) / 10;
}

export function flagged(text: string, minimum: number | null): boolean {
  if (minimum === null) return false;
  const r = read_value(text);
  return !!r && !r.over && r.value < minimum;
}

/** The check's wire and earth insulation: the smallest unit-to-unit and unit-to-earth values. */
export function check_minima(matrix: Record<string, string>): { wires: number | null; earth: number | null } {
  let wires: number | null = null;
  let earth: number | null = null;
  for (const [k, v] of Object.entries(matrix)) {
    const r = read_value(v);
    if (!r) continue;
    if (k.startsWith('T-')) earth = earth === null ? r.value : Math.min(earth, r.value);
    else wires = wires === null ? r.value : Math.min(wires, r.value);
  }
  return { wires, earth };
}

/** Fills the cells from `start` onward with a pasted block (tabs and line breaks separate the values). */
export function paste_block(keys: string[], start: string, text: string, matrix: Record<string, string>): Record<string, string> {
  const values = text.split(/\r\n|\r|\n|\t/).map((v) => v.trim()).filter((v, i, a) => v !== '' || i < a.length - 1);
  const at = keys.indexOf(start);
  if (at < 0) return matrix;
  const out = { ...matrix };
  values.forEach((v, k) => {
    if (at + k < keys.length) out[keys[at + k]] = v;
  });
  return out;
}

/** A PK typed as "12+345", "12+34" (metres padded), "12,345" or "12.5" (decimal km), read in km. */
export function parse_pk(text: string): number | null {
  const t = (text ?? '').trim().replace(/\s+/g, '');
  if (!t) return null;
  const plus = /^(\d+)\+(\d{1,3})$/.exec(t);
  if (plus) return Number(plus[1]) + Number(plus[2].padStart(3, '0')) / 1000;
  const dec = /^(\d+)(?:[.,](\d+))?$/.exec(t);
  if (dec) return Number(`${dec[1]}.${dec[2] ?? '0'}`);
  return null;
}

export function format_pk(km: number | null | undefined): string {
  if (km === null || km === undefined || !Number.isFinite(km)) return '';
  const metres = Math.round(km * 1000);
  return `${Math.floor(metres / 1000)}+${String(metres % 1000).padStart(3, '0')}`;
}

/** A number typed in a form: trimmed, first "," as ".", blanks removed; null when not finite. */
export function form_number(text: string): number | null {
  const t = (text ?? '').trim().replace(',', '.').replace(/\s+/g, '');
  if (t === '') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** Segments of the diagram between 120 and 880: by length when all are known, else equal shares. */
export function diagram_segments(lengths: (number | null)[]): { x1: number; x2: number }[] {
  const n = lengths.length;
  if (n === 0) return [];
  const known = lengths.every((l) => l !== null && l > 0);
  const total = known ? lengths.reduce<number>((a, l) => a + (l ?? 0), 0) : n;
  let x = 120;
  return lengths.map((l) => {
    const w = (760 * (known ? (l as number) : 1)) / total;
    const seg = { x1: x, x2: x + w };
    x += w;
    return seg;
  });
}

const FORBIDDEN = /[\\/:*?"<>|]/g;

/** "Dossier de vie - <cable>.pdf" with the three documents, else the chosen names joined by " + ". */
export function pdf_file_name(cable: string, documents: string[]): string {
  const all = ['Page de garde', 'Fiche d’isolement', 'Fiche de vie'];
  const base = all.every((d) => documents.includes(d)) ? `Dossier de vie - ${cable}` : `${documents.join(' + ')} - ${cable}`;
  return base.replace(/’/g, "'").replace(FORBIDDEN, '_') + '.pdf';
}

/** Names compared without accents, blanks collapsed, upper case. */
export function name_key(name: string): string {
  return name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/\s+/g, ' ').trim().toUpperCase();
}

/**
 * The signature image of an agent named on a check. The books record name–visa pairs; the agent's name is
 * matched with them, then the visa's image. Two different visas (or images) for one name mean two people
 * who share it: no signature rather than somebody else's.
 */
export function agent_signature(agent: string, books: CahierVt[]): string | null {
  const key = name_key(agent);
  if (!key) return null;
  const images = new Set<string>();
  const visas = new Set<string>();
  for (const b of books) {
    const pairs: { name: string; visa: string }[] = [];
    const h = b.header;
    for (const s of [h?.preparation, h?.responsible, h?.moe]) if (s?.name && s.visa) pairs.push(s);
    for (const f of b.fiches ?? []) for (const r of Object.values(f.records ?? {})) if (r.visa) {
      pairs.push({ name: r.signedName || r.name, visa: r.visa });
      if (r.name) pairs.push({ name: r.name, visa: r.visa });
    }
    for (const r of b.reserves ?? []) if (r.lift?.visa) pairs.push({ name: r.lift.signedName || r.lift.name, visa: r.lift.visa });
    for (const p of pairs) {
      if (name_key(p.name) !== key) continue;
      visas.add(p.visa);
      const image = b.signatures?.[p.visa];
      if (image) images.add(image);
    }
  }
  if (visas.size !== 1 || images.size !== 1) return null;
  return [...images][0];
}

/** A new check copies the project's settings; a new cable takes its poste, centre and settings. */
export function new_check(settings: Record<string, unknown>, kind = 'pose'): CableCheck {
  const s = (k: string) => String(settings[k] ?? '');
  return {
    id: crypto.randomUUID(), kind, date: new Date().toISOString().slice(0, 10), temperature: s('temperature'), humidity: s('humidity'),
    continuity: s('continuity'), witnessPair: s('witnessPair'), insulationWiresMohm: null, insulationEarthMohm: null,
    agent: s('agent'), entity: s('entity'), observations: '', matrix: {},
  };
}

/** The interventions' limits in the editor: the description, and the agent and the entity. */
export const EVENT_DESCRIPTION_MAX = 4000;
export const EVENT_PARTY_MAX = 120;
export const NO_EVENTS = 'Aucune intervention : pose, raccordement, réparation, modification ou dépose, avec la date et l’agent.';

/**
 * A new intervention at the end of the sheet's list: the laying when the sheet has none yet, a repair after
 * that; no date nor description yet; the agent and the entity of the project's cable settings.
 */
export function new_event(events: CableEvent[], settings: Record<string, unknown> | null | undefined): CableEvent {
  const s = (k: string) => String(settings?.[k] ?? '');
  return { id: crypto.randomUUID(), kind: events.length === 0 ? 'pose' : 'reparation', date: '', description: '', agent: s('agent'), entity: s('entity') };
}

/** The interventions as the journal shows them: latest date first, undated ones last, list order on a tie. */
export function events_newest_first(events: CableEvent[]): CableEvent[] {
  return events
    .map((e, i) => ({ e, i }))
    .sort((a, b) => {
      if (!a.e.date !== !b.e.date) return a.e.date ? -1 : 1;
      if (a.e.date !== b.e.date) return a.e.date < b.e.date ? 1 : -1;
      return a.i - b.i;
    })
    .map((x) => x.e);
}

/** A day as the printed sheet writes it (31/12/2026); empty for a text not of the form YYYY-MM-DD. */
export function printed_day(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : '';
}

/** One row of the printed life sheet's list of checks and interventions. */
export interface LifeRow {
  date: string;
  label: string;
  wires: string;
  earth: string;
  agent: string;
  entity: string;
  /** The agent's signature image (a data URL), when the project's VT books hold one for that name. */
  signature: string | null;
}

const joined = (parts: string[]) => parts.map((p) => (p ?? '').trim()).filter((p) => p !== '').join(' - ');

/**
 * The printed life sheet's one list: technical checks and interventions by date text, ascending (undated rows
 * first; on one date the checks before the interventions, each in list order).
 */
export function life_rows(cable: Pick<Cable, 'checks' | 'events'>, signatureOf?: (agent: string) => string | null): LifeRow[] {
  const sign = (agent: string) => (agent.trim() ? signatureOf?.(agent) ?? null : null);
  const entries = [
    ...cable.checks.map((k, i) => ({ date: k.date, group: 0, i, row: {
      date: printed_day(k.date), label: joined([CHECK_LABELS[k.kind] ?? k.kind, k.observations]),
      wires: k.insulationWiresMohm === null ? '' : String(k.insulationWiresMohm), earth: k.insulationEarthMohm === null ? '' : String(k.insulationEarthMohm),
      agent: k.agent, entity: k.entity, signature: sign(k.agent),
    } })),
    ...cable.events.map((e, i) => ({ date: e.date, group: 1, i, row: {
      date: printed_day(e.date), label: joined([EVENT_LABELS[e.kind] ?? e.kind, e.description]), wires: '', earth: '',
      agent: e.agent, entity: e.entity, signature: sign(e.agent),
    } })),
  ];
  entries.sort((a, b) => (a.date !== b.date ? (a.date < b.date ? -1 : 1) : a.group !== b.group ? a.group - b.group : a.i - b.i));
  return entries.map((x) => x.row);
}

/** The rows of a printed page of the life sheet. */
export const LIFE_ROWS_PER_PAGE = 17;

export function new_cable(poste: { id: string; name: string }, centre: { id: string; name: string } | null, settings: Record<string, unknown>): Cable {
  const s = (k: string) => String(settings[k] ?? '');
  return {
    posteId: poste.id, poste: poste.name, centreId: centre?.id ?? '', centre: centre?.name ?? '', name: '', sheetNumber: '',
    cableType: null, lengthM: null, track: '', pkKm: null, state: 'neuf', laidOn: '', schema: s('schema'),
    origin: { centre: centre?.name || poste.name, connection: s('originConnection') },
    destination: { centre: '', connection: s('destinationConnection') },
    segments: [], junctions: [], checks: [], events: [], observations: '', createdBy: '', createdAt: '', updatedBy: '', updatedAt: '',
  };
}

/** The diagram's drawing, in units of a line 1,000 wide: the two ends, the sections and the boxes between them. */
export interface CableDiagram {
  origin: { x: number; centre: string; connection: string; pk: string };
  destination: { x: number; centre: string; connection: string; length: string };
  segments: { id: string; x1: number; x2: number; label: string }[];
  junctions: { x: number; label: string; pk: string; index: number; missing: boolean }[];
}

export const CONNECTIONS = ['STI', 'ES', 'ER', 'RLE'];

function metres(value: number | null | undefined): string {
  return value === null || value === undefined || !Number.isFinite(value) ? '? m' : `${String(value).replace('.', ',')} m`;
}

/**
 * The cable drawn from its origin (64) to its destination (936): the k-th box joins sections k and k+1, so a
 * box that the sheet does not hold yet shows as "BJ ?" where it belongs.
 */
export function cable_diagram(cable: Pick<Cable, 'origin' | 'destination' | 'pkKm' | 'lengthM' | 'segments' | 'junctions'>): CableDiagram {
  const segments = cable.segments ?? [];
  const junctions = cable.junctions ?? [];
  const spans = diagram_segments(segments.map((s) => s.lengthM));
  const between = spans.slice(0, -1).map((span, k) => {
    const j = junctions[k];
    return { x: span.x2, label: j ? `BJ ${k + 1}` : 'BJ ?', pk: j ? format_pk(j.pkKm) : '', index: k, missing: !j };
  });
  return {
    origin: { x: 64, centre: cable.origin?.centre ?? '', connection: cable.origin?.connection || 'raccordement ?', pk: format_pk(cable.pkKm) },
    destination: { x: 936, centre: cable.destination?.centre ?? '', connection: cable.destination?.connection || 'raccordement ?', length: metres(cable.lengthM) },
    segments: segments.map((s, k) => ({ id: s.id, x1: spans[k].x1, x2: spans[k].x2, label: `T${k + 1} · ${metres(s.lengthM)}` })),
    junctions: between,
  };
}

export function new_segment(connection = ''): Segment {
  return { id: crypto.randomUUID(), lot: '', manufacturer: '', lengthM: null, connection, added: false };
}

export function new_junction(): Junction {
  return { id: crypto.randomUUID(), pkKm: null, manufacturer: '', lot: '', fitter: '', entity: '', date: '', added: false };
}

/** A row of a list moved one place up (-1) or down (+1); the list is unchanged when the row is at that end. */
export function move_row<T extends { id: string }>(rows: T[], id: string, delta: -1 | 1): T[] {
  const at = rows.findIndex((r) => r.id === id);
  const to = at + delta;
  if (at < 0 || to < 0 || to >= rows.length) return rows;
  const out = [...rows];
  [out[at], out[to]] = [out[to], out[at]];
  return out;
}

export function replace_row<T extends { id: string }>(rows: T[], id: string, patch: Partial<T>): T[] {
  return rows.map((r) => (r.id === id ? { ...r, ...patch } : r));
}

/**
 * The boxes the diagram still lacks, added after the last one: n sections ask for n − 1 boxes. Boxes already
 * typed are kept, in their order, even when there are more of them (the review says so).
 */
export function missing_junctions(cable: Pick<Cable, 'segments' | 'junctions'>): Junction[] {
  const wanted = Math.max(0, (cable.segments?.length ?? 0) - 1);
  const have = cable.junctions?.length ?? 0;
  return [...(cable.junctions ?? []), ...Array.from({ length: Math.max(0, wanted - have) }, () => new_junction())];
}

/** One saved revision of the sheet as the history lists it, newest first. */
export interface HistoryEntry {
  revision: number;
  savedAt: string;
  savedBy: string;
  changes: string[];
}

/** The history reply read defensively: entries without a revision number are left out. */
export function history_entries(reply: unknown): HistoryEntry[] {
  if (!Array.isArray(reply)) return [];
  const out: HistoryEntry[] = [];
  for (const e of reply) {
    if (!e || typeof e !== 'object') continue;
    const o = e as Record<string, unknown>;
    if (typeof o.revision !== 'number') continue;
    out.push({
      revision: o.revision, savedAt: typeof o.savedAt === 'string' ? o.savedAt : '', savedBy: typeof o.savedBy === 'string' ? o.savedBy : '',
      changes: Array.isArray(o.changes) ? o.changes.filter((c): c is string => typeof c === 'string') : [],
    });
  }
  return out.sort((a, b) => b.revision - a.revision);
}

/** "Révision N · dd/mm/yyyy à HH:MM · <who>", the date in the workstation's own time. */
export function history_title(e: HistoryEntry): string {
  const d = new Date(e.savedAt);
  const p = (n: number) => String(n).padStart(2, '0');
  const when = Number.isNaN(d.getTime()) ? e.savedAt : `${p(d.getDate())}/${p(d.getMonth() + 1)}/${d.getFullYear()} à ${p(d.getHours())}:${p(d.getMinutes())}`;
  return [`Révision ${e.revision}`, when, e.savedBy].filter((x) => x).join(' · ');
}

/** A poste of the project as the cable list groups by it: its base and centres. */
export interface CablePoste {
  id: string;
  name: string;
  baseId: string | null;
  centres: { id: string; name: string }[];
}

export interface CableGroup {
  /** Fold key, kept per project. */
  key: string;
  label: string;
  items: CableItem[];
}

export const NO_POSTE_BASE = 'Câbles sans poste';
export const NO_POSTE = 'Sans poste';
export const NO_BASE = 'Sans base';

/**
 * The cables by base (the project's bases in their order, then "Sans base"), then by poste (in the postes' order)
 * and centre (the poste itself first, then its centres in their order); a cable whose poste the project no
 * longer has goes under "Câbles sans poste" / "Sans poste". Empty groups are left out.
 */
export function cable_groups(
  items: CableItem[],
  postes: CablePoste[],
  bases: { id: string; name: string }[],
): { base: string; groups: CableGroup[] }[] {
  const sections: { base: string; groups: CableGroup[] }[] = [];
  const section = (base: string) => {
    let s = sections.find((x) => x.base === base);
    if (!s) sections.push((s = { base, groups: [] }));
    return s;
  };
  const add = (base: string, label: string, item: CableItem) => {
    const s = section(base);
    const key = `${base} / ${label}`;
    let g = s.groups.find((x) => x.key === key);
    if (!g) s.groups.push((g = { key, label, items: [] }));
    g.items.push(item);
  };
  const baseName = (p: CablePoste) => bases.find((b) => b.id === p.baseId)?.name ?? NO_BASE;
  const order = [...bases.map((b) => b.name), NO_BASE, NO_POSTE_BASE];
  for (const b of order) section(b);
  for (const p of postes) {
    const mine = items.filter((i) => i.cable.posteId === p.id);
    const centres = [{ id: '', name: '' }, ...p.centres];
    for (const c of centres) {
      for (const i of mine.filter((x) => (x.cable.centreId || '') === c.id)) add(baseName(p), c.id ? `${p.name} · ${c.name}` : p.name, i);
    }
    // A centre removed from the poste since keeps its sheets under the name they carry.
    for (const i of mine.filter((x) => x.cable.centreId && !p.centres.some((c) => c.id === x.cable.centreId))) {
      add(baseName(p), `${p.name} · ${i.cable.centre || '?'}`, i);
    }
  }
  for (const i of items.filter((x) => !postes.some((p) => p.id === x.cable.posteId))) {
    add(NO_POSTE_BASE, `${NO_POSTE}${i.cable.centre ? ` · ${i.cable.centre}` : ''}`, i);
  }
  return sections.filter((s) => s.groups.length > 0);
}
