// Barcodes read inside the page with the ZXing reader compiled to WebAssembly. Its module file is one of the
// page's own assets ("/assets/zxing_reader-<hash>.wasm"): nothing is fetched from elsewhere.
import { prepareZXingModule, readBarcodes, type ReaderOptions } from 'zxing-wasm/reader';
import wasmUrl from 'zxing-wasm/reader/zxing_reader.wasm?url';
import { empty_reading, merge_readings, read_label_text, type LabelReading } from './labels';

let prepared = false;
function prepare() {
  if (prepared) return;
  prepared = true;
  prepareZXingModule({
    overrides: {
      locateFile: (path: string, prefix: string) => (path.endsWith('.wasm') ? wasmUrl : prefix + path),
    },
  });
}

const OPTIONS: ReaderOptions = {
  formats: ['Code128', 'Code39', 'Code93', 'ITF', 'EAN13', 'DataMatrix', 'QRCode'],
  maxNumberOfSymbols: 6,
  tryHarder: true,
  tryRotate: true,
};

export interface Point {
  x: number;
  y: number;
}
export interface FoundCode {
  text: string;
  points: Point[];
}

/** The valid, non-blank codes of an image, trimmed, with their four corners. */
export async function decode(image: ImageData): Promise<FoundCode[]> {
  prepare();
  const results = await readBarcodes(image, OPTIONS);
  return results
    .filter((r) => r.isValid && r.text.trim() !== '')
    .map((r) => ({
      text: r.text.trim(),
      points: [r.position.topLeft, r.position.topRight, r.position.bottomRight, r.position.bottomLeft],
    }));
}

export const MAX_SIDE = 2400;

/** The image drawn on a canvas at most `max` pixels on its longer side. */
export function scaled_canvas(source: CanvasImageSource & { width: number; height: number }, sw: number, sh: number, max = MAX_SIDE, crop?: [number, number, number, number]) {
  const [cx, cy, cw, ch] = crop ?? [0, 0, sw, sh];
  const scale = Math.min(1, max / Math.max(cw, ch));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(cw * scale));
  canvas.height = Math.max(1, Math.round(ch * scale));
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
  ctx.drawImage(source, cx, cy, cw, ch, 0, 0, canvas.width, canvas.height);
  return { canvas, ctx, scale };
}

/** Crops tried while the symbol or the date is missing: the centre, then the four corners. */
export const CROPS: [number, number, number][] = [
  [0.15, 0.15, 0.7],
  [0, 0, 0.6],
  [0.4, 0, 0.6],
  [0, 0.4, 0.6],
  [0.4, 0.4, 0.6],
];

export interface ImageReading {
  reading: LabelReading;
  codes: FoundCode[];
  canvas: HTMLCanvasElement;
}

/** Reads a frame or a photo (at most `max` pixels a side): the whole image, then crops while the symbol or the date is missing. */
export async function read_image(source: CanvasImageSource, width: number, height: number, max = MAX_SIDE): Promise<ImageReading> {
  const whole = scaled_canvas(source as HTMLCanvasElement, width, height, max);
  const codes = await decode(whole.ctx.getImageData(0, 0, whole.canvas.width, whole.canvas.height));
  let reading = empty_reading();
  const absorb = (found: FoundCode[]) => {
    for (const c of found) {
      const r = read_label_text(c.text);
      if (r) reading = merge_readings(reading, r);
    }
  };
  absorb(codes);
  for (const [fx, fy, size] of CROPS) {
    if (reading.symbol && reading.manufactured) break;
    const crop: [number, number, number, number] = [fx * width, fy * height, size * width, size * height];
    const part = scaled_canvas(source as HTMLCanvasElement, width, height, max, crop);
    const found = await decode(part.ctx.getImageData(0, 0, part.canvas.width, part.canvas.height));
    // The corners of a crop's codes are given in the whole scaled image.
    const ratio = whole.scale / part.scale;
    for (const f of found) {
      if (codes.some((c) => c.text === f.text)) continue;
      codes.push({
        text: f.text,
        points: f.points.map((p) => ({ x: crop[0] * whole.scale + p.x * ratio, y: crop[1] * whole.scale + p.y * ratio })),
      });
    }
    absorb(found);
  }
  return { reading, codes, canvas: whole.canvas };
}

/** A photo file read as an image. */
export async function read_photo(file: Blob): Promise<ImageReading> {
  const bitmap = await createImageBitmap(file);
  try {
    return await read_image(bitmap, bitmap.width, bitmap.height);
  } finally {
    bitmap.close();
  }
}
