// The field scanner's course, frame after frame: readings merged, the symbol announced, and the end of the scan
// once the date is read too or 1,200 ms after the symbol. Pure: the caller owns the camera and the clock.
import { empty_reading, merge_readings, type LabelReading } from './labels';

export const FIELD_SCAN = {
  firstMs: 250,
  everyMs: 220,
  frameSide: 1600,
  handSide: 2400,
  afterSymbolMs: 1_200,
  vibrateMs: 60,
  opening: 'Ouverture de la caméra…',
  framing: 'Placez les codes-barres dans le cadre : la lecture est automatique.',
  cameraFailed:
    'Caméra indisponible : autorisez la caméra pour Quentrovia Studio (Réglages Système › Confidentialité › Caméra), ou importez une photo.',
  symbolRead: (symbol: string) => `Symbole ${symbol} lu, lecture de la date…`,
  photoFallback: 'Ça ne lit pas ? Prendre une photo',
  photo: 'Prendre une photo',
  torchOn: 'Allumer la lampe',
  torchOff: 'Éteindre la lampe',
} as const;

export interface FieldScanState {
  reading: LabelReading;
  /** When the symbol was first read (ms), null before. */
  symbolAt: number | null;
}

export const start_field_scan = (): FieldScanState => ({ reading: empty_reading(), symbolAt: null });

/** One frame's reading merged; `done` once the date is read with the symbol, or 1,200 ms after the symbol. */
export function field_scan_step(state: FieldScanState, frame: LabelReading | null, now: number): { state: FieldScanState; status: string | null; done: boolean } {
  const reading = frame ? merge_readings(state.reading, frame) : state.reading;
  const symbolAt = state.symbolAt ?? (reading.symbol ? now : null);
  const next = { reading, symbolAt };
  if (symbolAt === null) return { state: next, status: null, done: false };
  const done = !!reading.manufactured || now - symbolAt >= FIELD_SCAN.afterSymbolMs;
  return { state: next, status: FIELD_SCAN.symbolRead(reading.symbol), done };
}
