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
  for (let i = 2; i <= units; i++) for (let j = 1; j < i; j++) pairs.push(`${i}-${j}`); // i = 1 would add no couple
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

/**
 * A reading: trimmed, its first comma read as a point and its blanks dropped, an optional ">" (over range)
 * then digits with an optional decimal part; null when unreadable.
 */
export function read_value(text: string): { value: number; over: boolean } | null {
  const t = (text ?? '').trim().replace(',', '.').replace(/\s+/g, '');
  const m = /^(>?)(\d+(?:\.\d+)?)$/.exec(t);
  if (!m) return null;
  return { value: Number(m[2]), over: m[1] === '>' };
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

/**
 * A check after its matrix changed: while the matrix holds a measurement the two insulation values are its
 * lowest readings; an emptied matrix goes and leaves the values as they were, to be typed by hand.
 */
/** Said under "Posé le" once it is left holding a text that is no day. */
export const LAID_ON_FORM = 'Date de pose au format JJ/MM/AAAA (ex. : 30/12/2026).';

/** Said under the two insulations of a check whose matrix holds values: they are the matrix's, not typed. */
export const MATRIX_MINIMA_HINT =
  'Isolements tirés de la matrice : le plus petit entre conducteurs et le plus petit vers la terre (vide sans case « /terre » saisie). Videz la matrice pour les saisir.';

export function with_matrix(check: CableCheck, matrix: Record<string, string>): CableCheck {
  if (Object.keys(matrix).length === 0) {
    const { matrix: _gone, ...rest } = check;
    return rest as CableCheck;
  }
  const m = check_minima(matrix);
  return { ...check, matrix, insulationWiresMohm: m.wires, insulationEarthMohm: m.earth };
}

/** A cell typed: its trimmed text, or no entry when nothing is left. */
export function set_cell(matrix: Record<string, string>, key: string, text: string): Record<string, string> {
  const out = { ...matrix };
  const t = (text ?? '').trim();
  if (t === '') delete out[key];
  else out[key] = t;
  return out;
}

/** The fill action's value: the admissible insulation with a decimal comma; empty without a positive length. */
export function fill_value(state: string, lengthM: number | null | undefined): string {
  const min = minimum_insulation(state, lengthM);
  return min === null ? '' : min.toFixed(1).replace('.', ',');
}

/** Every cell without a measurement takes `value`, only when it is a readable one. */
export function fill_cells(keys: string[], matrix: Record<string, string>, value: string): Record<string, string> {
  const t = (value ?? '').trim();
  if (!read_value(t)) return matrix;
  const out = { ...matrix };
  for (const k of keys) if (out[k] === undefined) out[k] = t;
  return out;
}

/** Row and column of a cell in the editor's lower triangle: rows 2 to n, then the earth row after them. */
function cell_place(key: string, units: number): [number, number] | null {
  const t = /^T-(\d+)$/.exec(key);
  if (t) return [units + 1, Number(t[1])];
  const p = /^(\d+)-(\d+)$/.exec(key);
  return p ? [Number(p[1]), Number(p[2])] : null;
}

function cell_at(row: number, column: number, units: number): string | null {
  if (column < 1) return null;
  if (row === units + 1) return column <= units ? `T-${column}` : null;
  return row >= 2 && row <= units && column < row ? `${row}-${column}` : null;
}

/**
 * A pasted block (values split by tabs, lines by line breaks) laid from the focused cell rightwards and
 * downwards, as a spreadsheet pastes it: empty items leave their cell as it was, and values that fall
 * outside the triangle are dropped.
 */
export function paste_block(units: number, start: string, text: string, matrix: Record<string, string>): Record<string, string> {
  const from = cell_place(start, units);
  if (!from || !cell_at(from[0], from[1], units)) return matrix;
  const out = { ...matrix };
  (text ?? '').split(/\r\n|\r|\n/).forEach((line, r) => {
    line.split('\t').forEach((item, c) => {
      const v = item.trim();
      const key = cell_at(from[0] + r, from[1] + c, units);
      if (v !== '' && key) out[key] = v;
    });
  });
  return out;
}

/**
 * The checks as the editor shows them, the review's latest check first: by date text, greatest first (undated
 * ones last), and on equal dates the one later in the list first.
 */
export function checks_newest_first(checks: CableCheck[]): CableCheck[] {
  return checks
    .map((c, i) => ({ c, i }))
    .sort((a, b) => (a.c.date !== b.c.date ? (a.c.date < b.c.date ? 1 : -1) : b.i - a.i))
    .map((x) => x.c);
}

/** A PK typed as "12+345", "12+34" (metres padded), "12,345" or "12.5" (decimal km), read in km. */
export function parse_pk(text: string): number | null {
  const t = (text ?? '').trim().replace(/\s+/g, '');
  if (!t) return null;
  const plus = /^(\d+)\+(\d{1,3})$/.exec(t);
  if (plus) return Number(plus[1]) + Number(plus[2].padStart(3, '0')) / 1000; // the padding's width changes no number
  const dec = /^(\d+)(?:[.,](\d+))?$/.exec(t);
  if (dec) return Number(`${dec[1]}.${dec[2] ?? '0'}`);
  return null;
}

export function format_pk(km: number | null | undefined): string {
  if (km === null || km === undefined || !Number.isFinite(km)) return ''; // the last test alone refuses null too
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
  const total = known ? lengths.reduce<number>((a, l) => a + (l ?? 0), 0) : n; // known: no null to default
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

/**
 * A new check at the end of the sheet's list: the laying check first, a verification after that; undated,
 * without measurements, the conditions, witness pair, agent and entity of the project's cable settings.
 */
export function new_check(settings: Record<string, unknown> | null | undefined, checks: CableCheck[] = []): CableCheck {
  const s = (k: string) => String(settings?.[k] ?? '');
  return {
    id: crypto.randomUUID(), kind: checks.length === 0 ? 'pose' : 'verification', date: '', temperature: s('temperature'), humidity: s('humidity'),
    continuity: s('continuity'), witnessPair: s('witnessPair'), insulationWiresMohm: null, insulationEarthMohm: null,
    agent: s('agent'), entity: s('entity'), observations: '',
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
      // Only the sign of an answer counts, and the sort reads only whether it is negative; the dates differ here.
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
    ...cable.events.map((e, i) => ({ date: e.date, group: 1, i, row: { // any group after the checks' 0
      date: printed_day(e.date), label: joined([EVENT_LABELS[e.kind] ?? e.kind, e.description]), wires: '', earth: '',
      agent: e.agent, entity: e.entity, signature: sign(e.agent),
    } })),
  ];
  entries.sort((a, b) => (a.date !== b.date ? (a.date < b.date ? -1 : 1) : a.group !== b.group ? a.group - b.group : a.i - b.i)); // the dates differ where they are compared; only a negative answer moves an entry
  return entries.map((x) => x.row);
}

/** The rows of a printed page of the life sheet. */
export const LIFE_ROWS_PER_PAGE = 17;

/** Rows a printed life sheet gives, per page, to the entries of the initial laying and to those added since. */
export const ROUTE_INITIAL_ROWS = 10;
export const ROUTE_ADDED_ROWS = 6;

/** An entry of the route with its number in the sheet's list, counted from 1. */
export interface Numbered<T> { n: number; row: T }

/** One printed page of the route: each list in its two blocks. */
export interface RoutePage {
  segments: { initial: Numbered<Segment>[]; added: Numbered<Segment>[] };
  junctions: { initial: Numbered<Junction>[]; added: Numbered<Junction>[] };
}

/**
 * The route as the life sheet prints it: sections and boxes of the initial laying and those added after it in
 * two blocks of their own, 10 and 6 rows a page; what a page cannot hold goes on to the next one. A sheet
 * without sections or boxes still prints one page.
 */
export function route_pages(cable: Pick<Cable, 'segments' | 'junctions'>): RoutePage[] {
  const split = <T extends { added: boolean }>(rows: T[]) => {
    const numbered = rows.map((row, i) => ({ n: i + 1, row }));
    return { initial: numbered.filter((x) => !x.row.added), added: numbered.filter((x) => x.row.added) };
  };
  const segments = split(cable.segments ?? []);
  const junctions = split(cable.junctions ?? []);
  const pages = Math.max(1, ...[segments, junctions].flatMap((b) => [
    Math.ceil(b.initial.length / ROUTE_INITIAL_ROWS), Math.ceil(b.added.length / ROUTE_ADDED_ROWS),
  ]));
  const slice = <T>(b: { initial: Numbered<T>[]; added: Numbered<T>[] }, p: number) => ({
    initial: b.initial.slice(p * ROUTE_INITIAL_ROWS, (p + 1) * ROUTE_INITIAL_ROWS),
    added: b.added.slice(p * ROUTE_ADDED_ROWS, (p + 1) * ROUTE_ADDED_ROWS),
  });
  return Array.from({ length: pages }, (_, p) => ({ segments: slice(segments, p), junctions: slice(junctions, p) }));
}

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

/** A length as it is written: "245,5 m", "? m" when unknown. */
export function metres(value: number | null | undefined): string {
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

/** A new box: no PK yet, the entity of the project's cable settings. */
export function new_junction(settings?: Record<string, unknown> | null): Junction {
  return { id: crypto.randomUUID(), pkKm: null, manufacturer: '', lot: '', fitter: '', entity: String(settings?.entity ?? ''), date: '', added: false };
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
 * The boxes the diagram still lacks, added after the last one: n sections ask for n − 1 boxes. Box k of a new
 * one stands at the sheet's PK plus the lengths of sections 1 to k, to the metre, or has no PK once one of
 * them is unknown. Boxes already typed are kept, in their order, even when there are more of them (the review
 * says so).
 */
export function missing_junctions(cable: Pick<Cable, 'segments' | 'junctions'> & { pkKm?: number | null }): Junction[] {
  const segments = cable.segments ?? [];
  const have = cable.junctions ?? [];
  const out = [...have];
  let pk: number | null = cable.pkKm ?? null;
  for (let k = 1; k < segments.length; k++) {
    const length = segments[k - 1].lengthM;
    pk = pk !== null && Number.isFinite(pk) && length !== null && length !== undefined && Number.isFinite(length) ? pk + length / 1000 : null;
    if (k <= have.length) continue;
    out.push({ ...new_junction(), pkKm: pk === null ? null : Math.round(pk * 1000 + 1e-6) / 1000 });
  }
  return out;
}

/** One saved revision of the sheet as the history lists it, newest first. */
export interface HistoryEntry {
  revision: number;
  savedAt: string;
  savedBy: string;
  changes: string[];
  /** The refusal of a revision whose stored sheet does not read (its changes then not known); null otherwise. */
  refusal: string | null;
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
      refusal: typeof o.refusal === 'string' && o.refusal ? o.refusal : null,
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
