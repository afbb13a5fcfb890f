// The plan's export: its shapes under a header block, as a PDF whose content streams are written here (one a
// page, the texts in embedded subsets of Liberation Sans and, for Arabic, Noto Sans Arabic), or as an SVG drawing.
import { PDFName, type PDFDocument, type PDFFont } from 'pdf-lib';
import { shapes_bounds, type Shape } from './drawing';
import { new_pdf } from '../pdf/product';
import { embed_font, missing_character, page_fonts, script_pieces, text_width, type FontSource } from '../pdf/script_fonts';

export const PDF_CHARACTER_MESSAGE = (c: string) => `Caractère non pris en charge dans le PDF : ${c}. Utilisez l’export SVG.`;
export const PAGE_LIMIT_MESSAGE = 'Export limité à 100 pages. Réduisez le plan ou choisissez le cadrage global.';
export const CANCELLED_MESSAGE = 'Export annulé : aucun fichier écrit.';
export const DONE_MESSAGE = 'Export enregistré dans le fichier choisi.';

export interface ExportHeader {
  title: string;
  lines: string[];
  rights: string;
}

export interface PdfOptions {
  format: 'A4' | 'A3';
  tile: boolean;
}

const PAGE = { A4: [841.89, 595.28], A3: [1190.55, 841.89] } as const;
const MARGIN = 28;
const KAPPA = 0.55228475;

function num(v: number): string {
  const r = Math.round(v * 100) / 100;
  return Object.is(r, -0) ? '0' : String(r);
}

function rgb(hex: string): [number, number, number] {
  const m = /^#?([0-9a-f]{6})/i.exec(hex);
  if (!m) return [0, 0, 0];
  const n = parseInt(m[1], 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

/** The text as the plan prints it: en and em dashes as "-", the typographic apostrophe as "'". */
export function plan_text(text: string): string {
  return text.replace(/[\u2013\u2014]/g, '-').replace(/\u2019/g, "'");
}

/** The fonts of one export and the names its pages give them. */
interface PlanFonts {
  regular: PDFFont;
  bold: PDFFont;
  names: Map<PDFFont, string>;
}

/**
 * One line of text from (x, y) as content operators: each piece in the font of its script, one after the other;
 * a character neither font holds fails the export with its own sentence.
 */
function text_ops(f: PlanFonts, bold: boolean, size: number, fill: string, x: number, y: number, text: string): string {
  const font = bold ? f.bold : f.regular;
  const shown = plan_text(text);
  const missing = missing_character(shown, font);
  if (missing) throw { message: PDF_CHARACTER_MESSAGE(missing) };
  const ops: string[] = [];
  let px = x;
  for (const piece of script_pieces(shown, font)) {
    let name = f.names.get(piece.font);
    if (!name) f.names.set(piece.font, (name = `F${f.names.size + 1}`));
    ops.push(`BT /${name} ${num(size)} Tf ${fill_ops(fill)} ${num(px)} ${num(y)} Td ${piece.font.encodeText(piece.text).toString()} Tj ET`);
    px += piece.font.widthOfTextAtSize(piece.text, size);
  }
  return ops.join(' ');
}

function stroke_ops(colour: string, width: number, dash?: boolean): string {
  const [r, g, b] = rgb(colour);
  return `${num(r)} ${num(g)} ${num(b)} RG ${num(width)} w ${dash ? '[4 3] 0 d' : '[] 0 d'}`;
}

function fill_ops(colour: string): string {
  const [r, g, b] = rgb(colour);
  return `${num(r)} ${num(g)} ${num(b)} rg`;
}

/** The content operators of shapes, in drawing units mapped by (x, y) → (ox + x·k, oy − y·k). */
function shape_ops(f: PlanFonts, shapes: Shape[], ox: number, oy: number, k: number): string[] {
  const X = (x: number) => num(ox + x * k);
  const Y = (y: number) => num(oy - y * k);
  const ops: string[] = [];
  for (const s of shapes) {
    if (s.type === 'line') {
      ops.push(`${stroke_ops(s.stroke, s.width * k, s.dash)} ${X(s.x1)} ${Y(s.y1)} m ${X(s.x2)} ${Y(s.y2)} l S`);
    } else if (s.type === 'polyline' || s.type === 'polygon') {
      const p = s.points;
      let path = `${X(p[0])} ${Y(p[1])} m`;
      for (let i = 2; i + 1 < p.length; i += 2) path += ` ${X(p[i])} ${Y(p[i + 1])} l`;
      if (s.type === 'polygon') {
        ops.push(`${stroke_ops(s.stroke, s.width * k)} ${s.fill ? fill_ops(s.fill) + ' ' : ''}${path} h ${s.fill ? 'B' : 'S'}`);
      } else {
        ops.push(`${stroke_ops(s.stroke, s.width * k, s.dash)} ${path} S`);
      }
    } else if (s.type === 'rect') {
      ops.push(`${stroke_ops(s.stroke, s.width * k, s.dash)} ${s.fill ? fill_ops(s.fill) + ' ' : ''}${X(s.x)} ${Y(s.y + s.h)} ${num(s.w * k)} ${num(s.h * k)} re ${s.fill ? 'B' : 'S'}`);
    } else if (s.type === 'circle') {
      const cx = ox + s.cx * k, cy = oy - s.cy * k, r = s.r * k, c = r * KAPPA;
      const path = [
        `${num(cx + r)} ${num(cy)} m`,
        `${num(cx + r)} ${num(cy + c)} ${num(cx + c)} ${num(cy + r)} ${num(cx)} ${num(cy + r)} c`,
        `${num(cx - c)} ${num(cy + r)} ${num(cx - r)} ${num(cy + c)} ${num(cx - r)} ${num(cy)} c`,
        `${num(cx - r)} ${num(cy - c)} ${num(cx - c)} ${num(cy - r)} ${num(cx)} ${num(cy - r)} c`,
        `${num(cx + c)} ${num(cy - r)} ${num(cx + r)} ${num(cy - c)} ${num(cx + r)} ${num(cy)} c`,
      ].join(' ');
      ops.push(`${stroke_ops(s.stroke, s.width * k)} ${s.fill ? fill_ops(s.fill) + ' ' : ''}${path} h ${s.fill ? 'B' : 'S'}`);
    } else {
      const size = s.size * k;
      const w = text_width(s.bold ? f.bold : f.regular, plan_text(s.text), size);
      const x = s.anchor === 'middle' ? ox + s.x * k - w / 2 : s.anchor === 'end' ? ox + s.x * k - w : ox + s.x * k;
      ops.push(text_ops(f, !!s.bold, size, s.fill, x, oy - s.y * k, s.text));
    }
  }
  return ops;
}

function header_ops(f: PlanFonts, h: ExportHeader, width: number, height: number): string[] {
  const ops: string[] = [];
  const top = height - MARGIN;
  ops.push(text_ops(f, true, 11, '#000000', MARGIN, top - 11, h.title));
  h.lines.forEach((line, i) => ops.push(text_ops(f, false, 7.5, '#333333', MARGIN, top - 26 - i * 11, line)));
  const rightsWidth = text_width(f.regular, plan_text(h.rights), 7.5);
  ops.push(text_ops(f, false, 7.5, '#333333', width - MARGIN - rightsWidth, top - 11, h.rights));
  const ruleY = top - (52 + 11 * h.lines.length) + 4;
  ops.push(`0.086 0.235 0.294 RG 0.8 w [] 0 d ${num(MARGIN)} ${num(ruleY)} m ${num(width - MARGIN)} ${num(ruleY)} l S`);
  return ops;
}

/** Writes the PDF: the product as its maker, the plan's title, the fonts, one content stream per page. */
export async function plan_pdf(shapes: Shape[], header: ExportHeader, options: PdfOptions, fonts: FontSource = page_fonts): Promise<Uint8Array> {
  const [pw, ph] = PAGE[options.format];
  const [bx0, by0, bx1, by1] = shapes_bounds(shapes);
  const bw = Math.max(1, bx1 - bx0);
  const bh = Math.max(1, by1 - by0);
  const headerHeight = 52 + 11 * header.lines.length + 10;
  const area = { x: MARGIN, y: MARGIN, w: pw - 2 * MARGIN, h: ph - 2 * MARGIN - headerHeight };
  const doc: PDFDocument = await new_pdf();
  doc.setTitle(header.title);
  const f: PlanFonts = {
    regular: await embed_font(doc, 'LiberationSans-Regular.ttf', fonts),
    bold: await embed_font(doc, 'LiberationSans-Bold.ttf', fonts),
    names: new Map(),
  };
  const contents: string[] = [];
  if (!options.tile) {
    const k = Math.min(area.w / bw, area.h / bh);
    const ox = area.x + (area.w - bw * k) / 2 - bx0 * k;
    const oy = area.y + area.h - (area.h - bh * k) / 2 + by0 * k;
    contents.push([...header_ops(f, header, pw, ph), 'q', ...shape_ops(f, shapes, ox, oy, k), 'Q'].join('\n'));
  } else {
    const k = 0.7;
    const cols = Math.ceil((bw * k) / area.w);
    const rows = Math.ceil((bh * k) / area.h);
    if (cols * rows > 100) throw { message: PAGE_LIMIT_MESSAGE };
    const n = cols * rows;
    let i = 0;
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < cols; c++) {
        i++;
        const ox = area.x - c * area.w - bx0 * k;
        const oy = area.y + area.h + r * area.h + by0 * k;
        const pageNo = `Page ${i}/${n}`;
        contents.push([
          ...header_ops(f, header, pw, ph),
          text_ops(f, false, 7.5, '#333333', pw - MARGIN - text_width(f.regular, pageNo, 7.5), ph - MARGIN - 24, pageNo),
          'q', `${num(area.x)} ${num(area.y)} ${num(area.w)} ${num(area.h)} re W n`, ...shape_ops(f, shapes, ox, oy, k), 'Q',
        ].join('\n'));
      }
    }
  }
  for (const content of contents) {
    const page = doc.addPage([pw, ph]);
    for (const [font, name] of f.names) page.node.setFontDictionary(PDFName.of(name), font.ref);
    page.node.addContentStream(doc.context.register(doc.context.flateStream(content)));
  }
  return doc.save();
}

function esc(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The SVG drawing: white background, the shapes, and the header block below them. */
export function plan_svg(shapes: Shape[], header: ExportHeader): string {
  const [bx0, by0, bx1, by1] = shapes_bounds(shapes);
  const drawingWidth = bx1 - bx0;
  const width = Math.max(900, drawingWidth);
  const x0 = bx0 - (width - drawingWidth) / 2;
  const y0 = by0 - 30;
  const headerHeight = 90 + 16 * header.lines.length;
  const height = by1 - y0 + headerHeight;
  const parts: string[] = [];
  parts.push(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="${num(x0)} ${num(y0)} ${num(width)} ${num(height)}" width="${num(width)}" height="${num(height)}">`);
  parts.push(`<rect x="${num(x0)}" y="${num(y0)}" width="${num(width)}" height="${num(height)}" fill="#ffffff"/>`);
  for (const s of shapes) {
    const dash = 'dash' in s && s.dash ? ' stroke-dasharray="4 3"' : '';
    if (s.type === 'line') {
      parts.push(`<line x1="${num(s.x1)}" y1="${num(s.y1)}" x2="${num(s.x2)}" y2="${num(s.y2)}" stroke="${s.stroke}" stroke-width="${num(s.width)}"${dash}/>`);
    } else if (s.type === 'polyline' || s.type === 'polygon') {
      const pts: string[] = [];
      for (let i = 0; i + 1 < s.points.length; i += 2) pts.push(`${num(s.points[i])},${num(s.points[i + 1])}`);
      const fill = s.type === 'polygon' ? (s.fill ?? 'none') : 'none';
      parts.push(`<${s.type} points="${pts.join(' ')}" stroke="${s.stroke}" stroke-width="${num(s.width)}" fill="${fill}"${dash}/>`);
    } else if (s.type === 'rect') {
      parts.push(`<rect x="${num(s.x)}" y="${num(s.y)}" width="${num(s.w)}" height="${num(s.h)}" stroke="${s.stroke}" stroke-width="${num(s.width)}" fill="${s.fill ?? 'none'}"${dash}/>`);
    } else if (s.type === 'circle') {
      parts.push(`<circle cx="${num(s.cx)}" cy="${num(s.cy)}" r="${num(s.r)}" stroke="${s.stroke}" stroke-width="${num(s.width)}" fill="${s.fill ?? 'none'}"/>`);
    } else {
      parts.push(`<text x="${num(s.x)}" y="${num(s.y)}" font-family="Arial" font-size="${num(s.size)}"${s.bold ? ' font-weight="bold"' : ''} fill="${s.fill}" text-anchor="${s.anchor ?? 'start'}">${esc(s.text)}</text>`);
    }
  }
  const hy = by1 + 20;
  parts.push(`<line x1="${num(x0 + 20)}" y1="${num(hy)}" x2="${num(x0 + width - 20)}" y2="${num(hy)}" stroke="#163c4b" stroke-width="1"/>`);
  parts.push(`<text x="${num(x0 + 20)}" y="${num(hy + 28)}" font-family="Arial" font-size="18" font-weight="bold" fill="#000000">${esc(header.title)}</text>`);
  parts.push(`<text x="${num(x0 + width - 20)}" y="${num(hy + 28)}" font-family="Arial" font-size="11" fill="#333333" text-anchor="end">${esc(header.rights)}</text>`);
  header.lines.forEach((line, i) =>
    parts.push(`<text x="${num(x0 + 20)}" y="${num(hy + 50 + i * 16)}" font-family="Arial" font-size="11" fill="#333333">${esc(line)}</text>`),
  );
  parts.push('</svg>');
  return parts.join('\n') + '\n';
}
