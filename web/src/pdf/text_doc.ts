// A flowing document for the screens' generated PDFs: pages of a given size in millimetres, titles,
// wrapped paragraphs, label–value rows, simple tables, pictures and a footer on every page. Text is drawn with
// embedded Unicode fonts (Liberation Sans, with Noto Sans Arabic for Arabic runs, ordered with the bidirectional
// algorithm); a right-to-left document (the Arabic briefing) is laid out from the right.
import { rgb, type PDFDocument, type PDFFont, type PDFPage, type PDFImage } from 'pdf-lib';
import { new_pdf } from './product';
import { isolated } from '../ui/format';
import { draw_text, embed_font, page_fonts, printable_text, text_width, type FontSource } from './script_fonts';

export const MM = 72 / 25.4;
export const A4: [number, number] = [210, 297];
export const A4_LANDSCAPE: [number, number] = [297, 210];
export const A3_LANDSCAPE: [number, number] = [420, 297];

export interface TextOptions {
  size?: number;
  bold?: boolean;
  indent?: number;
  color?: [number, number, number];
  align?: 'left' | 'center' | 'right';
}

export interface DocOptions {
  /** Laid out right to left (a document in Arabic). */
  rtl?: boolean;
  fonts?: FontSource;
  /** What stands between a field's label and its value: " : " in French, ": " in English and Arabic. */
  colon?: string;
}

export class TextDoc {
  readonly doc: PDFDocument;
  private font!: PDFFont;
  private boldFont!: PDFFont;
  private pageRef: PDFPage | null = null;
  private y = 0;
  private readonly margin = 14;
  private footer = '';
  private pageWord = 'Page';
  private rtlBase = false;
  private colon = ' : ';

  private constructor(doc: PDFDocument, readonly size: [number, number]) {
    this.doc = doc;
  }

  static async create(title: string, size: [number, number], options: DocOptions = {}): Promise<TextDoc> {
    const doc = await new_pdf();
    // The title is metadata, not drawn text: it keeps every script (an Arabic briefing's title), controls aside.
    doc.setTitle(title.replace(/[\u0000-\u001f\u007f]/g, ' ').trim());
    const t = new TextDoc(doc, size);
    const source = options.fonts ?? page_fonts;
    t.font = await embed_font(doc, 'LiberationSans-Regular.ttf', source);
    t.boldFont = await embed_font(doc, 'LiberationSans-Bold.ttf', source);
    t.rtlBase = !!options.rtl;
    t.colon = options.colon ?? ' : ';
    return t;
  }

  get width(): number {
    return this.size[0];
  }

  get inner(): number {
    return this.size[0] - 2 * this.margin;
  }

  /** The footer of every page, and the word before its "i/n" (a translated document gives its own). */
  setFooter(text: string, pageWord = 'Page') {
    this.footer = text;
    this.pageWord = pageWord;
  }

  /** Whether the document is laid out right to left. */
  get rtl(): boolean {
    return this.rtlBase;
  }

  /** The page being written. */
  get current_page(): PDFPage {
    return this.current();
  }

  private clean(text: string): string {
    return printable_text(text, this.font);
  }

  page(): PDFPage {
    this.pageRef = this.doc.addPage([this.size[0] * MM, this.size[1] * MM]);
    this.y = this.margin;
    return this.pageRef;
  }

  private current(): PDFPage {
    return this.pageRef ?? this.page();
  }

  private ensure(height: number) {
    if (!this.pageRef || this.y + height > this.size[1] - this.margin - 8) this.page();
  }

  space(mm: number) {
    this.y += mm;
  }

  textWidth(text: string, size: number, bold = false): number {
    return text_width(bold ? this.boldFont : this.font, text, size, this.rtlBase) / MM;
  }

  /** Lines of at most `width` millimetres, broken at spaces (long words cut). */
  wrap(text: string, size: number, width: number, bold = false): string[] {
    const out: string[] = [];
    for (const para of this.clean(text).split('\n')) {
      let line = '';
      for (const word of para.split(/ +/)) {
        const next = line ? `${line} ${word}` : word;
        if (this.textWidth(next, size, bold) <= width || !line) line = next;
        else {
          out.push(line);
          line = word;
        }
      }
      out.push(line);
    }
    return out;
  }

  /** Draws one line at (x, y) millimetres from the top left. */
  draw(text: string, x: number, y: number, o: TextOptions = {}) {
    const size = o.size ?? 10;
    const font = o.bold ? this.boldFont : this.font;
    const color = rgb(...(o.color ?? [0.1, 0.12, 0.14]));
    const baseline = (this.size[1] - y) * MM - size * 0.8;
    const total = text_width(font, text, size, this.rtlBase);
    let px = x * MM;
    if (o.align === 'right' || (this.rtlBase && o.align !== 'left' && o.align !== 'center')) px = (x + (o.indent ?? 0)) * MM - total;
    if (o.align === 'center') px -= total / 2;
    draw_text(this.current(), text, { x: px, y: baseline, size, font, color, rtlBase: this.rtlBase });
  }

  /** A wrapped paragraph in the flow. */
  text(text: string, o: TextOptions = {}) {
    const size = o.size ?? 10;
    const indent = o.indent ?? 0;
    const lines = this.wrap(text, size, this.inner - indent, o.bold);
    const lh = (size * 1.25) / MM;
    for (const line of lines) {
      this.ensure(lh);
      if (this.rtlBase && !o.align) this.draw(line, this.size[0] - this.margin - indent, this.y, { ...o, align: 'right', indent: 0 });
      else if (o.align === 'center') this.draw(line, this.size[0] / 2, this.y, o);
      else this.draw(line, this.margin + indent, this.y, o);
      this.y += lh;
    }
  }

  title(text: string, size = 14) {
    this.text(text, { size, bold: true });
    this.space(2);
  }

  /** "Label : value" rows, the label in bold. */
  field(label: string, value: string, o: TextOptions = {}) {
    const shown = value || '……………………';
    // The value is laid out on its own (an isolate): right to left "15 s" stays "15 s", not "s 15".
    this.text(`${label}${this.colon}${isolated(shown)}`, o);
  }

  rule() {
    this.ensure(3);
    const page = this.current();
    const y = (this.size[1] - this.y - 1) * MM;
    page.drawLine({ start: { x: this.margin * MM, y }, end: { x: (this.size[0] - this.margin) * MM, y }, thickness: 0.6, color: rgb(0.09, 0.24, 0.29) });
    this.y += 3;
  }

  /**
   * A table with column widths in millimetres; rows wrap within their cells. A cell may hold a picture
   * (`pictures[row][column]`, from `embed`) in place of its text, fitted to the cell at `pictureH` millimetres
   * at most.
   */
  table(widths: number[], header: string[], rows: string[][], size = 8, pictures?: (PDFImage | null | undefined)[][], pictureH = 8) {
    const lh = (size * 1.2) / MM;
    const drawRow = (cells: string[], bold: boolean, images?: (PDFImage | null | undefined)[]) => {
      const wrapped = cells.map((c, i) => (images?.[i] ? [] : this.wrap(c ?? '', size, widths[i] - 2, bold)));
      const h = Math.max(1 * lh, ...wrapped.map((l) => l.length * lh), images?.some((x) => x) ? pictureH : 0) + 2;
      this.ensure(h);
      const page = this.current();
      let x = this.margin;
      wrapped.forEach((lines, i) => {
        page.drawRectangle({
          x: x * MM, y: (this.size[1] - this.y - h) * MM, width: widths[i] * MM, height: h * MM,
          borderColor: rgb(0.55, 0.6, 0.63), borderWidth: 0.5, color: bold ? rgb(0.9, 0.94, 0.96) : undefined,
        });
        // Right to left, a cell's lines end at its right edge.
        const tx = this.rtlBase ? x + widths[i] - 1 : x + 1;
        lines.forEach((l, k) => this.draw(l, tx, this.y + 1 + k * lh, { size, bold }));
        const img = images?.[i];
        if (img) {
          const scale = Math.min((widths[i] - 2) / (img.width / MM), (h - 2) / (img.height / MM));
          const w = (img.width / MM) * scale;
          const ih = (img.height / MM) * scale;
          page.drawImage(img, { x: (x + 1) * MM, y: (this.size[1] - this.y - 1 - ih) * MM, width: w * MM, height: ih * MM });
        }
        x += widths[i];
      });
      this.y += h;
    };
    drawRow(header, true);
    rows.forEach((r, k) => drawRow(r, false, pictures?.[k]));
    this.space(2);
  }

  /** A picture embedded once for the document (for `table`); null when it cannot be read. */
  async embed(bytes: Uint8Array, png: boolean): Promise<PDFImage | null> {
    try {
      return png ? await this.doc.embedPng(bytes) : await this.doc.embedJpg(bytes);
    } catch {
      return null;
    }
  }

  async image(bytes: Uint8Array, png: boolean, maxW: number, maxH: number, caption?: string) {
    let img: PDFImage;
    try {
      img = png ? await this.doc.embedPng(bytes) : await this.doc.embedJpg(bytes);
    } catch {
      return; // an unreadable picture is left out
    }
    const scale = Math.min(maxW / (img.width / MM), maxH / (img.height / MM), 1e9);
    const w = (img.width / MM) * scale;
    const h = (img.height / MM) * scale;
    this.ensure(h + (caption ? 6 : 2));
    this.current().drawImage(img, { x: this.margin * MM, y: (this.size[1] - this.y - h) * MM, width: w * MM, height: h * MM });
    this.y += h + 1;
    if (caption) this.text(caption, { size: 8 });
  }

  /** The bytes, with "Page i/n" and the footer on every page. */
  async bytes(): Promise<Uint8Array> {
    if (!this.pageRef) this.page();
    const pages = this.doc.getPages();
    pages.forEach((p, i) => {
      this.pageRef = p;
      const y = this.size[1] - 8;
      if (this.footer) this.draw(this.footer, this.margin, y, { size: 7, color: [0.35, 0.4, 0.43], align: this.rtlBase ? 'left' : undefined });
      this.draw(`${this.pageWord} ${i + 1}/${pages.length}`, this.size[0] - this.margin, y, { size: 7, align: 'right', color: [0.35, 0.4, 0.43] });
    });
    return this.doc.save({ useObjectStreams: true });
  }
}

/** A picture given as a data URL (PNG or JPEG), as bytes. */
export function picture_of(url: string | null | undefined): { bytes: Uint8Array; png: boolean } | null {
  const m = /^data:image\/(png|jpe?g);base64,(.*)$/i.exec(url ?? '');
  if (!m) return null;
  return { bytes: Uint8Array.from(atob(m[2]), (c) => c.charCodeAt(0)), png: m[1].toLowerCase() === 'png' };
}
