// The book's printed forms: a plain PDF (A4, standard Helvetica in WinAnsi) and a workbook (Office Open
// XML in a stored ZIP), both built in the page from the book's lines.
import {
  RESULT_LABELS, STATE_LABELS, display_number, fiche_progress, operations_of, words, type CahierVt, type Fiche,
} from './model';

export interface Line {
  text: string;
  bold?: boolean;
  size?: number;
}

// ---- Lines of the book ----

function fiche_lines(f: Fiche): Line[] {
  const out: Line[] = [{ text: `Fiche ${f.template} — ${f.templateTitle} · ${f.identification}`, bold: true, size: 12 }];
  const p = fiche_progress(f);
  out.push({ text: `${p.pointed}/${p.applicable} vérifications pointées` });
  for (const s of f.sections ?? []) {
    out.push({ text: s.title, bold: true });
    for (const op of s.operations) {
      const r = f.records?.[op.id];
      const value = op.applicable ? (r?.value ?? '') : 'NA';
      const who = r && r.value !== 'NA' ? ` · ${r.name} · ${r.date} · visa ${r.visa}` : '';
      const measure = r?.measure ? ` · valeur ${r.measure}` : '';
      out.push({ text: `   ${op.label} : ${value || '—'}${measure}${who}` });
    }
  }
  if (operations_of(f).length === 0) out.push({ text: 'Libellés des opérations à compléter' });
  return out;
}

/** The parts a book is exported by: the whole book, the cover, each piece, all fiches, or one fiche. */
export type Part = 'all' | 'PG' | 'P1' | 'P2' | 'P3' | 'P4' | 'P5' | 'F' | { fiche: string };

export const PART_LABELS: [Exclude<Part, { fiche: string }>, string][] = [
  ['all', 'Cahier complet'],
  ['PG', 'Page de garde · Pour signature'],
  ['P1', 'Pièce 1 · Documents de référence'],
  ['P2', 'Pièce 2 · Documents aide-mémoire'],
  ['P3', 'Pièce 3 · Fiches types génériques'],
  ['P4', 'Pièce 4 · Répertoire des fiches'],
  ['P5', 'Pièce 5 · Réserves et écarts'],
  ['F', 'Fiches · toutes les fiches avec leurs pointages'],
];

/** What a part adds to the file name: " - fiche N" for one fiche, " - <part>" for a piece. */
export function part_suffix(book: CahierVt, part: Part): string {
  if (part === 'all') return '';
  if (typeof part === 'object') {
    const f = book.fiches.find((x) => x.id === part.fiche);
    return ` - fiche ${f?.template ?? ''}`;
  }
  return ` - ${part}`;
}

function cover_lines(book: CahierVt, projectName: string): Line[] {
  const h = book.header;
  const w = words(book);
  return [
    { text: `${w.book} ${display_number(h)}`, bold: true, size: 16 },
    { text: h.title, bold: true, size: 13 },
    { text: `Chantier : ${h.chantier || projectName}` },
    { text: `Établissement : ${h.establishment}` },
    { text: `UO : ${h.uo}   Ligne : ${h.line}   Localisation : ${h.location}` },
    { text: `Périmètre : ${h.perimeter}` },
    { text: `État : ${STATE_LABELS[book.state] ?? book.state}   Édition du ${h.editionDate}` },
    { text: `Préparation : ${h.preparation.name} · ${h.preparation.function} · ${h.preparation.date} · visa ${h.preparation.visa}` },
    { text: `${w.responsible} : ${h.responsible.name} · ${h.responsible.date} · visa ${h.responsible.visa}` },
    { text: '' },
  ];
}

function piece_lines(book: CahierVt, piece: 1 | 2 | 3 | 4 | 5): Line[] {
  const out: Line[] = [];
  switch (piece) {
    case 1:
      out.push({ text: 'Pièce 1 — Documents de référence', bold: true, size: 12 });
      if (book.references.length === 0) out.push({ text: 'Néant' });
      for (const r of book.references) out.push({ text: `${r.document} · indice ${r.index} · ${r.editionDate}` });
      break;
    case 2:
      out.push({ text: 'Pièce 2 — Documents aide-mémoire', bold: true, size: 12 });
      if (book.aideMemoire.length === 0) out.push({ text: 'Néant' });
      for (const a of book.aideMemoire) out.push({ text: `${a.identifier} ${a.version} ${a.versionDate} — ${a.title}` });
      break;
    case 3:
      out.push({ text: 'Pièce 3 — Fiches types génériques', bold: true, size: 12 });
      if (book.generics.length === 0) out.push({ text: 'Néant' });
      for (const g of book.generics) out.push({ text: `${g.template} ${g.templateTitle} · ${g.identification}` });
      break;
    case 4:
      out.push({ text: 'Pièce 4 — Répertoire des fiches', bold: true, size: 12 });
      if (book.fiches.length === 0) out.push({ text: 'Néant' });
      for (const f of book.fiches) {
        const p = fiche_progress(f);
        out.push({ text: `Fiche ${f.template} — ${f.templateTitle} · ${f.identification} · ${p.pointed}/${p.applicable}` });
      }
      break;
    case 5:
      out.push({ text: 'Pièce 5 — Liste des réserves et écarts', bold: true, size: 12 });
      if (book.reserves.length === 0) out.push({ text: 'Néant' });
      for (const r of book.reserves) {
        const state = r.lift
          ? `Levée le ${r.lift.date} · ${r.lift.name} · visa ${r.lift.visa}${r.lift.observations ? ` — ${r.lift.observations}` : ''}`
          : 'Ouverte';
        out.push({ text: `R${r.number} ${r.identification || 'Sans identification'} — ${state}` });
      }
      break;
  }
  return out;
}

/** The lines of a part of the book (the whole book by default). */
export function book_lines(book: CahierVt, projectName: string, part: Part = 'all'): Line[] {
  if (typeof part === 'object') {
    const f = book.fiches.find((x) => x.id === part.fiche);
    return [...cover_lines(book, projectName).slice(0, 2), ...(f ? fiche_lines(f) : []), { text: LEGEND }];
  }
  const head = cover_lines(book, projectName);
  switch (part) {
    case 'PG':
      return head;
    case 'P1':
    case 'P2':
    case 'P3':
    case 'P4':
    case 'P5':
      return [...head.slice(0, 2), ...piece_lines(book, Number(part[1]) as 1 | 2 | 3 | 4 | 5)];
    case 'F':
      return [...head.slice(0, 2), ...book.fiches.flatMap(fiche_lines), { text: LEGEND }];
    default:
      return [
        ...head,
        ...piece_lines(book, 1),
        ...piece_lines(book, 2),
        ...piece_lines(book, 3),
        ...piece_lines(book, 4),
        ...book.fiches.flatMap(fiche_lines),
        ...piece_lines(book, 5),
        { text: LEGEND },
      ];
  }
}

/** The results legend printed with the fiches. */
export const LEGEND = Object.entries(RESULT_LABELS)
  .map(([k, v]) => `${k} ${v}`)
  .join(' · ');

// ---- PDF ----

// WinAnsi codes of the characters outside Latin-1 that French texts use.
const WIN_ANSI: Record<string, number> = {
  '€': 0x80, '‚': 0x82, '„': 0x84, '…': 0x85, '‘': 0x91, '’': 0x92, '“': 0x93, '”': 0x94, '•': 0x95, '–': 0x96,
  '—': 0x97, 'œ': 0x9c, 'Œ': 0x8c, 'Ÿ': 0x9f,
};

function win_ansi(text: string): number[] {
  const out: number[] = [];
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (WIN_ANSI[ch] !== undefined) out.push(WIN_ANSI[ch]);
    else if (code >= 0x20 && code <= 0xff && !(code >= 0x7f && code < 0xa0)) out.push(code);
    else if (ch === '\u202f' || ch === '\u00a0') out.push(0x20);
    else out.push(0x3f);
  }
  return out;
}

function pdf_string(text: string): number[] {
  const out: number[] = [0x28];
  for (const b of win_ansi(text)) {
    if (b === 0x28 || b === 0x29 || b === 0x5c) out.push(0x5c);
    out.push(b);
  }
  out.push(0x29);
  return out;
}

// Average Helvetica advance, for cutting long lines (points per 1 pt of size).
const CHARS_PER_LINE = 95;

function wrap(lines: Line[]): Line[] {
  const out: Line[] = [];
  for (const l of lines) {
    const max = Math.floor(CHARS_PER_LINE * (10 / (l.size ?? 10)));
    let rest = l.text;
    while (rest.length > max) {
      let cut = rest.lastIndexOf(' ', max);
      if (cut <= 0) cut = max;
      out.push({ ...l, text: rest.slice(0, cut) });
      rest = `   ${rest.slice(cut).trimStart()}`;
    }
    out.push({ ...l, text: rest });
  }
  return out;
}

/** A PDF of the lines on A4 pages, with the footer and the page number on each page. */
export function pdf_bytes(lines: Line[], footer: string): Uint8Array {
  const pages: Line[][] = [];
  let current: Line[] = [];
  let y = 800;
  for (const l of wrap(lines)) {
    const step = (l.size ?? 10) + 5;
    if (y - step < 60) {
      pages.push(current);
      current = [];
      y = 800;
    }
    current.push(l);
    y -= step;
  }
  pages.push(current);

  const objects: number[][] = [];
  const enc = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
  const pageIds: number[] = [];
  // 1 catalog, 2 pages, 3 regular font, 4 bold font, then a page and its content per page.
  const first = 5;
  pages.forEach((page, i) => {
    const content: number[] = [];
    let py = 800;
    for (const l of page) {
      const size = l.size ?? 10;
      content.push(...enc(`BT /${l.bold ? 'F2' : 'F1'} ${size} Tf 50 ${py} Td `), ...pdf_string(l.text), ...enc(' Tj ET\n'));
      py -= size + 5;
    }
    content.push(...enc('BT /F1 8 Tf 50 30 Td '), ...pdf_string(`${footer} — page ${i + 1}/${pages.length}`), ...enc(' Tj ET\n'));
    const pageId = first + i * 2;
    pageIds.push(pageId);
    objects[pageId] = enc(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${pageId + 1} 0 R >>`,
    );
    objects[pageId + 1] = [...enc(`<< /Length ${content.length} >>\nstream\n`), ...content, ...enc('\nendstream')];
  });
  objects[1] = enc('<< /Type /Catalog /Pages 2 0 R >>');
  objects[2] = enc(`<< /Type /Pages /Kids [${pageIds.map((p) => `${p} 0 R`).join(' ')}] /Count ${pageIds.length} >>`);
  objects[3] = enc('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  objects[4] = enc('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>');

  const out: number[] = enc('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n');
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = out.length;
    out.push(...enc(`${id} 0 obj\n`), ...objects[id], ...enc('\nendobj\n'));
  }
  const xref = out.length;
  let table = `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) table += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  out.push(...enc(table), ...enc(`trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`));
  return Uint8Array.from(out);
}

// ---- Workbook ----

const CRC_TABLE = (() => {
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

/** A one-sheet workbook, one line of the book per row, with the footer. */
export function xlsx_bytes(lines: Line[], footer: string, sheetName = 'Cahier'): Uint8Array {
  const rows = [...lines, { text: '' }, { text: footer }]
    .map((l, i) => `<row r="${i + 1}"><c r="A${i + 1}" t="inlineStr"${l.bold ? ' s="1"' : ''}><is><t xml:space="preserve">${xml(l.text)}</t></is></c></row>`)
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
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="${ns}/spreadsheetml/2006/main"><fonts count="2"><font><sz val="10"/><name val="Arial"/></font><font><b/><sz val="10"/><name val="Arial"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="2"><xf fontId="0"/><xf fontId="1" applyFont="1"/></cellXfs></styleSheet>`,
    ],
    [
      'xl/worksheets/sheet1.xml',
      `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="${ns}/spreadsheetml/2006/main"><cols><col min="1" max="1" width="120" customWidth="1"/></cols><sheetData>${rows}</sheetData></worksheet>`,
    ],
  ]);
}
