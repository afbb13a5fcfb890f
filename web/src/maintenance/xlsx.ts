// Excel export of a maintenance sheet: the form’s own workbook, filled with the same pages
// as the PDF, by editing its sheet XML. Pages beyond the first copy of a form go to
// copies of the worksheet "<sheet> (n)".
import { unzipSync, zipSync, strFromU8, strToU8 } from 'fflate';
import type { Sheet } from './model';
import { TEMPLATES, type CellPoint, type CellValue, type PageSpec } from './builders';
import { loadTemplate, type Descriptor, type DescriptorSheet } from './descriptor';
import { sheet_pages, type Logo } from './pdf';
import { cell_ref, col_letters, plain_number, range_cells } from './rules';

export { plain_number };
import { isMt476 } from './types/battery';
import { exportMt476Xlsx } from './types/battery_xlsx';
import { EXTRA_SHEET_NAME, extra_lines } from './observations';

const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_PKG = 'http://schemas.openxmlformats.org/package/2006/relationships';
const NS_CT = 'http://schemas.openxmlformats.org/package/2006/content-types';

type Files = Record<string, Uint8Array>;

const parse = (files: Files, path: string) => new DOMParser().parseFromString(strFromU8(files[path]), 'application/xml');
const write = (files: Files, path: string, doc: Document) => {
  files[path] = strToU8(new XMLSerializer().serializeToString(doc));
};
const children = (el: Element | Document, name: string) =>
  Array.from((el as Element).getElementsByTagNameNS(NS_MAIN, name));

/** Whether a number format shows a date (the classifier the writer uses for typed dates). */
export function is_date_format(id: number, code: string | undefined): boolean {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  if (!code) return false;
  const first = code.split(';')[0].replace(/"[^"]*"/g, '').replace(/\\./g, '').replace(/\[[^\]]*\]/g, '');
  return /[dmyj]/i.test(first) && !/0[.,]0/.test(first);
}

export function is_number_format(id: number, code: string | undefined): boolean {
  return (id >= 1 && id <= 13) || (!!code && /[0#]/.test(code));
}

/** A typed DD/MM/YYYY as the date serial (days since 1899-12-30), or null. */
export function date_serial(text: string): number | null {
  const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(text);
  if (!m) return null;
  const t = Date.UTC(Number(m[3]), Number(m[2]) - 1, Number(m[1]));
  const d = new Date(t);
  if (d.getUTCDate() !== Number(m[1]) || d.getUTCMonth() !== Number(m[2]) - 1) return null;
  return Math.round((t - Date.UTC(1899, 11, 30)) / 86_400_000);
}


class Styles {
  doc: Document;
  xfs: Element;
  fonts: Element;
  fills: Element;
  formats = new Map<number, string>();
  private cache = new Map<string, number>();
  // The cell formats in order, and each one's kind: asked for every written cell.
  private list: Element[];
  private kinds = new Map<number, 'date' | 'number' | 'general' | 'text'>();

  constructor(doc: Document) {
    this.doc = doc;
    this.xfs = children(doc, 'cellXfs')[0];
    this.fonts = children(doc, 'fonts')[0];
    this.fills = children(doc, 'fills')[0];
    for (const f of children(doc, 'numFmt')) this.formats.set(Number(f.getAttribute('numFmtId')), f.getAttribute('formatCode') ?? '');
    this.list = children(this.xfs, 'xf');
  }

  xf(i: number): Element | undefined {
    return this.list[i];
  }

  /** A cell format's kind: a date, a number, the General format (0, no code of its own) or text ("@" and the rest). */
  kind(i: number): 'date' | 'number' | 'general' | 'text' {
    const known = this.kinds.get(i);
    if (known) return known;
    const id = Number(this.xf(i)?.getAttribute('numFmtId') ?? 0);
    const code = this.formats.get(id);
    const kind = is_date_format(id, code) ? 'date' : is_number_format(id, code) ? 'number' : id === 0 && !code ? 'general' : 'text';
    this.kinds.set(i, kind);
    return kind;
  }

  private add_xf(xf: Element): number {
    this.xfs.appendChild(xf);
    this.list.push(xf);
    const n = this.list.length;
    this.xfs.setAttribute('count', String(n));
    return n - 1;
  }

  /** A style like `i` with a solid fill of the colour. */
  fill(i: number, rgb: string): number {
    const key = `f:${i}:${rgb}`;
    const found = this.cache.get(key);
    if (found !== undefined) return found;
    const xf = (this.xf(i) ?? this.xf(0)!).cloneNode(true) as Element;
    const fill = this.doc.createElementNS(NS_MAIN, 'fill');
    const pattern = this.doc.createElementNS(NS_MAIN, 'patternFill');
    pattern.setAttribute('patternType', 'solid');
    const fg = this.doc.createElementNS(NS_MAIN, 'fgColor');
    fg.setAttribute('rgb', `FF${rgb}`);
    const bg = this.doc.createElementNS(NS_MAIN, 'bgColor');
    bg.setAttribute('indexed', '64');
    pattern.appendChild(fg);
    pattern.appendChild(bg);
    fill.appendChild(pattern);
    this.fills.appendChild(fill);
    const count = children(this.fills, 'fill').length;
    this.fills.setAttribute('count', String(count));
    xf.setAttribute('fillId', String(count - 1));
    xf.setAttribute('applyFill', '1');
    const n = this.add_xf(xf);
    this.cache.set(key, n);
    return n;
  }

  colour(i: number, rgb: string): number {
    const key = `c:${i}:${rgb}`;
    const found = this.cache.get(key);
    if (found !== undefined) return found;
    const xf = (this.xf(i) ?? this.xf(0)!).cloneNode(true) as Element;
    const font = children(this.fonts, 'font')[Number(xf.getAttribute('fontId') ?? 0)].cloneNode(true) as Element;
    for (const c of children(font, 'color')) font.removeChild(c);
    const color = this.doc.createElementNS(NS_MAIN, 'color');
    color.setAttribute('rgb', `FF${rgb}`);
    const before = Array.from(font.children).find((e) => ['name', 'family', 'charset', 'scheme'].includes(e.localName));
    font.insertBefore(color, before ?? null);
    this.fonts.appendChild(font);
    const fontCount = children(this.fonts, 'font').length;
    this.fonts.setAttribute('count', String(fontCount));
    xf.setAttribute('fontId', String(fontCount - 1));
    xf.setAttribute('applyFont', '1');
    const n = this.add_xf(xf);
    this.cache.set(key, n);
    return n;
  }
}

interface Workbook {
  files: Files;
  /** The parts as the template holds them: copies of a worksheet start from these. */
  original: Files;
  workbook: Document;
  rels: Document;
  types: Document;
  styles: Styles;
  strings: string[];
  sheetPaths: Map<string, string>;
  /** The parts being edited, parsed once and written back once, by `flush`: a page edits its worksheet in place. */
  docs: Map<string, { doc: Document; dirty: boolean }>;
  /** The template's worksheets as parsed once: a copy of one is a clone of it. */
  originals: Map<string, Document>;
}

/** A part of the workbook as a document, parsed on first use. */
function load(wb: Workbook, path: string): Document {
  const found = wb.docs.get(path);
  if (found) return found.doc;
  // A worksheet of the form as it came: a clone of the one parsed for its copies.
  const doc = /^xl\/worksheets\/sheet\d+\.xml$/.test(path) && wb.files[path] === wb.original[path] ? form_sheet(wb, path) : parse(wb.files, path);
  wb.docs.set(path, { doc, dirty: false });
  return doc;
}

/** Marks a part changed (or new): its text is written when the workbook is zipped. */
function store(wb: Workbook, path: string, doc: Document) {
  wb.docs.set(path, { doc, dirty: true });
  // The part takes its place among the files now, so that the archive keeps the order of the edits.
  if (!wb.files[path]) wb.files[path] = new Uint8Array(0);
}

function flush(wb: Workbook) {
  for (const [path, { doc, dirty }] of wb.docs) if (dirty && wb.files[path]) write(wb.files, path, doc);
  wb.docs.clear();
}

/** A form as fetched and unzipped, with its worksheets parsed on first use (never edited: pages edit clones). */
interface Form {
  files: Files;
  sheets: Map<string, Document>;
}

// The forms last exported: exporting a sheet again, or its next pages, starts from them instead of fetching,
// unzipping and parsing the form again. Two are kept (a sheet and its annex form); a form's parsed worksheets
// can weigh a few megabytes.
const forms = new Map<string, Promise<Form>>();
const FORMS_KEPT = 2;

function form_of(template: string): Promise<Form> {
  let found = forms.get(template);
  if (found) forms.delete(template);
  else {
    found = (async () => {
      const response = await fetch(`/maintenance/${template}.xlsx`).catch(() => null);
      if (!response?.ok) throw new Error(`Modèle Excel « ${template} » introuvable.`);
      return { files: unzipSync(new Uint8Array(await response.arrayBuffer())), sheets: new Map() };
    })();
    found.catch(() => forms.delete(template));
  }
  forms.set(template, found);
  while (forms.size > FORMS_KEPT) forms.delete(forms.keys().next().value!);
  return found;
}

function open_workbook(form: Form): Workbook {
  const files: Files = { ...form.files };
  const workbook = parse(files, 'xl/workbook.xml');
  const rels = parse(files, 'xl/_rels/workbook.xml.rels');
  const types = parse(files, '[Content_Types].xml');
  const styles = new Styles(parse(files, 'xl/styles.xml'));
  const strings = files['xl/sharedStrings.xml']
    ? children(parse(files, 'xl/sharedStrings.xml'), 'si').map((si) => children(si, 't').map((t) => t.textContent ?? '').join(''))
    : [];
  const targets = new Map(Array.from(rels.getElementsByTagNameNS(NS_PKG, 'Relationship')).map((r) => [r.getAttribute('Id')!, r.getAttribute('Target')!]));
  const sheetPaths = new Map<string, string>();
  for (const s of children(workbook, 'sheet')) {
    const target = targets.get(s.getAttributeNS(NS_REL, 'id') ?? '') ?? '';
    sheetPaths.set(s.getAttribute('name')!, target.startsWith('/') ? target.slice(1) : `xl/${target}`);
  }
  return { files, original: form.files, workbook, rels, types, styles, strings, sheetPaths, docs: new Map(), originals: form.sheets };
}

/** A fresh copy of a worksheet of the form, parsed once. */
function form_sheet(wb: Workbook, path: string): Document {
  let original = wb.originals.get(path);
  if (!original) {
    original = parse(wb.original, path);
    wb.originals.set(path, original);
  }
  return original.cloneNode(true) as Document;
}

/** The column (0-based) of a cell reference such as "AB12" or "$AB$12". */
function ref_col(ref: string): number {
  let c = 0;
  for (let i = 0; i < ref.length; i++) {
    const k = ref.charCodeAt(i) & ~32;
    if (k >= 65 && k <= 90) c = c * 26 + k - 64;
    else if (ref.charCodeAt(i) !== 36) break;
  }
  return c - 1;
}

function child_elements(el: Element, name: string): Element[] {
  const out: Element[] = [];
  for (let e = el.firstElementChild; e; e = e.nextElementSibling) if (e.localName === name && e.namespaceURI === NS_MAIN) out.push(e);
  return out;
}

/** Copies the template's worksheet under a new name, with a copy of its drawing. */
function copy_sheet(wb: Workbook, source: string, name: string): string {
  const files = wb.files;
  const from = wb.sheetPaths.get(source)!;
  const n = free_sheet_number(wb);
  const path = `xl/worksheets/sheet${n}.xml`;
  const doc = form_sheet(wb, from);
  for (const v of children(doc, 'sheetView')) v.removeAttribute('tabSelected');
  store(wb, path, doc);
  const relsFrom = from.replace('worksheets/', 'worksheets/_rels/') + '.rels';
  if (wb.original[relsFrom]) {
    const rels = parse(wb.original, relsFrom);
    for (const r of Array.from(rels.getElementsByTagNameNS(NS_PKG, 'Relationship'))) {
      const type = r.getAttribute('Type') ?? '';
      if (/comments|vmlDrawing|printerSettings/.test(type)) r.parentNode!.removeChild(r);
      if (type.endsWith('/drawing')) {
        let k = 1;
        while (files[`xl/drawings/drawing${k}.xml`]) k++;
        const original = `xl/drawings/${r.getAttribute('Target')!.split('/').pop()}`;
        files[`xl/drawings/drawing${k}.xml`] = wb.original[original];
        const dr = original.replace('drawings/', 'drawings/_rels/') + '.rels';
        if (wb.original[dr]) files[`xl/drawings/_rels/drawing${k}.xml.rels`] = wb.original[dr];
        r.setAttribute('Target', `../drawings/drawing${k}.xml`);
        add_override(wb, `/xl/drawings/drawing${k}.xml`, 'application/vnd.openxmlformats-officedocument.drawing+xml');
      }
    }
    store(wb, `xl/worksheets/_rels/sheet${n}.xml.rels`, rels);
  }
  enter_sheet(wb, n, name);
  // The print area of the source, for the copy.
  const localId = children(wb.workbook, 'sheet').findIndex((s) => s.getAttribute('name') === source);
  const quoted = `'${name.replace(/'/g, "''")}'`;
  for (const dn of children(wb.workbook, 'definedName')) {
    const nm = dn.getAttribute('name');
    if (dn.getAttribute('localSheetId') !== String(localId) || (nm !== '_xlnm.Print_Area' && nm !== '_xlnm.Print_Titles')) continue;
    const copy = dn.cloneNode(true) as Element;
    copy.setAttribute('localSheetId', String(children(wb.workbook, 'sheet').length - 1));
    copy.textContent = (dn.textContent ?? '').replace(/^('(?:[^']|'')*'|[^!]+)!/, `${quoted}!`).replace(/,('(?:[^']|'')*'|[^!,]+)!/g, `,${quoted}!`);
    dn.parentNode!.appendChild(copy);
  }
  return path;
}

/** The number of the first worksheet part the workbook does not hold. */
function free_sheet_number(wb: Workbook): number {
  let n = 1;
  while (wb.files[`xl/worksheets/sheet${n}.xml`]) n++;
  return n;
}

/**
 * The id of a sheet added after sheets of these ids: one more than the largest, an id that is not a whole number
 * counting as none, so that one such entry in a workbook made elsewhere cannot make the new sheet's id NaN.
 */
export function next_sheet_id(ids: (string | null)[]): number {
  return Math.max(0, ...ids.map((id) => (id !== null && /^\d+$/.test(id.trim()) ? Number(id) : 0))) + 1;
}

/** Enters the worksheet part `sheet<n>.xml` as the workbook's last sheet, under `name`: its content type, relation and entry. */
function enter_sheet(wb: Workbook, n: number, name: string) {
  const path = `xl/worksheets/sheet${n}.xml`;
  add_override(wb, `/${path}`, 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml');
  const ids = Array.from(wb.rels.getElementsByTagNameNS(NS_PKG, 'Relationship')).map((r) => Number((r.getAttribute('Id') ?? '').replace(/^rId/, '')) || 0);
  let rid = 1;
  while (ids.includes(rid)) rid++;
  const rel = wb.rels.createElementNS(NS_PKG, 'Relationship');
  rel.setAttribute('Id', `rId${rid}`);
  rel.setAttribute('Type', 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet');
  rel.setAttribute('Target', `worksheets/sheet${n}.xml`);
  wb.rels.documentElement.appendChild(rel);
  const entry = wb.workbook.createElementNS(NS_MAIN, 'sheet');
  entry.setAttribute('name', name);
  entry.setAttribute('sheetId', String(next_sheet_id(children(wb.workbook, 'sheet').map((x) => x.getAttribute('sheetId')))));
  entry.setAttributeNS(NS_REL, 'r:id', `rId${rid}`);
  children(wb.workbook, 'sheets')[0].appendChild(entry);
  wb.sheetPaths.set(name, path);
}

function add_override(wb: Workbook, part: string, type: string) {
  const o = wb.types.createElementNS(NS_CT, 'Override');
  o.setAttribute('PartName', part);
  o.setAttribute('ContentType', type);
  wb.types.documentElement.appendChild(o);
}

/**
 * Elements in ascending order of a number (rows of a sheet, cells of a row), found by a binary search: a page
 * sets thousands of cells, and a walk over the rows and cells for each was most of an export's time.
 */
interface Ordered {
  keys: number[];
  els: Element[];
}

function ordered(els: Element[], key: (e: Element) => number): Ordered {
  return { keys: els.map(key), els };
}

/** The element of a key, or the index where one goes. */
function seek(o: Ordered, k: number): Element | number {
  let lo = 0;
  let hi = o.keys.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (o.keys[mid] < k) lo = mid + 1;
    else hi = mid;
  }
  return o.keys[lo] === k ? o.els[lo] : lo;
}

function place(o: Ordered, at: number, k: number, el: Element): Element | null {
  const next = o.els[at] ?? null;
  o.keys.splice(at, 0, k);
  o.els.splice(at, 0, el);
  return next;
}

const row_index = new WeakMap<Element, Ordered>();
const cell_index = new WeakMap<Element, Ordered>();

/** The row element of a row number, created in order when missing. */
function row_el(doc: Document, data: Element, r: number, create: boolean): Element | null {
  let rows = row_index.get(data);
  if (!rows) {
    rows = ordered(child_elements(data, 'row'), (row) => Number(row.getAttribute('r')));
    row_index.set(data, rows);
  }
  const found = seek(rows, r);
  if (typeof found !== 'number') return found;
  if (!create) return null;
  const row = doc.createElementNS(NS_MAIN, 'row');
  row.setAttribute('r', String(r));
  data.insertBefore(row, place(rows, found, r, row));
  return row;
}

function cell_el(doc: Document, data: Element, ref: string, create: boolean): Element | null {
  const [r, c] = cell_ref(ref);
  const row = row_el(doc, data, r + 1, create);
  if (!row) return null;
  let cells = cell_index.get(row);
  if (!cells) {
    // The spans of a row no longer hold once its cells change.
    row.removeAttribute('spans');
    cells = ordered(child_elements(row, 'c'), (cell) => ref_col(cell.getAttribute('r')!));
    cell_index.set(row, cells);
  }
  const found = seek(cells, c);
  if (typeof found !== 'number') return found;
  if (!create) return null;
  const cell = doc.createElementNS(NS_MAIN, 'c');
  cell.setAttribute('r', `${col_letters(c + 1)}${r + 1}`);
  // A new cell takes the style of its row, when the row has one.
  const rowStyle = row.getAttribute('s');
  if (rowStyle) cell.setAttribute('s', rowStyle);
  row.insertBefore(cell, place(cells, found, c, cell));
  return cell;
}

function empty_cell(cell: Element) {
  while (cell.firstChild) cell.removeChild(cell.firstChild);
  cell.removeAttribute('t');
}

function cell_text(wb: Workbook, cell: Element): string {
  const t = cell.getAttribute('t');
  if (t === 's') return wb.strings[Number(children(cell, 'v')[0]?.textContent ?? -1)] ?? '';
  if (t === 'inlineStr') return children(cell, 't').map((x) => x.textContent ?? '').join('');
  return children(cell, 'v')[0]?.textContent ?? '';
}

function text_el(doc: Document, text: string): Element {
  const t = doc.createElementNS(NS_MAIN, 't');
  t.setAttribute('xml:space', 'preserve');
  t.textContent = text;
  return t;
}

function set_value(wb: Workbook, doc: Document, cell: Element, value: CellValue) {
  empty_cell(cell);
  const add = (name: string, text: string) => {
    const v = doc.createElementNS(NS_MAIN, name);
    v.textContent = text;
    cell.appendChild(v);
  };
  if (typeof value === 'number') {
    add('v', String(value));
    return;
  }
  const style = Number(cell.getAttribute('s') ?? 0);
  if (typeof value === 'string') {
    const kind = wb.styles.kind(style);
    const serial = kind === 'date' ? date_serial(value) : null;
    // A measure typed in a number or a General cell is a number of the workbook (its sums and sorts count it); a cell
    // formatted as text keeps the text.
    const number = kind === 'number' || kind === 'general' ? plain_number(value) : null;
    if (serial !== null || number !== null) {
      add('v', String(serial ?? number));
      return;
    }
    value = [{ t: value }];
  }
  cell.setAttribute('t', 'inlineStr');
  const is = doc.createElementNS(NS_MAIN, 'is');
  if (value.length === 1 && Object.keys(value[0]).length === 1) is.appendChild(text_el(doc, value[0].t));
  else
    for (const run of value) {
      const r = doc.createElementNS(NS_MAIN, 'r');
      const pr = doc.createElementNS(NS_MAIN, 'rPr');
      const prop = (name: string, attrs: Record<string, string> = {}) => {
        const e = doc.createElementNS(NS_MAIN, name);
        for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
        pr.appendChild(e);
      };
      if (run.b) prop('b');
      if (run.i) prop('i');
      if (run.s) prop('strike');
      if (run.va) prop('vertAlign', { val: run.va === 'sup' ? 'superscript' : 'subscript' });
      if (run.sz) prop('sz', { val: String(run.sz) });
      if (run.c) prop('color', { rgb: `FF${run.c}` });
      if (run.n) prop('rFont', { val: run.n });
      if (run.u) prop('u');
      if (pr.childNodes.length) r.appendChild(pr);
      r.appendChild(text_el(doc, run.t));
      is.appendChild(r);
    }
  cell.appendChild(is);
}

function fill_page(wb: Workbook, path: string, page: PageSpec, footer: string, sheet: DescriptorSheet) {
  const doc = load(wb, path);
  const data = children(doc, 'sheetData')[0];
  for (const range of page.clear ?? [])
    for (const ref of range_cells(range)) {
      const cell = cell_el(doc, data, ref, false);
      if (cell) empty_cell(cell);
    }
  for (const [ref, rule] of Object.entries(page.like ?? {})) {
    const src = cell_el(doc, data, typeof rule === 'string' ? rule : rule.from, false);
    const target = cell_el(doc, data, ref, true)!;
    if (src?.getAttribute('s')) target.setAttribute('s', src.getAttribute('s')!);
  }
  for (const [ref, value] of Object.entries(page.values ?? {})) {
    const empty = value === '' || (Array.isArray(value) && value.every((r) => r.t === ''));
    const cell = cell_el(doc, data, ref, !empty);
    if (!cell) continue;
    if (empty) empty_cell(cell);
    else set_value(wb, doc, cell, value);
  }
  for (const [ref, text] of Object.entries(page.append ?? {})) {
    const cell = cell_el(doc, data, ref, true)!;
    const before = cell_text(wb, cell);
    set_value(wb, doc, cell, [{ t: before }, { t: ` ${text}`, b: true, c: '1F4E79' }]);
  }
  for (const [ref, colour] of Object.entries(page.colors ?? {})) {
    const cell = cell_el(doc, data, ref, true)!;
    cell.setAttribute('s', String(wb.styles.colour(Number(cell.getAttribute('s') ?? 0), colour)));
  }
  for (const x of page.crosses ?? []) {
    if (!x.fill) continue;
    const [from, to] = cross_block(sheet, x.from, x.to);
    for (const ref of range_cells(`${from}:${to}`)) {
      const cell = cell_el(doc, data, ref, true)!;
      cell.setAttribute('s', String(wb.styles.fill(Number(cell.getAttribute('s') ?? 0), x.fill)));
    }
  }
  if (footer) set_footer(doc, footer);
  store(wb, path, doc);
  if (page.crosses?.length || page.traces?.length || page.shapes?.length) add_drawings(wb, path, page, sheet);
}

// ---------------------------------------------------------------- drawings

const NS_XDR = 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing';
const NS_A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
const EMU = 12_700;

/** The block a cross covers: both ends widened to their merged areas. */
function cross_block(sheet: DescriptorSheet, from: string, to: string): [string, string] {
  const [r1, c1] = cell_ref(from);
  const [r2, c2] = cell_ref(to);
  const m = (r: number, c: number) => sheet.merges.find(([a, b, x, y]) => r >= a && r <= x && c >= b && c <= y) ?? [r, c, r, c];
  const a = m(r1, c1);
  const b = m(r2, c2);
  const top = Math.min(a[0], b[0]);
  const left = Math.min(a[1], b[1]);
  const bottom = Math.max(a[2], b[2]);
  const right = Math.max(a[3], b[3]);
  return [`${col_letters(left + 1)}${top + 1}`, `${col_letters(right + 1)}${bottom + 1}`];
}

/** A drawing anchor point: 0-based column and row with offsets in EMU, and its absolute position. */
interface Anchor {
  col: number;
  colOff: number;
  row: number;
  rowOff: number;
  x: number;
  y: number;
}

function anchor_of(sheet: DescriptorSheet, p: CellPoint): Anchor {
  const [r, c] = cell_ref(p.ref);
  const [ar, ac] = [sheet.area[0] - 1, sheet.area[1] - 1];
  const w = sheet.cols[c - ac] ?? 0;
  const h = sheet.rows[r - ar] ?? 0;
  const x = sheet.cols.slice(0, c - ac).reduce((s, v) => s + v, 0) + p.fx * w;
  const y = sheet.rows.slice(0, r - ar).reduce((s, v) => s + v, 0) + p.fy * h;
  // A point on a cell's far edge is the next cell's start.
  const [col, colOff] = p.fx >= 1 ? [c + 1, 0] : [c, Math.round(p.fx * w * EMU)];
  const [row, rowOff] = p.fy >= 1 ? [r + 1, 0] : [r, Math.round(p.fy * h * EMU)];
  return { col, colOff, row, rowOff, x: Math.round(x * EMU), y: Math.round(y * EMU) };
}

const xml_text = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** One anchored shape between two points: a line (connector), an ellipse or a text box. */
function anchored(id: number, p1: Anchor, p2: Anchor, body: (flip: string, off: string) => string): string {
  const [left, right] = p1.x <= p2.x ? [p1, p2] : [p2, p1];
  const [top, bottom] = p1.y <= p2.y ? [p1, p2] : [p2, p1];
  const from = { col: left.col, colOff: left.colOff, row: top.row, rowOff: top.rowOff };
  const to = { col: right.col, colOff: right.colOff, row: bottom.row, rowOff: bottom.rowOff };
  const m = (tag: string, a: typeof from) =>
    `<xdr:${tag}><xdr:col>${a.col}</xdr:col><xdr:colOff>${a.colOff}</xdr:colOff><xdr:row>${a.row}</xdr:row><xdr:rowOff>${a.rowOff}</xdr:rowOff></xdr:${tag}>`;
  // A line whose left end is the lower one runs along the other diagonal of its box.
  const flip = left.y > right.y ? ' flipV="1"' : '';
  const off = `<a:off x="${left.x}" y="${top.y}"/><a:ext cx="${right.x - left.x}" cy="${bottom.y - top.y}"/>`;
  return `<xdr:twoCellAnchor editAs="oneCell">${m('from', from)}${m('to', to)}${body(flip, off)}<xdr:clientData/></xdr:twoCellAnchor>`.replace(/__ID__/g, String(id));
}

const line_xml = (name: string, colour: string, width: number, extra = '') => (flip: string, off: string) =>
  `<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="__ID__" name="${name} __ID__"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr>` +
  `<xdr:spPr><a:xfrm${flip}>${off}</a:xfrm><a:prstGeom prst="line"><a:avLst/></a:prstGeom>` +
  `<a:ln w="${Math.round(width)}"${extra}><a:solidFill><a:srgbClr val="${colour}"/></a:solidFill><a:round/></a:ln></xdr:spPr></xdr:cxnSp>`;

function drawing_part(wb: Workbook, sheetPath: string): string {
  const files = wb.files;
  const relsPath = sheetPath.replace('worksheets/', 'worksheets/_rels/') + '.rels';
  const rels = files[relsPath]
    ? load(wb, relsPath)
    : new DOMParser().parseFromString(`<Relationships xmlns="${NS_PKG}"/>`, 'application/xml');
  const existing = Array.from(rels.getElementsByTagNameNS(NS_PKG, 'Relationship')).find((r) => (r.getAttribute('Type') ?? '').endsWith('/drawing'));
  if (existing) return `xl/drawings/${existing.getAttribute('Target')!.split('/').pop()}`;
  let n = 1;
  while (files[`xl/drawings/drawing${n}.xml`]) n++;
  const part = `xl/drawings/drawing${n}.xml`;
  files[part] = strToU8(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?><xdr:wsDr xmlns:xdr="${NS_XDR}" xmlns:a="${NS_A}"/>`);
  add_override(wb, `/${part}`, 'application/vnd.openxmlformats-officedocument.drawing+xml');
  const ids = Array.from(rels.getElementsByTagNameNS(NS_PKG, 'Relationship')).map((r) => Number((r.getAttribute('Id') ?? '').replace(/^rId/, '')) || 0);
  let rid = 1;
  while (ids.includes(rid)) rid++;
  const rel = rels.createElementNS(NS_PKG, 'Relationship');
  rel.setAttribute('Id', `rId${rid}`);
  rel.setAttribute('Type', 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing');
  rel.setAttribute('Target', `../drawings/drawing${n}.xml`);
  rels.documentElement.appendChild(rel);
  store(wb, relsPath, rels);
  const doc = load(wb, sheetPath);
  const root = doc.documentElement;
  const el = doc.createElementNS(NS_MAIN, 'drawing');
  el.setAttributeNS(NS_REL, 'r:id', `rId${rid}`);
  const AFTER = ['legacyDrawing', 'legacyDrawingHF', 'drawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst'];
  root.insertBefore(el, Array.from(root.children).find((e) => AFTER.includes(e.localName)) ?? null);
  store(wb, sheetPath, doc);
  return part;
}

/** Crossings, traces and shapes of a page as shapes of the worksheet's drawing. */
function add_drawings(wb: Workbook, sheetPath: string, page: PageSpec, sheet: DescriptorSheet) {
  const part = drawing_part(wb, sheetPath);
  const doc = load(wb, part);
  const root = doc.documentElement;
  // Bars of the paper form are dropped: the crossings replace them.
  for (const anchor of Array.from(root.children)) {
    const name = anchor.getElementsByTagNameNS(NS_XDR, 'cNvPr')[0]?.getAttribute('name') ?? '';
    if (name.startsWith('Barre')) root.removeChild(anchor);
  }
  let id = 1001;
  const used = new Set(Array.from(doc.getElementsByTagNameNS(NS_XDR, 'cNvPr')).map((e) => Number(e.getAttribute('id'))));
  const next = () => {
    while (used.has(id)) id++;
    used.add(id);
    return id;
  };
  const xml: string[] = [];
  for (const x of page.crosses ?? []) {
    const [from, to] = cross_block(sheet, x.from, x.to);
    const [r2, c2] = cell_ref(to);
    const tl = anchor_of(sheet, { ref: from, fx: 0, fy: 0 });
    const br = anchor_of(sheet, { ref: `${col_letters(c2 + 1)}${r2 + 1}`, fx: 1, fy: 1 });
    xml.push(anchored(next(), tl, br, line_xml('Croix', '000000', 9525)));
    if (x.both) xml.push(anchored(next(), { ...tl, y: br.y, row: br.row, rowOff: br.rowOff }, { ...br, y: tl.y, row: tl.row, rowOff: tl.rowOff }, line_xml('Croix', '000000', 9525)));
  }
  for (const t of page.traces ?? []) {
    const alpha = t.opacity !== undefined && t.opacity < 1 ? Math.round(t.opacity * 100_000) : null;
    for (let i = 1; i < t.points.length; i++) {
      const a = anchor_of(sheet, t.points[i - 1]);
      const b = anchor_of(sheet, t.points[i]);
      const body = line_xml('Trait', t.color, t.width * EMU, ' cap="rnd"');
      xml.push(anchored(next(), a, b, (flip, off) => {
        const out = body(flip, off);
        return alpha === null ? out : out.replace(`val="${t.color}"/>`, `val="${t.color}"><a:alpha val="${alpha}"/></a:srgbClr>`);
      }));
    }
  }
  for (const sh of page.shapes ?? []) {
    const a = anchor_of(sheet, sh.from);
    const b = anchor_of(sheet, sh.to);
    if (sh.kind === 'ellipse') {
      xml.push(anchored(next(), a, b, (_flip, off) =>
        `<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="__ID__" name="Repère __ID__"/><xdr:cNvSpPr/></xdr:nvSpPr>` +
        `<xdr:spPr><a:xfrm>${off}</a:xfrm><a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>` +
        (sh.fill ? `<a:solidFill><a:srgbClr val="${sh.fill}"/></a:solidFill>` : '<a:noFill/>') +
        `<a:ln w="${Math.round((sh.width ?? 0.75) * EMU)}"><a:solidFill><a:srgbClr val="${sh.color}"/></a:solidFill></a:ln></xdr:spPr></xdr:sp>`));
    } else if (sh.text) {
      const text = sh.text;
      xml.push(anchored(next(), a, b, (_flip, off) =>
        `<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="__ID__" name="Texte __ID__"/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr>` +
        `<xdr:spPr><a:xfrm>${off}</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr>` +
        `<xdr:txBody><a:bodyPr wrap="none" lIns="0" tIns="0" rIns="0" bIns="0" anchor="ctr"/><a:lstStyle/><a:p><a:pPr algn="ctr"/>` +
        `<a:r><a:rPr lang="fr-FR" sz="${Math.round((sh.size ?? 8) * 100)}" b="${sh.bold ? 1 : 0}"><a:solidFill><a:srgbClr val="${sh.color}"/></a:solidFill>` +
        `<a:latin typeface="Arial"/></a:rPr><a:t>${xml_text(text)}</a:t></a:r></a:p></xdr:txBody></xdr:sp>`));
    }
  }
  const wrapper = new DOMParser().parseFromString(`<w xmlns:xdr="${NS_XDR}" xmlns:a="${NS_A}">${xml.join('')}</w>`, 'application/xml');
  for (const el of Array.from(wrapper.documentElement.children)) root.appendChild(doc.importNode(el, true));
  store(wb, part, doc);
}

const AFTER_FOOTER = ['rowBreaks', 'colBreaks', 'customProperties', 'cellWatches', 'ignoredErrors', 'smartTags', 'drawing',
  'legacyDrawing', 'legacyDrawingHF', 'drawingHF', 'picture', 'oleObjects', 'controls', 'webPublishItems', 'tableParts', 'extLst'];

/** The footer code of a text: left part, Calibri 11, green, every "&" doubled. */
export function footer_code(text: string): string {
  return `&L&"Calibri"&11&K38761D${text.replace(/&/g, '&&')}`;
}

function set_footer(doc: Document, text: string) {
  const root = doc.documentElement;
  let hf = children(doc, 'headerFooter')[0];
  if (!hf) {
    hf = doc.createElementNS(NS_MAIN, 'headerFooter');
    const before = Array.from(root.children).find((e) => AFTER_FOOTER.includes(e.localName));
    root.insertBefore(hf, before ?? null);
  }
  for (const old of children(hf, 'oddFooter')) hf.removeChild(old);
  const odd = doc.createElementNS(NS_MAIN, 'oddFooter');
  odd.textContent = footer_code(text);
  const before = Array.from(hf.children).find((e) => ['evenHeader', 'evenFooter', 'firstHeader', 'firstFooter'].includes(e.localName));
  hf.insertBefore(odd, before ?? null);
}

const AFTER_IGNORED = ['smartTags', 'drawing', 'legacyDrawing', 'legacyDrawingHF', 'drawingHF', 'picture', 'oleObjects', 'controls',
  'webPublishItems', 'tableParts', 'extLst'];

/** A worksheet cut to the form's area: nothing outside it is kept, printed or flagged. */
function trim_to_area(wb: Workbook, path: string, area: [number, number, number, number]) {
  const doc = load(wb, path);
  const root = doc.documentElement;
  const [r1, c1, r2, c2] = area;
  const inside = (ref: string) => {
    const [r, c] = cell_ref(ref);
    return r + 1 >= r1 && r + 1 <= r2 && c + 1 >= c1 && c + 1 <= c2;
  };
  const data = children(doc, 'sheetData')[0];
  for (const row of child_elements(data, 'row')) {
    const n = Number(row.getAttribute('r'));
    if (n < r1 || n > r2) {
      data.removeChild(row);
      continue;
    }
    for (const c of child_elements(row, 'c')) {
      const col = ref_col(c.getAttribute('r')!) + 1;
      if (col < c1 || col > c2) row.removeChild(c);
    }
  }
  const cols = children(doc, 'cols')[0];
  if (cols) {
    for (const col of children(cols, 'col')) {
      const min = Math.max(Number(col.getAttribute('min')), c1);
      const max = Math.min(Number(col.getAttribute('max')), c2);
      if (min > max) cols.removeChild(col);
      else {
        col.setAttribute('min', String(min));
        col.setAttribute('max', String(max));
      }
    }
    if (c2 < 16_384) {
      const add = (min: number, max: number, width: string, hidden: boolean) => {
        const col = doc.createElementNS(NS_MAIN, 'col');
        col.setAttribute('min', String(min));
        col.setAttribute('max', String(max));
        col.setAttribute('width', width);
        col.setAttribute('customWidth', '1');
        if (hidden) col.setAttribute('hidden', '1');
        cols.appendChild(col);
      };
      add(c2 + 1, c2 + 1, '2', false);
      if (c2 + 2 <= 16_384) add(c2 + 2, 16_384, '9.140625', true);
    }
  }
  const merges = children(doc, 'mergeCells')[0];
  if (merges) {
    for (const m of children(merges, 'mergeCell')) {
      const [a, b] = (m.getAttribute('ref') ?? '').split(':');
      if (!inside(a) || !inside(b ?? a)) merges.removeChild(m);
    }
    const left = children(merges, 'mergeCell').length;
    if (left) merges.setAttribute('count', String(left));
    else root.removeChild(merges);
  }
  for (const name of ['dataValidations', 'conditionalFormatting', 'hyperlinks', 'extLst', 'ignoredErrors'])
    for (const e of children(doc, name)) if (e.parentNode === root) root.removeChild(e);
  const ref = `${col_letters(c1)}${r1}:${col_letters(c2)}${r2}`;
  const ignored = doc.createElementNS(NS_MAIN, 'ignoredErrors');
  const rule = doc.createElementNS(NS_MAIN, 'ignoredError');
  rule.setAttribute('sqref', ref);
  rule.setAttribute('numberStoredAsText', '1');
  ignored.appendChild(rule);
  root.insertBefore(ignored, Array.from(root.children).find((e) => AFTER_IGNORED.includes(e.localName)) ?? null);
  const dimension = children(doc, 'dimension')[0];
  if (dimension) dimension.setAttribute('ref', ref);
  for (const view of children(doc, 'sheetView'))
    for (const e of Array.from(view.children)) if (e.localName === 'selection' || e.localName === 'pane') view.removeChild(e);
  row_index.delete(data);
  store(wb, path, doc);
}

/** Removes the worksheets no page used, with their parts and local defined names. */
function drop_unused(wb: Workbook, used: Set<string>) {
  const sheets = children(wb.workbook, 'sheet');
  const removed: number[] = [];
  sheets.forEach((s, i) => {
    const name = s.getAttribute('name')!;
    if (used.has(name)) return;
    removed.push(i);
    const rid = s.getAttributeNS(NS_REL, 'id');
    const path = wb.sheetPaths.get(name)!;
    delete wb.files[path];
    delete wb.files[path.replace('worksheets/', 'worksheets/_rels/') + '.rels'];
    for (const r of Array.from(wb.rels.getElementsByTagNameNS(NS_PKG, 'Relationship')))
      if (r.getAttribute('Id') === rid) r.parentNode!.removeChild(r);
    for (const o of Array.from(wb.types.getElementsByTagNameNS(NS_CT, 'Override')))
      if (o.getAttribute('PartName') === `/${path}`) o.parentNode!.removeChild(o);
    s.parentNode!.removeChild(s);
  });
  for (const dn of children(wb.workbook, 'definedName')) {
    const nm = dn.getAttribute('name') ?? '';
    const local = dn.getAttribute('localSheetId');
    if ((nm !== '_xlnm.Print_Area' && nm !== '_xlnm.Print_Titles') || (local !== null && removed.includes(Number(local)))) {
      dn.parentNode!.removeChild(dn);
      continue;
    }
    if (local !== null) dn.setAttribute('localSheetId', String(Number(local) - removed.filter((x) => x < Number(local)).length));
  }
  const names = children(wb.workbook, 'definedNames')[0];
  if (names && !children(names, 'definedName').length) names.parentNode!.removeChild(names);
  for (const v of children(wb.workbook, 'workbookView')) {
    v.setAttribute('activeTab', '0');
    v.setAttribute('firstSheet', '0');
  }
}

/** Adds a worksheet of plain text lines, one a row, at the end of the workbook. */
function add_text_sheet(wb: Workbook, name: string, lines: string[]) {
  const n = free_sheet_number(wb);
  const path = `xl/worksheets/sheet${n}.xml`;
  const rows = lines
    .map((l, i) => (l ? `<row r="${i + 1}"><c r="A${i + 1}" t="inlineStr"><is><t xml:space="preserve">${xml_text(l)}</t></is></c></row>` : ''))
    .join('');
  wb.files[path] = strToU8(
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="${NS_MAIN}"><cols><col min="1" max="1" width="120" customWidth="1"/></cols><sheetData>${rows}</sheetData></worksheet>`,
  );
  enter_sheet(wb, n, name);
}

/** A workbook made elsewhere (the core's ITE workbook) with the sheet's observations added. */
export function with_observations(bytes: Uint8Array, sheet: Sheet): Uint8Array {
  const lines = extra_lines(sheet);
  if (!lines) return bytes;
  const wb = open_workbook({ files: unzipSync(bytes), sheets: new Map() });
  const files = wb.files;
  add_text_sheet(wb, EXTRA_SHEET_NAME, lines);
  write(files, 'xl/workbook.xml', wb.workbook);
  write(files, 'xl/_rels/workbook.xml.rels', wb.rels);
  write(files, '[Content_Types].xml', wb.types);
  return zipSync(files, { level: 6 });
}

async function replace_logo(files: Files, media: string, logo: Logo) {
  const original = files[media];
  if (!original) return;
  const png = media.toLowerCase().endsWith('.png');
  const picture = await createImageBitmap(new Blob([original as BlobPart]));
  const canvas = document.createElement('canvas');
  canvas.width = picture.width;
  canvas.height = picture.height;
  const g = canvas.getContext('2d')!;
  if (!png) {
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, canvas.width, canvas.height);
  }
  g.drawImage(picture, 0, 0);
  const chosen = await createImageBitmap(new Blob([logo.bytes as BlobPart], { type: logo.png ? 'image/png' : 'image/jpeg' }));
  const k = Math.min(canvas.width / chosen.width, canvas.height / chosen.height);
  const w = chosen.width * k;
  const h = chosen.height * k;
  g.drawImage(chosen, (canvas.width - w) / 2, (canvas.height - h) / 2, w, h);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, png ? 'image/png' : 'image/jpeg', 0.95));
  if (!blob) return;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((x, i) => x === b[i]);
  for (const [path, data] of Object.entries(files)) if (path.startsWith('xl/media/') && same(data, original)) files[path] = bytes;
}

/** One workbook per template used by the sheet: the main one with an empty suffix. */
export async function exportMaintenanceXlsx(sheet: Sheet, logo: Logo | null, footers: Record<string, string>) {
  if (sheet.typeId === 'cdv-ite') {
    const { iteRender } = await import('./types/ite_render');
    return [{ suffix: '', bytes: with_observations(await iteRender(sheet, 'xlsx', logo), sheet) }];
  }
  if (isMt476(sheet.typeId)) {
    let sized: { bytes: Uint8Array; png: boolean; w: number; h: number } | null = null;
    if (logo) {
      try {
        const bitmap = await createImageBitmap(new Blob([logo.bytes as BlobPart]));
        sized = { ...logo, w: bitmap.width, h: bitmap.height };
      } catch {
        // An unreadable logo: the workbook without logo.
      }
    }
    return [{ suffix: '', bytes: exportMt476Xlsx(sheet, sized) }];
  }
  const entry = TEMPLATES[sheet.typeId];
  if (!entry) throw new Error('Pas de modèle Excel pour ce type de fiche.');
  const footer = (footers[sheet.typeId] ?? '').trim();
  const main = typeof entry.file === 'function' ? entry.file(sheet) : entry.file;
  const pages = await sheet_pages(sheet);
  const groups = new Map<string, PageSpec[]>();
  for (const { page } of pages) {
    const name = page.template ?? main;
    groups.set(name, [...(groups.get(name) ?? []), page]);
  }
  const out: { suffix: string; bytes: Uint8Array }[] = [];
  for (const [template, list] of groups) {
    const wb = open_workbook(await form_of(template));
    const files = wb.files;
    const descriptor: Descriptor = await loadTemplate(template);
    const filled = new Map<string, [number, number][]>();
    const copies = new Map<string, number>();
    const used = new Set<string>();
    for (const page of list) {
      const ds = descriptor.sheets.find((s) => s.name === page.sheet);
      if (!ds || !wb.sheetPaths.has(page.sheet)) throw new Error(`Feuille ${page.sheet} absente du gabarit ${descriptor.source}`);
      const rows = page.rows ?? [ds.area[0], ds.area[2]];
      let target = page.sheet;
      const overlaps = (name: string) => (filled.get(name) ?? []).some(([a, b]) => rows[0] <= b && a <= rows[1]);
      if (overlaps(target)) {
        const n = (copies.get(page.sheet) ?? 1) + 1;
        copies.set(page.sheet, n);
        target = `${page.sheet} (${n})`.slice(0, 31);
        copy_sheet(wb, page.sheet, target);
      }
      filled.set(target, [...(filled.get(target) ?? []), rows]);
      used.add(target);
      fill_page(wb, wb.sheetPaths.get(target)!, page, footer, ds);
    }
    for (const name of used) {
      const source = name.replace(/ \(\d+\)$/, '');
      const ds = descriptor.sheets.find((s) => s.name === (wb.sheetPaths.has(source) && descriptor.sheets.some((x) => x.name === name) ? name : source));
      if (ds) trim_to_area(wb, wb.sheetPaths.get(name)!, [ds.area[0], ds.area[1], ds.area[2], ds.area[3]]);
    }
    write(files, 'xl/styles.xml', wb.styles.doc);
    drop_unused(wb, used);
    const notes = template === main ? extra_lines(sheet) : null;
    if (notes) add_text_sheet(wb, EXTRA_SHEET_NAME, notes);
    flush(wb);
    write(files, 'xl/workbook.xml', wb.workbook);
    write(files, 'xl/_rels/workbook.xml.rels', wb.rels);
    write(files, '[Content_Types].xml', wb.types);
    if (logo) {
      const slot = (template === main && entry.logoSrc) || descriptor.sheets.flatMap((s) => s.drawings).find((d) => d.k === 'img')?.src;
      if (slot) await replace_logo(files, slot, logo).catch(() => undefined);
    }
    out.push({ suffix: template === main ? '' : ` - ${template}`, bytes: zipSync(files, { level: 6 }) });
  }
  return out;
}
