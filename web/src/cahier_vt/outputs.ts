// The book's printed forms: a PDF (A4, a subset of the Unicode font the page ships embedded, so that every
// character the technicians write — "≥ 100 MΩ", "Č", "Œ" — prints as written) and a workbook (Office Open
// XML in a stored ZIP), both built in the page from the book's lines.
import { PDFDocument, rgb, type PDFFont, type PDFPage } from 'pdf-lib';
import {
  RESULT_LEGEND, STATE_LABELS, cited_reserve, display_number, fiche_progress, is_group_fiche, is_survey_fiche, kind_of,
  operations_of, progress_text, words, type CahierVt, type Fiche, type Signatory,
} from './model';
import { GENERIC_MISSING, generic_of, reference_number, reserve_label, rows_of } from './groups';
import { BIS_MAX, survey_family } from './creation';
import { MATERIAL_COLUMNS, MATERIAL_KINDS, lines_of, type MaterialLine } from './survey';
import { layout_of, pieces, prefix, tab_labels } from './layout';
import { col_letters } from '../ui/format';
import { same_target, type ActRecord, type Collaboration } from './collaboration';
import { name_product } from '../pdf/product';
import { draw_text, embed_font, page_fonts, printable_text, text_width, type FontSource } from '../pdf/script_fonts';

/** One box of the cover's "Pour signature" block: who signs, and room for the hand-written signature. */
export interface SignBox {
  title: string;
  name: string;
  function: string;
  date: string;
  visa: string;
}

/** A row of a table: its cells, or a section title over the whole width. */
export interface TableRow {
  cells: string[];
  title?: boolean;
  bold?: boolean;
}

/** A table: its header, the relative widths of its columns and its rows; its header repeats on each page. */
export interface Table {
  head: string[];
  widths: number[];
  rows: TableRow[];
  /** The text size in points (7.5 by default). */
  size?: number;
}

export interface Line {
  text: string;
  bold?: boolean;
  size?: number;
  /** Indentation in steps of 12 points. */
  indent?: number;
  /** A row of boxes to sign in, drawn side by side. */
  sign?: SignBox[];
  /** The line begins a new page of the PDF. */
  newPage?: boolean;
  /** A table drawn in place of the text. */
  table?: Table;
}

// ---- Lines of the book ----

/** "Cahier VT Poste 77" for a book titled "Poste 77", and the title alone when it already names the kind. */
export function book_title(book: CahierVt): string {
  const label = words(book).book;
  const title = book.header.title.trim();
  return title.toLowerCase().startsWith(label.toLowerCase()) ? title : `${label} ${title}`.trim();
}

function text_of(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** A date as the screens show it (19/12/2026); any other text as it is. */
export function day_text(value: unknown): string {
  const t = text_of(value);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : t;
}

// ---- Fiches, each kind in its own layout ----

/** A code as printed: a provisional reserve reads "R ?", "R ?2"… */
function code_text(value: string | undefined): string {
  const v = (value ?? '').trim();
  const n = cited_reserve(v);
  return n !== null ? reserve_label(n) : v;
}

/** At most this many installation columns a table; more go to the next page. */
export const GROUP_COLUMNS_A_PAGE = 10;
/** At most this many operation columns a table of a fiche bis. */
export const BIS_COLUMNS_A_TABLE = 12;

function chunks<T>(list: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out.length ? out : [[]];
}

/** A unit fiche: "N°", "Vérifications", "Enregistrement", "Nom", "Date", "Visa", the sections as title rows. */
function unit_table(f: Fiche): Table {
  const rows: TableRow[] = [];
  let n = 0;
  for (const s of f.sections ?? []) {
    if (s.operations.length === 0) continue;
    rows.push({ cells: [s.title], title: true });
    for (const op of s.operations) {
      n++;
      const r = f.records?.[op.id];
      const code = op.applicable ? code_text(r?.value) : 'NA';
      const label = [
        op.label,
        op.tolerance?.trim() && `Tolérance : ${op.tolerance.trim()}`,
        (op.value || r?.measure) && `Valeur : ${r?.measure?.trim() || '—'}`,
      ].filter(Boolean).join('\n');
      const blank = code === 'NA' ? '/' : '';
      rows.push({ cells: [String(n), label, code, blank || (r?.name ?? ''), blank || day_text(r?.date), blank || (r?.visa ?? '')] });
    }
  }
  return { head: ['N°', 'Vérifications', 'Enregistrement', 'Nom', 'Date', 'Visa'], widths: [4, 44, 11, 14, 10, 8], rows };
}

/**
 * A group fiche of the five-piece layout: the generic fiche's operations in rows, the installations in columns
 * (ten a page), then the rows "Date", "Nom" and "Visa" of each installation.
 */
function group_lines(book: CahierVt, f: Fiche): Line[] {
  const g = generic_of(book, f);
  if (!g) return [{ text: GENERIC_MISSING }];
  const out: Line[] = [{ text: `Opérations suivant la fiche générique ${g.identification} — ${g.templateTitle}` }];
  const rows = rows_of(f);
  if (rows.length === 0) out.push({ text: 'Aucune installation sur cette fiche.' });
  const parts = chunks(rows, GROUP_COLUMNS_A_PAGE);
  parts.forEach((part, k) => {
    if (parts.length > 1) {
      if (k > 0) out.push({ text: '', newPage: true });
      const first = k * GROUP_COLUMNS_A_PAGE + 1;
      out.push({ text: `Installations ${first} à ${first + part.length - 1} sur ${rows.length}`, bold: true });
    }
    const body: TableRow[] = [];
    let n = 0;
    for (const s of g.sections ?? []) {
      if (s.operations.length === 0) continue;
      body.push({ cells: [s.title], title: true });
      for (const op of s.operations) {
        n++;
        const label = op.applicable ? op.label : `${op.label} (rayée : NA)`;
        body.push({ cells: [String(n), label, ...part.map((r) => code_text(r.cells[op.id]) || (op.applicable ? '' : 'NA'))] });
      }
    }
    body.push({ cells: ['', 'Date', ...part.map((r) => day_text(r.date))], bold: true });
    body.push({ cells: ['', 'Nom', ...part.map((r) => r.name ?? '')], bold: true });
    body.push({ cells: ['', 'Visa', ...part.map((r) => r.visa ?? '')], bold: true });
    // Ten columns wide enough for a whole date (01/03/2026) on A4 portrait.
    out.push({ text: '', table: { head: ['N°', 'Opérations', ...part.map((r) => r.label)], widths: [3, 18, ...part.map(() => 6)], rows: body, size: 6.5 } });
  });
  return out;
}

/**
 * A fiche bis of the market model: one line per equipment, the operations in numbered columns (their labels
 * listed after), then "Date", "Nom" and "Visa".
 */
function bis_lines(book: CahierVt, f: Fiche): Line[] {
  const g = generic_of(book, f);
  if (!g) return [{ text: GENERIC_MISSING }];
  const rows = rows_of(f);
  const ops = operations_of(g);
  const code = `${prefix(kind_of(book))}${g.template}bis`;
  const out: Line[] = [{ text: `Fiche ${code} (fiche de référence : ${reference_number(book.fiches, f, g.template)}) · ${g.templateTitle} · ${rows.length}/${BIS_MAX} équipements` }];
  if (rows.length === 0) out.push({ text: 'Aucun équipement sur cette fiche.' });
  const numbered = ops.map((op, i) => ({ op, n: i + 1 }));
  const parts = chunks(numbered, BIS_COLUMNS_A_TABLE);
  parts.forEach((part, k) => {
    const last = k === parts.length - 1;
    if (parts.length > 1 && part.length > 0) out.push({ text: `Opérations ${part[0].n} à ${part[part.length - 1].n} sur ${ops.length}`, bold: true });
    const body: TableRow[] = rows.map((r) => ({
      cells: [
        r.label,
        ...part.map(({ op }) => code_text(r.cells[op.id]) || (op.applicable ? '' : 'NA')),
        ...(last ? [day_text(r.date), r.name ?? '', r.visa ?? ''] : []),
      ],
    }));
    out.push({
      text: '',
      table: {
        head: ['Équipement', ...part.map(({ n }) => String(n)), ...(last ? ['Date', 'Nom', 'Visa'] : [])],
        widths: [14, ...part.map(() => 4), ...(last ? [7, 9, 5] : [])],
        rows: body,
      },
    });
  });
  out.push({ text: 'Libellés des opérations', bold: true });
  for (const { op, n } of numbered) out.push({ text: `${n}. ${op.label}${op.applicable ? '' : ' (rayée : NA)'}`, indent: 1 });
  return out;
}

// Points at 6.5 pt: a whole date, a symbol of eight digits and the word "Constructeur" each hold on one line.
const SURVEY_WIDTHS: Partial<Record<keyof MaterialLine, number>> = {
  designation: 62, symbol: 34, maker: 47, seriesLetter: 28, seriesNumber: 28, manufactured: 42, functionDate: 38, function: 58,
  line: 38, pk: 36, repere: 40,
};

/** A material survey (fiche 39): its nature and family, then one line per material with its place. */
function survey_lines(f: Fiche): Line[] {
  const family = survey_family(f);
  const relays = family === 'Relais NS1';
  const lines = lines_of(f);
  const nature = MATERIAL_KINDS.find(([k]) => k === (f.materialKind || 'new'))?.[1] ?? String(f.materialKind);
  const labels = lines.filter((l) => (l.scan ?? '').trim()).length;
  const count = `${lines.length} matériel${lines.length > 1 ? 's' : ''}`;
  const scanned = relays ? ` · ${labels} étiquette${labels > 1 ? 's' : ''} relevée${labels > 1 ? 's' : ''}` : '';
  const out: Line[] = [{ text: `Nature : ${nature} · Famille : ${family} · ${count}${scanned}` }];
  if (lines.length === 0) return [...out, { text: 'Aucun matériel relevé.' }];
  const dated = new Set<keyof MaterialLine>(['manufactured', 'functionDate']);
  const value = (l: MaterialLine, k: keyof MaterialLine) => (dated.has(k) ? day_text(l[k]) : text_of(l[k]));
  out.push({
    text: '',
    table: {
      head: [...(relays ? ['Repère NS1'] : []), ...MATERIAL_COLUMNS.map(([, header]) => header)],
      widths: [...(relays ? [30] : []), ...MATERIAL_COLUMNS.map(([k]) => SURVEY_WIDTHS[k] ?? 36)],
      rows: lines.map((l) => ({ cells: [...(relays ? [text_of(l.ns1Marker)] : []), ...MATERIAL_COLUMNS.map(([k]) => value(l, k))] })),
      size: 6.5,
    },
  });
  return out;
}

function yes_no(v: unknown): string {
  return v ? 'oui' : 'non';
}

function fiche_lines(book: CahierVt, f: Fiche): Line[] {
  const out: Line[] = [{ text: `Fiche ${f.template} — ${f.templateTitle} · ${f.identification}`, bold: true, size: 12 }];
  const marche = layout_of(book) === 'marche';
  const p = fiche_progress(book, f);
  out.push({ text: progress_text(p) });
  if (marche) {
    const centre = text_of(f.centre);
    if (centre) out.push({ text: `Centre : ${centre}` });
  } else if (f.controlsCompany || f.controlsMoe) {
    out.push({ text: `Fiches de contrôles reçues (entreprise) : ${yes_no(f.controlsCompany)} · Reçues MOE (échantillonnage) : ${yes_no(f.controlsMoe)}` });
  }
  const planned = day_text(f.plannedDate);
  const done = day_text(f.doneDate);
  if (planned || done) {
    out.push({ text: [planned && `Remise prévue le ${planned}`, done && `réalisée le ${done}`].filter(Boolean).join(' · ') });
  }
  if (is_survey_fiche(f)) out.push(...survey_lines(f));
  else if (is_group_fiche(f)) out.push(...(marche ? bis_lines(book, f) : group_lines(book, f)));
  else if (operations_of(f).length === 0) out.push({ text: 'Aucune opération sur cette fiche.' });
  else out.push({ text: '', table: unit_table(f) });
  const observations = text_of(f.observations);
  if (observations) out.push({ text: `Observations : ${observations}` });
  if (marche) {
    const a = f.approval as Signatory | null | undefined;
    const title = kind_of(book) === 'controles' ? 'Approbation responsable documentaire' : 'Validation du responsable VT';
    out.push({ text: a ? `${title} : ${[a.name, a.function, day_text(a.date), a.visa && `visa ${a.visa}`].filter(Boolean).join(' · ')}` : `${title} : en attente` });
  }
  return out;
}

/**
 * The parts a book is exported by: the whole book, the cover, each piece, all fiches, or one fiche. A piece is
 * keyed by its place among the five pieces of the instructions ("P4" the repertoire, "P5" the reserves), whatever
 * number the book's layout gives it.
 */
export type Part = 'all' | 'PG' | 'P1' | 'P2' | 'P3' | 'P4' | 'P5' | 'F' | { fiche: string };

type PieceKey = 'P1' | 'P2' | 'P3' | 'P4' | 'P5';
const PIECE_KEYS: PieceKey[] = ['P1', 'P2', 'P3', 'P4', 'P5'];

/**
 * The piece's number in the book's layout: the market model numbers the repertoire 2 and the reserves 3, and
 * has no aide-memoire nor generic fiches (null).
 */
function piece_number(book: CahierVt, key: PieceKey): number | null {
  const marche = layout_of(book) === 'marche';
  switch (key) {
    case 'P1':
      return 1;
    case 'P2':
    case 'P3':
      return marche ? null : Number(key[1]);
    case 'P4':
      return pieces(book).repertoire;
    case 'P5':
      return pieces(book).reserves;
  }
}

/** The piece's name as the export dialog offers it. */
function piece_label(book: CahierVt, key: PieceKey): string {
  switch (key) {
    case 'P1':
      return 'Documents de référence';
    case 'P2':
      return 'Documents aide-mémoire';
    case 'P3':
      return 'Fiches types génériques';
    case 'P4':
      return 'Répertoire des fiches';
    case 'P5':
      return tab_labels(book).reserves;
  }
}

/** The parts the book's layout offers, with their labels: its own pieces only, numbered as it numbers them. */
export function part_labels(book: CahierVt): [Exclude<Part, { fiche: string }>, string][] {
  const out: [Exclude<Part, { fiche: string }>, string][] = [['all', 'Cahier complet'], ['PG', 'Page de garde · Pour signature']];
  for (const key of PIECE_KEYS) {
    const n = piece_number(book, key);
    if (n !== null) out.push([key, `Pièce ${n} · ${piece_label(book, key)}`]);
  }
  out.push(['F', 'Fiches · toutes les fiches avec leurs pointages']);
  return out;
}

/** What a part adds to the file name: " - fiche N" for one fiche, " - P<n>" for a piece as the layout numbers it. */
export function part_suffix(book: CahierVt, part: Part): string {
  if (part === 'all') return '';
  if (typeof part === 'object') {
    const f = book.fiches.find((x) => x.id === part.fiche);
    return ` - fiche ${f?.template ?? ''}`;
  }
  if (part === 'PG' || part === 'F') return ` - ${part}`;
  const n = piece_number(book, part);
  return ` - ${n === null ? part : `P${n}`}`;
}

function box(title: string, s: Signatory | null | undefined): SignBox {
  return { title, name: s?.name ?? '', function: s?.function ?? '', date: s?.date ?? '', visa: s?.visa ?? '' };
}

// The sizes of headings are layout, seen only on the drawn page; the piece numbers of `piece_lines` are types only.
function head_lines(book: CahierVt): Line[] {
  return [
    { text: `${words(book).book} ${display_number(book.header)}`, bold: true, size: 16 },
    { text: book.header.title, bold: true, size: 13 },
  ];
}

function cover_lines(book: CahierVt, projectName: string): Line[] {
  const h = book.header;
  const w = words(book);
  const boxes = [box('Préparation', h.preparation), box(w.responsible, h.responsible)];
  if (h.moe) boxes.push(box('MOE', h.moe));
  return [
    ...head_lines(book),
    { text: `Chantier : ${h.chantier || projectName}` },
    { text: `Établissement : ${h.establishment}` },
    { text: `UO : ${h.uo}   Ligne : ${h.line}   Localisation : ${h.location}` },
    { text: `Périmètre : ${h.perimeter}` },
    { text: `État : ${STATE_LABELS[book.state] ?? book.state}   Édition du ${day_text(h.editionDate)}` },
    { text: '' },
    { text: 'Pour signature', bold: true, size: 12 },
    { text: '', sign: boxes },
    { text: '' },
  ];
}

/** A piece of the book under its number in the book's layout; nothing for a piece the layout has not. */
function piece_lines(book: CahierVt, key: PieceKey): Line[] {
  const n = piece_number(book, key);
  if (n === null) return [];
  const out: Line[] = [];
  const heading = (title: string) => out.push({ text: `Pièce ${n} — ${title}`, bold: true, size: 12 });
  switch (key) {
    case 'P1':
      heading('Documents de référence');
      if (book.references.length === 0) out.push({ text: 'Néant' });
      book.references.forEach((r, i) => {
        // The caption belongs to the rows of market books only.
        const label = layout_of(book) === 'marche' ? text_of((r as { label?: unknown }).label) : '';
        const parts = [
          `${i + 1}. ${label ? `${label} — ` : ''}${r.document}`,
          `indice ${r.index || '—'}`,
          `édition du ${day_text(r.editionDate) || '—'}`,
          `dernier rectificatif : ${r.rectificatif.trim() || 'aucun'}`,
        ];
        out.push({ text: parts.join(' · ') });
      });
      break;
    case 'P2':
      heading('DOCUMENTS AIDE-MÉMOIRE');
      if (book.aideMemoire.length === 0) {
        out.push({ text: 'Néant' });
        break;
      }
      out.push({ text: 'N° · N° d’identification · Version en cours · Date de version · Titre', bold: true });
      book.aideMemoire.forEach((a, i) => {
        out.push({ text: [String(i + 1), a.identifier.trim() || '—', a.version.trim() || '—', day_text(a.versionDate) || '—', a.title.trim() || '—'].join(' · ') });
      });
      break;
    case 'P3':
      heading('Fiches types génériques');
      if (book.generics.length === 0) out.push({ text: 'Néant' });
      for (const g of book.generics) out.push({ text: `${g.template} ${g.templateTitle} · ${g.identification}` });
      break;
    case 'P4':
      heading('Répertoire des fiches');
      if (book.fiches.length === 0) out.push({ text: 'Néant' });
      for (const f of book.fiches) {
        const p = fiche_progress(book, f);
        out.push({ text: `Fiche ${f.template} — ${f.templateTitle} · ${f.identification} · ${p.done}/${p.total}` });
      }
      break;
    case 'P5':
      heading(tab_labels(book).reservesTitle);
      if (book.reserves.length === 0) out.push({ text: 'Néant' });
      for (const r of book.reserves) {
        const state = r.lift
          ? `Levée le ${day_text(r.lift.date)} · ${r.lift.name} · visa ${r.lift.visa}${r.lift.observations ? ` — ${r.lift.observations}` : ''}`
          : 'Ouverte';
        const blocking = r.blocking === true ? ' — Bloquante' : r.blocking === false ? ' — Non bloquante' : '';
        out.push({ text: `R${r.number} ${r.identification || 'Sans identification'}${blocking} — ${state}` });
        if (r.observations?.trim()) out.push({ text: `Observations : ${r.observations.trim()}`, indent: 1 }); // indent: layout only
      }
      break;
  }
  return out;
}

/** The lines of a part of the book (the whole book by default). */
export function book_lines(book: CahierVt, projectName: string, part: Part = 'all'): Line[] {
  if (typeof part === 'object') {
    const f = book.fiches.find((x) => x.id === part.fiche);
    return [...head_lines(book), ...(f ? fiche_lines(book, f) : []), { text: LEGEND }];
  }
  switch (part) {
    case 'PG':
      return cover_lines(book, projectName);
    case 'P1':
    case 'P2':
    case 'P3':
    case 'P4':
    case 'P5':
      return [...head_lines(book), ...piece_lines(book, part)];
    case 'F':
      return [...head_lines(book), ...book.fiches.flatMap((f) => fiche_lines(book, f)), { text: LEGEND }];
    default:
      return [
        ...cover_lines(book, projectName),
        { text: '', newPage: true },
        ...piece_lines(book, 'P1'),
        ...piece_lines(book, 'P2'),
        ...piece_lines(book, 'P3'),
        ...piece_lines(book, 'P4'),
        ...book.fiches.flatMap((f) => fiche_lines(book, f)),
        ...piece_lines(book, 'P5'),
        { text: LEGEND },
      ];
  }
}

/** The fiches a journal covers: the whole book's, or one fiche's. */
export function journal_part(part: Part): 'all' | { fiche: string } | null {
  if (typeof part === 'object') return part;
  return part === 'all' || part === 'F' ? 'all' : null;
}

/** A statement's signature as the journal prints it: who, the visa, the day and time it was signed. */
function signature_text(r: ActRecord): string {
  const who = text_of(r.signedName) || text_of(r.name) || 'Auteur non renseigné';
  const at = text_of(r.signedAt) ? new Date(text_of(r.signedAt)) : null;
  const two = (n: number) => String(n).padStart(2, '0');
  const when = at && !Number.isNaN(at.getTime())
    ? `${two(at.getDate())}/${two(at.getMonth() + 1)}/${at.getFullYear()} ${two(at.getHours())}:${two(at.getMinutes())}`
    : day_text(r.date);
  return [who, `visa ${text_of(r.visa) || 'non renseigné'}`, when].filter(Boolean).join(' · ');
}

/**
 * The journal of the retained statements of a shared book, in the book's order: for each point pointed through
 * the shared work, its fiche, its location (the installation of a group fiche), its operation, its record and its
 * signature. `book` is the book as the acts make it; the acts received after closing are not part of it.
 */
export function journal_lines(book: CahierVt, view: Collaboration, part: 'all' | { fiche: string }): Line[] {
  const points = view.exportPoints ?? view.points;
  const out: Line[] = [
    { text: 'Journal des constats retenus', bold: true, size: 12 }, // size: layout only
    { text: 'Fiche · emplacement · opération : pointage — signature' },
  ];
  const rows: { order: number; text: string }[] = [];
  for (const p of points) {
    if (!p.retained || (part !== 'all' && p.target.fiche !== part.fiche)) continue;
    const act = view.events.find((e) => e.event.id === p.retained);
    const record = act?.event.action?.data?.record as ActRecord | undefined;
    if (!record) continue;
    const at = book.fiches.findIndex((f) => f.id === p.target.fiche);
    const fiche = at >= 0 ? book.fiches[at] : undefined;
    const entry = view.targets.findIndex((t) => same_target(t.target, p.target));
    const installation = p.target.installation
      ? ((fiche?.installations ?? []) as { id?: string; label?: string }[]).find((i) => i.id === p.target.installation)?.label || p.target.installation
      : 'fiche entière';
    const sheet = fiche ? `F${at + 1} · ${fiche.identification}` : 'Fiche retirée du cahier';
    const operation = entry >= 0 ? view.targets[entry].label : 'Opération retirée du cahier';
    const value = [text_of(record.value) || '—', text_of(record.measure) && `valeur ${text_of(record.measure)}`].filter(Boolean).join(' · ');
    rows.push({
      order: entry >= 0 ? entry : Number.MAX_SAFE_INTEGER,
      text: `${sheet} · ${installation} · ${operation} : ${value} — ${signature_text(record)}`,
    });
  }
  rows.sort((a, b) => a.order - b.order);
  if (rows.length === 0) out.push({ text: 'Aucun constat retenu.' });
  for (const r of rows) out.push({ text: r.text, indent: 1 }); // indent: layout only
  return out;
}

/** The results legend printed with the fiches. */
export const LEGEND = RESULT_LEGEND;

// ---- PDF ----

const FONT_REGULAR = 'LiberationSans-Regular.ttf';
const FONT_BOLD = 'LiberationSans-Bold.ttf';

// The page's geometry: layout seen only on the drawn page.
const PAGE_W = 595.28;
const PAGE_H = 841.89;
const MARGIN = 50;
const TOP = PAGE_H - 42;
const BOTTOM = 62;
const INDENT = 12;
const SIGN_BOX_H = 128;

/** The text as the font (or its Arabic companion) can print it: tabs as spaces, line breaks kept (the layout breaks
 * the line there), look-alikes for what the font lacks, "?" for the rest. */
export function printable(text: string, font: PDFFont): string {
  return printable_text(text.replace(/\t/g, '    '), font);
}

/** Lines of at most `width` points: cut at spaces, a word longer than the line cut where it must. */
export function wrap_text(text: string, font: PDFFont, size: number, width: number): string[] {
  const out: string[] = [];
  for (const paragraph of text.split(/\r\n|\r|\n/)) {
    let rest = paragraph;
    if (rest === '') {
      out.push('');
      continue;
    }
    while (rest !== '') {
      if (text_width(font, rest, size) <= width) {
        out.push(rest);
        break;
      }
      // The longest head that fits, then back to its last space.
      const chars = Array.from(rest);
      let lo = 1;
      let hi = chars.length;
      while (lo < hi) {
        const mid = Math.ceil((lo + hi) / 2);
        if (text_width(font, chars.slice(0, mid).join(''), size) <= width) lo = mid;
        else hi = mid - 1;
      }
      let head = chars.slice(0, lo).join('');
      const space = head.lastIndexOf(' ');
      if (space > 0) head = head.slice(0, space);
      out.push(head);
      rest = rest.slice(head.length).trimStart();
    }
  }
  return out;
}

// A subset font is named with a tag of six capital letters and "+" (ISO 32000 9.6.4), which tells readers
// and checkers that only the glyphs used are embedded.
function subset_name(font: string): string {
  const draw = crypto.getRandomValues(new Uint8Array(6));
  return `${Array.from(draw, (b) => String.fromCharCode(65 + (b % 26))).join('')}+${font}`; // the subset's tag: a name only
}

interface Placed {
  draw: (page: PDFPage) => void;
}

/** A PDF of the lines on A4 pages, with the footer and the page number on each page. */
export async function pdf_bytes(lines: Line[], footer: string, fonts: FontSource = page_fonts, title = ''): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const regular = await embed_font(doc, FONT_REGULAR, fonts, subset_name('LiberationSans'));
  const bold = await embed_font(doc, FONT_BOLD, fonts, subset_name('LiberationSans-Bold'));
  if (title) doc.setTitle(printable(title, regular));
  name_product(doc);
  doc.setLanguage('fr-FR');

  // Layout first, so that every page can say how many pages there are.
  const pages: Placed[][] = [[]];
  let y = TOP;
  const room = (height: number) => {
    if (y - height < BOTTOM && pages[pages.length - 1].length > 0) { // page breaks: layout of the drawn page
      pages.push([]);
      y = TOP;
    }
  };
  const grey = rgb(0.35, 0.35, 0.35);
  const shade = rgb(0.92, 0.93, 0.95);

  /** A table: rows as high as their longest cell, the header again on top of each new page. */
  const place_table = (t: Table, indent: number, size: number) => {
    const x0 = MARGIN + indent * INDENT;
    const width = PAGE_W - MARGIN - x0;
    const sum = t.widths.reduce((a, b) => a + b, 0) || 1;
    const cols = t.widths.map((w) => (w / sum) * width);
    const lefts = cols.map((_, i) => x0 + cols.slice(0, i).reduce((a, b) => a + b, 0));
    const pad = 1.75;
    const step = size + 2.5;
    const layout = (row: TableRow, head: boolean) => {
      const font = head || row.title || row.bold ? bold : regular;
      const spans: [number, number][] = row.title ? [[x0, width]] : cols.map((w, i) => [lefts[i], w]);
      const texts = spans.map(([, w], i) => wrap_text(printable(row.cells[i] ?? '', font), font, size, w - 2 * pad));
      const height = Math.max(1, ...texts.map((t) => t.length)) * step + 2 * pad;
      return { font, spans, texts, height, fill: head || row.title };
    };
    const head = layout({ cells: t.head }, true);
    const put = (row: ReturnType<typeof layout>) => {
      const top = y;
      pages[pages.length - 1].push({
        draw: (page) => {
          row.spans.forEach(([x, w], i) => {
            page.drawRectangle({ x, y: top - row.height, width: w, height: row.height, borderColor: grey, borderWidth: 0.5, color: row.fill ? shade : undefined });
            row.texts[i].forEach((text, k) => draw_text(page, text, { x: x + pad, y: top - pad - size - k * step + 1.5, size, font: row.font }));
          });
        },
      });
      y -= row.height;
    };
    const fresh = () => {
      if (pages[pages.length - 1].length > 0) pages.push([]);
      y = TOP;
    };
    // The header never stays alone at the foot of a page.
    if (y - head.height - step * 2 < BOTTOM) fresh();
    put(head);
    for (const r of t.rows) {
      const row = layout(r, false);
      if (y - row.height < BOTTOM) {
        fresh();
        put(head);
      }
      put(row);
    }
    // Room under the table, and for the next line's letters above its baseline.
    y -= 6 + 11;
  };

  for (const l of lines) {
    const size = l.size ?? 10;
    const font = l.bold ? bold : regular;
    if (l.newPage) {
      if (pages[pages.length - 1].length > 0) pages.push([]);
      y = TOP;
      continue;
    }
    if (l.table) {
      place_table(l.table, l.indent ?? 0, l.table.size ?? 7.5);
      continue;
    }
    // Boxes to sign side by side: sizes, gaps and fonts are layout seen only on the drawn page; an empty row draws nothing.
    if (l.sign && l.sign.length > 0) {
      room(SIGN_BOX_H + 6);
      const gap = 10;
      const w = (PAGE_W - 2 * MARGIN - gap * (l.sign.length - 1)) / l.sign.length;
      const top = y;
      l.sign.forEach((b, i) => {
        const x = MARGIN + i * (w + gap);
        const rows: [string, PDFFont, number][] = [
          [b.title, bold, 10],
          [`Nom : ${b.name}`, regular, 9],
          [`Fonction : ${b.function}`, regular, 9],
          [`Date : ${day_text(b.date)}`, regular, 9],
          [`Visa : ${b.visa}`, regular, 9],
          ['Signature :', regular, 9],
        ];
        pages[pages.length - 1].push({
          draw: (page) => {
            page.drawRectangle({ x, y: top - SIGN_BOX_H, width: w, height: SIGN_BOX_H, borderColor: grey, borderWidth: 0.8 });
            let ty = top - 14;
            for (const [text, f, sz] of rows) {
              const shown = wrap_text(printable(text, f), f, sz, w - 12)[0] ?? '';
              draw_text(page, shown, { x: x + 6, y: ty, size: sz, font: f });
              ty -= sz + 5;
            }
          },
        });
      });
      y -= SIGN_BOX_H + 6;
      continue;
    }
    const x = MARGIN + (l.indent ?? 0) * INDENT;
    const shown = wrap_text(printable(l.text, font), font, size, PAGE_W - MARGIN - x);
    shown.forEach((text, i) => {
      const step = size + 5;
      room(step);
      const at = y;
      const lx = i === 0 ? x : x + INDENT; // a wrapped line's indent: layout only
      pages[pages.length - 1].push({ draw: (page) => draw_text(page, text, { x: lx, y: at, size, font }) });
      y -= step;
    });
  }

  // The footer's place and size are layout, seen only on the drawn page.
  pages.forEach((placed, i) => {
    const page = doc.addPage([PAGE_W, PAGE_H]);
    for (const p of placed) p.draw(page);
    const foot = wrap_text(printable(`${footer} — page ${i + 1}/${pages.length}`, regular), regular, 8, PAGE_W - 2 * MARGIN);
    foot.forEach((text, k) => draw_text(page, text, { x: MARGIN, y: 34 - k * 10, size: 8, font: regular }));
  });
  return doc.save({ useObjectStreams: false });
}

// ---- Workbook ----

const CRC_TABLE = (() => {
  // Entry 0 is 0 whatever the loop; indexes are masked to a byte, so a 257th entry is never read.
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A ZIP archive whose entries are stored (not compressed). */
export function zip_stored(entries: [string, string][]): Uint8Array {
  const utf8 = new TextEncoder();
  const chunks: number[] = [];
  const central: number[] = [];
  const u16 = (a: number[], v: number) => a.push(v & 0xff, (v >>> 8) & 0xff);
  const u32 = (a: number[], v: number) => a.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
  for (const [name, text] of entries) {
    const data = utf8.encode(text);
    const file = utf8.encode(name);
    const crc = crc32(data);
    const offset = chunks.length;
    u32(chunks, 0x04034b50); u16(chunks, 20); u16(chunks, 0x0800); u16(chunks, 0); u16(chunks, 0); u16(chunks, 0x21);
    u32(chunks, crc); u32(chunks, data.length); u32(chunks, data.length); u16(chunks, file.length); u16(chunks, 0);
    chunks.push(...file);
    for (const b of data) chunks.push(b);
    u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0x0800); u16(central, 0); u16(central, 0);
    u16(central, 0x21); u32(central, crc); u32(central, data.length); u32(central, data.length); u16(central, file.length);
    u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0); u32(central, 0); u32(central, offset);
    central.push(...file);
  }
  const start = chunks.length;
  chunks.push(...central);
  u32(chunks, 0x06054b50); u16(chunks, 0); u16(chunks, 0); u16(chunks, entries.length); u16(chunks, entries.length);
  u32(chunks, central.length); u32(chunks, start); u16(chunks, 0);
  return Uint8Array.from(chunks);
}

function xml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    // Characters XML 1.0 cannot carry.
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '');
}

/** A one-sheet workbook, one line of the book per row, each cell of a table in its own column, with the footer. */
export function xlsx_bytes(lines: Line[], footer: string, sheetName = 'Cahier'): Uint8Array {
  // One row per printed line: a text's own line breaks open rows of their own, each box to sign its row; a
  // table's cells keep their line breaks inside the cell.
  const flat: { cells: string[]; bold?: boolean; wrap?: boolean }[] = [];
  for (const l of [...lines, { text: '' }, { text: footer }] as Line[]) {
    if (l.newPage) continue;
    if (l.table) {
      flat.push({ cells: l.table.head, bold: true, wrap: true });
      for (const r of l.table.rows) flat.push({ cells: r.cells, bold: r.title || r.bold, wrap: true });
      flat.push({ cells: [''] });
      continue;
    }
    if (l.sign) {
      for (const b of l.sign) {
        flat.push({ cells: [b.title], bold: true });
        flat.push({ cells: [`Nom : ${b.name} · Fonction : ${b.function} · Date : ${day_text(b.date)} · Visa : ${b.visa} · Signature :`] });
      }
      continue;
    }
    const indent = '   '.repeat(l.indent ?? 0);
    for (const part of l.text.split(/\r\n|\r|\n/)) flat.push({ cells: [`${indent}${part}`], bold: l.bold });
  }
  const style = (r: (typeof flat)[number]) => (r.wrap ? (r.bold ? 3 : 2) : r.bold ? 1 : 0);
  const rows = flat
    .map((r, i) => {
      const s = style(r);
      const cells = r.cells
        .map((text, c) => (text === '' && r.cells.length > 1 ? '' : `<c r="${col_letters(c + 1)}${i + 1}" t="inlineStr"${s ? ` s="${s}"` : ''}><is><t xml:space="preserve">${xml(text)}</t></is></c>`))
        .join('');
      return `<row r="${i + 1}">${cells}</row>`;
    })
    .join('');
  const ns = 'http://schemas.openxmlformats.org';
  return zip_stored([
    [
      '[Content_Types].xml',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="${ns}/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>`,
    ],
    [
      '_rels/.rels',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${ns}/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    ],
    [
      'xl/workbook.xml',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="${ns}/spreadsheetml/2006/main" xmlns:r="${ns}/officeDocument/2006/relationships"><sheets><sheet name="${xml(sheetName)}" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    ],
    [
      'xl/_rels/workbook.xml.rels',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${ns}/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${ns}/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>`,
    ],
    [
      'xl/styles.xml',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="${ns}/spreadsheetml/2006/main"><fonts count="2"><font><sz val="10"/><name val="Arial"/></font><font><b/><sz val="10"/><name val="Arial"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="4"><xf fontId="0"/><xf fontId="1" applyFont="1"/><xf fontId="0" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf><xf fontId="1" applyFont="1" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>`,
    ],
    [
      'xl/worksheets/sheet1.xml',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="${ns}/spreadsheetml/2006/main"><cols><col min="1" max="1" width="40" customWidth="1"/><col min="2" max="2" width="48" customWidth="1"/><col min="3" max="40" width="12" customWidth="1"/></cols><sheetData>${rows}</sheetData></worksheet>`,
    ],
  ]);
}
