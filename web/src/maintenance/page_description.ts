// The description of one printed page of a maintenance sheet laid over its workbook form: what the page
// builders give and what the PDF renderer and the Excel writer fill.
import type { Sheet } from './model';
import type { CellValue, Descriptor, Drawing } from './descriptor';
import type { PDFPage } from 'pdf-lib';

export type { CellValue, Run } from './descriptor';

/** A point of a drawing: a cell plus fractions of its width and height. */
export interface CellPoint {
  ref: string;
  fx: number;
  fy: number;
}

/** A diagonal across a block (both diagonals with `both`), the block filled first when `fill` is given. */
export interface Cross {
  from: string;
  to: string;
  both?: boolean;
  fill?: string;
}

export interface Trace {
  points: CellPoint[];
  color: string;
  width: number;
  opacity?: number;
}

/** An ellipse, or a text centred between two points. */
export interface Shape {
  kind: 'ellipse' | 'text';
  from: CellPoint;
  to: CellPoint;
  color: string;
  width?: number;
  fill?: string;
  text?: string;
  size?: number;
  bold?: boolean;
}

export interface PageSpec {
  sheet: string;
  template?: string;
  rows?: [number, number];
  clear?: string[];
  values?: Record<string, CellValue>;
  like?: Record<string, string | { from: string; keepFill?: boolean }>;
  append?: Record<string, string>;
  colors?: Record<string, string>;
  crosses?: Cross[];
  traces?: Trace[];
  shapes?: Shape[];
  plainMerges?: string[];
  anchorBorderColor?: string;
  /** PDF only, from a drawer: drawings of the form left out of this page. */
  hideDrawings?: (drawing: Drawing, index: number) => boolean;
  /** PDF only: a text written in a drawing of the form in place of its own. */
  drawingText?: (drawing: Drawing, index: number) => string | null | undefined;
  /** PDF only: drawn last over the page, with the box of a cell (points from the page's top-left corner). */
  overlay?: (page: PDFPage, box: (ref: string) => { x: number; y: number; w: number; h: number }) => void | Promise<void>;
}

export interface TemplateEntry {
  file: string | ((sheet: Sheet) => string);
  pages: (sheet: Sheet, descriptor: Descriptor) => PageSpec[];
  logoSrc?: string;
}
