// The plainest correct writer of a workbook's cells: each worksheet's rows and cells written out as text from
// values held in arrays, the other parts as they are, zipped with fflate at the page's level. The cells come
// from a workbook the page wrote (read once, before any timing), so both sides write the same cells.
import { strFromU8, strToU8, unzipSync, zipSync } from 'fflate';

type Attrs = [string, string][];
/** What a cell holds: a value, a formula with its cached value, or an inline text (plain or in runs). */
type Part =
  | { k: 'v'; text: string }
  | { k: 'f'; attrs: Attrs; text: string }
  | { k: 'is'; items: ({ plain: true; attrs: Attrs; text: string } | { plain: false; props: { name: string; attrs: Attrs }[] | null; attrs: Attrs; text: string })[] };

interface Cell {
  attrs: Attrs;
  parts: Part[];
}

interface Row {
  attrs: Attrs;
  cells: Cell[];
}

interface Worksheet {
  head: string;
  rows: Row[];
  tail: string;
}

/** A workbook as a direct writer holds it: its parts in order, worksheets as rows of cells. */
export interface Cells {
  parts: [string, Uint8Array | Worksheet][];
}

const attrs_of = (e: Element): Attrs => Array.from(e.attributes).map((a) => [a.name, a.value]);
const kids = (e: Element) => Array.from(e.children);

function cell_of(c: Element): Cell {
  const parts: Part[] = kids(c).map((x): Part => {
    if (x.localName === 'v') return { k: 'v', text: x.textContent ?? '' };
    if (x.localName === 'f') return { k: 'f', attrs: attrs_of(x), text: x.textContent ?? '' };
    if (x.localName !== 'is') throw new Error(`cell part ${x.localName}`);
    return {
      k: 'is',
      items: kids(x).map((r) => {
        if (r.localName === 't') return { plain: true as const, attrs: attrs_of(r), text: r.textContent ?? '' };
        const pr = kids(r).find((e) => e.localName === 'rPr');
        const t = kids(r).find((e) => e.localName === 't')!;
        return { plain: false as const, props: pr ? kids(pr).map((p) => ({ name: p.localName, attrs: attrs_of(p) })) : null, attrs: attrs_of(t), text: t.textContent ?? '' };
      }),
    };
  });
  return { attrs: attrs_of(c), parts };
}

/** The cells of a workbook's worksheets and its other parts, read from its bytes. */
export function cells_of(bytes: Uint8Array): Cells {
  const files = unzipSync(bytes);
  const parts: Cells['parts'] = [];
  for (const [path, data] of Object.entries(files)) {
    if (!/^xl\/worksheets\/sheet\d+\.xml$/.test(path)) {
      parts.push([path, data]);
      continue;
    }
    const text = strFromU8(data);
    const open = text.indexOf('<sheetData');
    const close = text.indexOf('</sheetData>');
    const head = text.slice(0, open);
    const tail = close < 0 ? text.slice(text.indexOf('/>', open) + 2) : text.slice(close + '</sheetData>'.length);
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    const data_el = doc.getElementsByTagName('sheetData')[0];
    const rows = kids(data_el).map((row) => ({ attrs: attrs_of(row), cells: kids(row).map(cell_of) }));
    parts.push([path, { head, rows, tail }]);
  }
  return { parts };
}

const text = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const attr = (t: string) =>
  t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/\t/g, '&#9;').replace(/\n/g, '&#10;').replace(/\r/g, '&#13;');

function open_tag(name: string, attrs: Attrs): string {
  let s = `<${name}`;
  for (const [k, v] of attrs) s += ` ${k}="${attr(v)}"`;
  return s;
}

function element(name: string, attrs: Attrs, body: string): string {
  return body ? `${open_tag(name, attrs)}>${body}</${name}>` : `${open_tag(name, attrs)}/>`;
}

function cell_xml(c: Cell): string {
  let body = '';
  for (const p of c.parts) {
    if (p.k === 'v') body += element('v', [], text(p.text));
    else if (p.k === 'f') body += element('f', p.attrs, text(p.text));
    else {
      let runs = '';
      for (const item of p.items) {
        if (item.plain) runs += element('t', item.attrs, text(item.text));
        else {
          const props = item.props === null ? '' : element('rPr', [], item.props.map((x) => element(x.name, x.attrs, '')).join(''));
          runs += `<r>${props}${element('t', item.attrs, text(item.text))}</r>`;
        }
      }
      body += element('is', [], runs);
    }
  }
  return element('c', c.attrs, body);
}

/** The workbook's bytes, written from its cells. */
export function write_cells(book: Cells): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  for (const [path, part] of book.parts) {
    if (part instanceof Uint8Array) {
      files[path] = part;
      continue;
    }
    let rows = '';
    for (const row of part.rows) rows += element('row', row.attrs, row.cells.map(cell_xml).join(''));
    files[path] = strToU8(`${part.head}${rows ? `<sheetData>${rows}</sheetData>` : '<sheetData/>'}${part.tail}`);
  }
  return zipSync(files, { level: 6 });
}

/** The parts of two workbooks that differ, by name (the check that both sides wrote the same workbook). */
export function differing_parts(a: Uint8Array, b: Uint8Array): string[] {
  const x = unzipSync(a);
  const y = unzipSync(b);
  const names = [...new Set([...Object.keys(x), ...Object.keys(y)])];
  return names.filter((n) => !x[n] || !y[n] || x[n].length !== y[n].length || x[n].some((v, i) => v !== y[n][i]));
}
