// Straight segments of a PDF page's drawing, read from its operator list: only stroked paths drawn with a
// visible stroke, through the page's viewport and the current transformation matrix; a curve counts only
// when it is straight (its control points lie on its chord).
import type { Segment } from './words';

type Matrix = [number, number, number, number, number, number];

export interface OperatorList {
  fnArray: number[];
  argsArray: unknown[];
}

/** The operator codes used here (PDF.js `OPS`). */
export interface Ops {
  save: number;
  restore: number;
  transform: number;
  setGState: number;
  constructPath: number;
  stroke: number;
  closeStroke: number;
  fillStroke: number;
  eoFillStroke: number;
  closeFillStroke: number;
  closeEOFillStroke: number;
}

const DRAW = { moveTo: 0, lineTo: 1, curveTo: 2, quadraticCurveTo: 3, closePath: 4 };

function multiply(a: Matrix, b: Matrix): Matrix {
  return [
    a[0] * b[0] + a[2] * b[1],
    a[1] * b[0] + a[3] * b[1],
    a[0] * b[2] + a[2] * b[3],
    a[1] * b[2] + a[3] * b[3],
    a[0] * b[4] + a[2] * b[5] + a[4],
    a[1] * b[4] + a[3] * b[5] + a[5],
  ];
}

function apply(m: Matrix, x: number, y: number): [number, number] {
  return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
}

/** True when every control point lies within 0.2 units of the chord and projects onto it. */
export function straight_curve(p0: [number, number], controls: [number, number][], p1: [number, number]): boolean {
  const dx = p1[0] - p0[0];
  const dy = p1[1] - p0[1];
  const len2 = dx * dx + dy * dy;
  for (const c of controls) {
    const t = (c[0] - p0[0]) * dx + (c[1] - p0[1]) * dy;
    if (t < 0 || t > len2 + 0.1) return false;
    const cross = Math.abs((c[0] - p0[0]) * dy - (c[1] - p0[1]) * dx);
    const distance = len2 === 0 ? Math.hypot(c[0] - p0[0], c[1] - p0[1]) : cross / Math.sqrt(len2);
    if (distance > 0.2) return false;
  }
  return true;
}

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

/**
 * The segments of an operator list in view coordinates ({x, y, x2, y2}), at most `max` (100,000 by default); the
 * collection stops once more than the maximum were gathered.
 */
export function vectorLinesFromOperators(
  list: OperatorList,
  viewportTransform: Matrix,
  OPS: Ops,
  max = 100_000,
): Segment[] {
  const out: Segment[] = [];
  const stack: { m: Matrix; alpha: number }[] = [];
  let ctm: Matrix = IDENTITY;
  let alpha = 1;
  const stroking = new Set([OPS.stroke, OPS.closeStroke, OPS.fillStroke, OPS.eoFillStroke, OPS.closeFillStroke, OPS.closeEOFillStroke]);
  for (let i = 0; i < list.fnArray.length && out.length <= max; i++) {
    const fn = list.fnArray[i];
    const args = list.argsArray[i] as unknown[];
    if (fn === OPS.save) stack.push({ m: ctm, alpha });
    else if (fn === OPS.restore) {
      const top = stack.pop();
      ctm = top?.m ?? IDENTITY;
      alpha = top?.alpha ?? 1;
    } else if (fn === OPS.transform) {
      ctm = multiply(ctm, args as unknown as Matrix);
    } else if (fn === OPS.setGState) {
      for (const entry of (args?.[0] as [string, unknown][]) ?? []) {
        if (entry[0] === 'CA' && typeof entry[1] === 'number') alpha = entry[1];
      }
    } else if (fn === OPS.constructPath) {
      const paint = args[0] as number;
      if (!stroking.has(paint) || alpha <= 0) continue;
      const data = (args[1] as ArrayLike<number>[] | null)?.[0];
      if (!data) continue;
      const m = multiply(viewportTransform, ctm);
      const P = (x: number, y: number) => apply(m, x, y);
      let current: [number, number] | null = null;
      let start: [number, number] | null = null;
      const push = (a: [number, number], b: [number, number]) => out.push({ x: a[0], y: a[1], x2: b[0], y2: b[1] });
      for (let k = 0; k < data.length && out.length <= max; ) {
        const op = data[k];
        if (op === DRAW.moveTo) {
          current = start = P(data[k + 1], data[k + 2]);
          k += 3;
        } else if (op === DRAW.lineTo) {
          const p = P(data[k + 1], data[k + 2]);
          if (current) push(current, p);
          current = p;
          k += 3;
        } else if (op === DRAW.curveTo) {
          const c1 = P(data[k + 1], data[k + 2]);
          const c2 = P(data[k + 3], data[k + 4]);
          const p = P(data[k + 5], data[k + 6]);
          if (current && straight_curve(current, [c1, c2], p)) push(current, p);
          current = p;
          k += 7;
        } else if (op === DRAW.quadraticCurveTo) {
          const c1 = P(data[k + 1], data[k + 2]);
          const p = P(data[k + 3], data[k + 4]);
          if (current && straight_curve(current, [c1], p)) push(current, p);
          current = p;
          k += 5;
        } else if (op === DRAW.closePath) {
          if (current && start && (current[0] !== start[0] || current[1] !== start[1])) push(current, start);
          current = start;
          k += 1;
        } else {
          break; // any other path operator ends the path
        }
      }
    }
  }
  return out;
}
