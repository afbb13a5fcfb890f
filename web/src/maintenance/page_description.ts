// The description of one printed page of a maintenance sheet laid over its workbook form: what the page
// builders give and what the PDF renderer and the Excel writer fill.
import type { Sheet } from './model';
import type { CellValue, Descriptor } from './descriptor';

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
}

export interface TemplateEntry {
  file: string | ((sheet: Sheet) => string);
  pages: (sheet: Sheet, descriptor: Descriptor) => PageSpec[];
  logoSrc?: string;
}
