// The plan's export: its shapes under a header block, as a PDF 1.4 file written here (standard Helvetica
// fonts, one content stream per page) or as an SVG drawing.
import { StandardFontEmbedder, StandardFonts } from 'pdf-lib';
import { shapes_bounds, text_width, type Shape } from './drawing';
import { PDF_PRODUCT } from '../pdf/product';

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

/** The text as WinAnsi bytes in hexadecimal; a character beyond Latin-1 fails the export. */
export function pdf_hex_text(text: string): string {
  const t = text.replace(/[\u2013\u2014]/g, '-').replace(/\u2019/g, "'");
  let out = '';
  for (const ch of t) {
    const code = ch.codePointAt(0)!;
    if (code > 0xff) throw { message: PDF_CHARACTER_MESSAGE(ch) };
    out += code.toString(16).padStart(2, '0').toUpperCase();
  }
  return `<${out}>`;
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
function shape_ops(shapes: Shape[], ox: number, oy: number, k: number): string[] {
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
      const w = text_width(s.text, s.size) * k;
      const x = s.anchor === 'middle' ? ox + s.x * k - w / 2 : s.anchor === 'end' ? ox + s.x * k - w : ox + s.x * k;
      ops.push(`BT /${s.bold ? 'F2' : 'F1'} ${num(size)} Tf ${fill_ops(s.fill)} ${num(x)} ${Y(s.y)} Td ${pdf_hex_text(s.text)} Tj ET`);
    }
  }
  return ops;
}

const helvetica = () => StandardFontEmbedder.for(StandardFonts.Helvetica as never);

function header_ops(h: ExportHeader, width: number, height: number): string[] {
  const ops: string[] = [];
  const top = height - MARGIN;
  ops.push(`BT /F2 11 Tf 0 0 0 rg ${num(MARGIN)} ${num(top - 11)} Td ${pdf_hex_text(h.title)} Tj ET`);
  h.lines.forEach((line, i) => ops.push(`BT /F1 7.5 Tf 0.2 0.2 0.2 rg ${num(MARGIN)} ${num(top - 26 - i * 11)} Td ${pdf_hex_text(line)} Tj ET`));
  const rightsWidth = helvetica().widthOfTextAtSize(h.rights.replace(/[\u2013\u2014]/g, '-').replace(/\u2019/g, "'"), 7.5);
  ops.push(`BT /F1 7.5 Tf 0.2 0.2 0.2 rg ${num(width - MARGIN - rightsWidth)} ${num(top - 11)} Td ${pdf_hex_text(h.rights)} Tj ET`);
  const ruleY = top - (52 + 11 * h.lines.length) + 4;
  ops.push(`0.086 0.235 0.294 RG 0.8 w [] 0 d ${num(MARGIN)} ${num(ruleY)} m ${num(width - MARGIN)} ${num(ruleY)} l S`);
  return ops;
}

function latin1(text: string): Uint8Array {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}

/** Writes the PDF 1.4 file: catalog, pages, the two fonts, one content stream per page, cross-reference table. */
export function plan_pdf(shapes: Shape[], header: ExportHeader, options: PdfOptions): Uint8Array {
  const [pw, ph] = PAGE[options.format];
  const [bx0, by0, bx1, by1] = shapes_bounds(shapes);
  const bw = Math.max(1, bx1 - bx0);
  const bh = Math.max(1, by1 - by0);
  const headerHeight = 52 + 11 * header.lines.length + 10;
  const area = { x: MARGIN, y: MARGIN, w: pw - 2 * MARGIN, h: ph - 2 * MARGIN - headerHeight };
  const contents: string[] = [];
  if (!options.tile) {
    const k = Math.min(area.w / bw, area.h / bh);
    const ox = area.x + (area.w - bw * k) / 2 - bx0 * k;
    const oy = area.y + area.h - (area.h - bh * k) / 2 + by0 * k;
    contents.push([...header_ops(header, pw, ph), 'q', ...shape_ops(shapes, ox, oy, k), 'Q'].join('\n'));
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
        const numbered = { ...header, rights: `${header.rights}` };
        const pageNo = `Page ${i}/${n}`;
        const pageNoWidth = helvetica().widthOfTextAtSize(pageNo, 7.5);
        contents.push([
          ...header_ops(numbered, pw, ph),
          `BT /F1 7.5 Tf 0.2 0.2 0.2 rg ${num(pw - MARGIN - pageNoWidth)} ${num(ph - MARGIN - 24)} Td ${pdf_hex_text(pageNo)} Tj ET`,
          'q', `${num(area.x)} ${num(area.y)} ${num(area.w)} ${num(area.h)} re W n`, ...shape_ops(shapes, ox, oy, k), 'Q',
        ].join('\n'));
      }
    }
  }
  // Objects: 1 catalog, 2 pages, 3 Helvetica, 4 Helvetica-Bold, 5 info, then per page: page, content.
  const objects: string[] = [];
  const pageIds = contents.map((_, i) => 6 + i * 2);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pageIds.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objects[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>';
  objects[5] = `<< /Creator ${pdf_hex_text(PDF_PRODUCT)} /Producer ${pdf_hex_text(PDF_PRODUCT)} /Title ${pdf_hex_text(header.title)} >>`;
  contents.forEach((content, i) => {
    const id = pageIds[i];
    objects[id] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${num(pw)} ${num(ph)}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${id + 1} 0 R >>`;
    objects[id + 1] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  });
  let body = '%PDF-1.4\n%\xe2\xe3\xcf\xd3\n';
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = body.length;
    body += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = body.length;
  body += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) body += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length} /Root 1 0 R /Info 5 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return latin1(body);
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
  parts.push(`<?xml version="1.0" encoding="UTF-8"?>`);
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
