// The glyph of every catalogue symbol: simple drawings of our own in a design box (x to the right, y
// downwards), made of the plan's own shapes (lines, polygons, rectangles, circles, texts) so that the editor,
// the palette and both exports draw them alike. "ink" is the object's colour; a text "{label}" stands for
// the object's label, one line per "|". A glyph "above" the track sits on a mast above the object's point;
// a glyph "on" the track (balises, detectors, EPI) is centred on it.
import type { Shape } from './drawing';

export type Ink = 'ink' | 'none' | `#${string}`;

export type GlyphPart =
  | { t: 'line'; p: number[]; w?: number; c?: Ink; dash?: boolean }
  | { t: 'poly'; p: number[]; fill?: Ink; c?: Ink; w?: number }
  | { t: 'rect'; p: [number, number, number, number]; fill?: Ink; c?: Ink; w?: number }
  | { t: 'circle'; p: [number, number, number]; fill?: Ink; c?: Ink; w?: number }
  | { t: 'text'; p: [number, number]; text: string; size: number; bold?: boolean; fill?: Ink };

export interface Glyph {
  w: number;
  h: number;
  anchor: 'above' | 'on';
  parts: GlyphPart[];
}

const WHITE = '#ffffff';
const BLACK = '#111111';
const BLUE = '#1f4fa3';
const YELLOW = '#f2c200';
const RED = '#d32f2f';
const GREEN = '#16a34a';
const VIOLET = '#8a3fc7';
const PALE = '#f4f7f8';
const CENTRE = '#ffdf9a';
const BSP = '#e1f5fc';

const mast = (top: number, x = 20, bottom = 40): GlyphPart => ({ t: 'line', p: [x, top, x, bottom], w: 1.6 });
const board = (fill: Ink = WHITE, box: [number, number, number, number] = [10, 2, 20, 20]): GlyphPart => ({ t: 'rect', p: box, fill, c: 'ink', w: 1.4 });
const txt = (text: string, x = 20, y = 16, size = 11, fill: Ink = 'ink', bold = true): GlyphPart => ({ t: 'text', p: [x, y], text, size, bold, fill });
const label = (x = 20, y = 14, size = 9, fill: Ink = 'ink'): GlyphPart => txt('{label}', x, y, size, fill);
const lamp = (x: number, y: number, r = 2.4, fill: Ink = WHITE): GlyphPart => ({ t: 'circle', p: [x, y, r], fill, c: '#666666', w: 0.5 });
const panel = (x: number, y: number, w: number, h: number): GlyphPart => ({ t: 'rect', p: [x, y, w, h], fill: BLACK, c: 'ink', w: 1.2 });

const above = (parts: GlyphPart[], w = 40, h = 40): Glyph => ({ w, h, anchor: 'above', parts });
const on = (parts: GlyphPart[], w: number, h: number): Glyph => ({ w, h, anchor: 'on', parts });

/** A board on its mast with a letter or a short text. */
const lettered = (text: string, fill: Ink = WHITE, ink: Ink = 'ink') => above([board(fill), txt(text, 20, 16.5, text.length > 2 ? 7 : 12, ink), mast(22)]);
/** A board on its mast with the object's label. */
const labelled = (fill: Ink = WHITE, ink: Ink = 'ink', box: [number, number, number, number] = [8, 2, 24, 22]) =>
  above([board(fill, box), label(20, box[1] + box[3] / 2 + 3, 9, ink), mast(box[1] + box[3])]);
const diamond = (inner: boolean, croco: boolean, size = 9): Glyph =>
  above([
    { t: 'poly', p: [20, 0, 36, 16, 20, 32, 4, 16], fill: WHITE, c: 'ink', w: 1.6 },
    ...(inner ? [{ t: 'poly', p: [20, 3.5, 32.5, 16, 20, 28.5, 7.5, 16], fill: 'none', c: 'ink', w: 0.6 } as GlyphPart] : []),
    label(20, 17, size),
    mast(32),
    ...(croco ? [{ t: 'rect', p: [12, 37, 16, 3], fill: 'ink', c: 'ink', w: 0.5 } as GlyphPart] : []),
  ]);
const arrow = (x1: number, x2: number, y: number, c: Ink = 'ink'): GlyphPart[] => {
  const d = x2 > x1 ? -4 : 4;
  return [
    { t: 'line', p: [x1, y, x2, y], w: 1.6, c },
    { t: 'line', p: [x2 + d, y - 3, x2, y, x2 + d, y + 3], w: 1.6, c },
  ];
};
const blue = (extra: GlyphPart[]) => above([board(BLUE, [8, 2, 24, 22]), ...extra, mast(24)]);
const cab = (extra: GlyphPart[]) => above([board(WHITE, [6, 2, 28, 20]), txt('CAB', 20, 15, 8), ...extra, mast(22)]);
const eurobalise = (x: number, fill: Ink): GlyphPart => ({ t: 'rect', p: [x, 4, 12, 8], fill, c: 'ink', w: 1.4 });
const EPI_GLYPH = on([{ t: 'poly', p: [4, 8, 10, 2, 30, 2, 36, 8, 30, 14, 10, 14], fill: BSP, c: 'ink', w: 1.4 }, label(20, 10.5, 6.5)], 40, 16);
const house = (fill: Ink): Glyph => above([{ t: 'poly', p: [4, 14, 30, 2, 56, 14, 56, 38, 4, 38], fill, c: 'ink', w: 1.4 }, label(30, 29, 9)], 60, 40);
const box_label = (fill: Ink): Glyph => above([{ t: 'rect', p: [4, 4, 52, 30], fill, c: 'ink', w: 1.4 }, label(30, 22, 9)], 60, 40);

export const GLYPHS: Record<string, Glyph> = {
  destination: above([{ t: 'poly', p: [0, 6, 46, 6, 60, 20, 46, 34, 0, 34], fill: WHITE, c: 'ink', w: 1.4 }, label(24, 20, 6)], 60, 40),

  signal: above([
    { t: 'circle', p: [30, 14, 11], fill: WHITE, c: 'ink', w: 1.6 },
    { t: 'line', p: [22.5, 6.5, 37.5, 21.5], w: 1.6 },
    { t: 'line', p: [37.5, 6.5, 22.5, 21.5], w: 1.6 },
    mast(25, 30),
    { t: 'line', p: [24, 40, 36, 40], w: 1.6 },
  ], 60, 40),
  'chassis-A': above([panel(14, 0, 12, 30), lamp(20, 6, 3.2), lamp(20, 15, 3.2), lamp(20, 24, 3.2), mast(30)]),
  'chassis-C': above([panel(13, 0, 14, 32), ...[4, 10, 16, 22, 28].map((y) => lamp(20, y)), mast(32)]),
  'chassis-F': above([panel(10, 0, 20, 33), lamp(15, 4, 2.2), lamp(25, 4, 2.2), ...[9.5, 14.5, 19.5, 24.5, 29.5].map((y) => lamp(20, y, 2.1)), mast(33)]),
  'chassis-H': above([
    panel(7, 0, 26, 33), lamp(14, 4, 2.2), lamp(26, 4, 2.2), ...[9.5, 14.5, 19.5, 24.5, 29.5].map((y) => lamp(20, y, 2.1)),
    lamp(12, 15, 2.1), lamp(12, 23, 2.1), mast(33),
  ]),
  'chassis-ID': above([panel(4, 8, 32, 14), ...[9, 14.5, 20, 25.5, 31].map((x) => lamp(x, 15, 2.2)), mast(22)]),
  'chassis-R': above([{ t: 'circle', p: [20, 14, 12], fill: BLACK, c: 'ink', w: 1.2 }, lamp(14, 14, 3), lamp(26, 14, 3), mast(26)]),
  'chassis-K': above([panel(13, 18, 14, 16), lamp(20, 22.5, 2.6), lamp(20, 29.5, 2.6), mast(34)]),
  disque: above([{ t: 'circle', p: [20, 13, 11], fill: RED, c: 'ink', w: 1.4 }, { t: 'circle', p: [20, 13, 8], fill: 'none', c: WHITE, w: 1.4 }, mast(24)]),
  'panneau-signal': above([panel(13, 0, 14, 32), mast(32)]),
  'panneau-bas': above([panel(13, 18, 14, 16), lamp(20, 26, 3, VIOLET), mast(34)]),
  'panneau-plaque': above([board(WHITE, [10, 8, 20, 12]), label(20, 17, 8), mast(20)]),
  guidon: above([board(RED, [10, 2, 20, 16]), { t: 'rect', p: [12.5, 4.5, 15, 11], fill: 'none', c: WHITE, w: 1.2 }, mast(18)]),

  datzd: above([panel(24, 0, 12, 28), lamp(30, 7, 4, RED), lamp(30, 20, 4, GREEN), mast(28, 30)], 60, 40),
  'datzd-dv': above([panel(11, 0, 18, 26), lamp(16, 7, 3, RED), lamp(16, 19, 3, GREEN), lamp(24, 7, 3, RED), lamp(24, 19, 3, GREEN), mast(26)]),
  'datzd-vu': above([panel(14, 0, 12, 26), lamp(20, 7, 3.5, RED), lamp(20, 19, 3.5, GREEN), mast(26), txt('VU', 31, 37, 7)]),

  'gabarit-reduit': above([board(), { t: 'line', p: [14, 20, 14, 8, 17, 5, 23, 5, 26, 8, 26, 20], w: 1.6 }, mast(22)]),
  'pancarte-chantier': above([board(YELLOW), { t: 'poly', p: [20, 5, 28, 19, 12, 19], fill: 'none', c: BLACK, w: 1.4 }, txt('!', 20, 18, 8, BLACK), mast(22)]),
  tidd: above([board(WHITE, [6, 2, 28, 20]), { t: 'line', p: [11, 17, 28, 7], w: 1.8 }, { t: 'line', p: [22, 7, 28, 7, 26, 13], w: 1.8 }, mast(22)]),
  'tableau-g': lettered('G'),
  'tableau-d': lettered('D'),
  'tableau-givre': above([board(), { t: 'line', p: [20, 5, 20, 19], w: 1.4 }, { t: 'line', p: [14, 8.5, 26, 15.5], w: 1.4 }, { t: 'line', p: [14, 15.5, 26, 8.5], w: 1.4 }, mast(22)]),

  'avis-nouveau': above([board(WHITE, [4, 0, 32, 28]), { t: 'rect', p: [6, 2, 28, 24], fill: 'none', c: 'ink', w: 0.6 }, label(20, 10, 5.5), mast(28)]),
  'avis-hors-service': above([board(), panel(17, 5, 6, 13), { t: 'line', p: [10, 2, 30, 22], w: 1.8, c: RED }, { t: 'line', p: [30, 2, 10, 22], w: 1.8, c: RED }, mast(22)]),
  'avis-suppression': above([board(), panel(17, 5, 6, 13), { t: 'line', p: [10, 22, 30, 2], w: 2, c: RED }, mast(22)]),

  'repere-etcs': above([board(BLUE), { t: 'poly', p: [14, 7, 27, 12, 14, 17], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(22)]),
  'groupement-reperes': above([
    board(BLUE, [3, 4, 15, 15]), { t: 'poly', p: [6, 8, 15, 11.5, 6, 15], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(19, 10.5),
    board(BLUE, [22, 4, 15, 15]), { t: 'poly', p: [25, 8, 34, 11.5, 25, 15], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(19, 29.5),
  ]),
  'groupement-etcs-cible': above([board(BLUE, [3, 8, 13, 13]), { t: 'poly', p: [6, 11, 14, 14.5, 6, 18], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(21, 9.5), panel(22, 0, 12, 28), lamp(28, 7), lamp(28, 14), lamp(28, 21), mast(28, 28)]),
  'pancarte-c': lettered('C'),
  'tableau-texte': above([board(WHITE, [2, 4, 36, 18]), label(20, 16, 7), mast(22)]),
  'groupement-tableau-c': above([board(WHITE, [1, 2, 22, 14]), txt('T', 12, 12.5, 8), mast(16, 12), board(WHITE, [26, 3, 13, 13]), txt('C', 32.5, 13, 8), mast(16, 32.5)]),
  'balise-fixe': on([eurobalise(6, 'ink')], 24, 16),
  'balise-commutable': on([eurobalise(6, WHITE), { t: 'circle', p: [12, 8, 2], fill: 'ink', c: 'ink', w: 0.5 }], 24, 16),
  'balise-faible': on([{ t: 'rect', p: [7, 5, 10, 6], fill: WHITE, c: 'ink', w: 1 }, { t: 'line', p: [9, 8, 15, 8], w: 1 }], 24, 16),
  'balises-uni': on([eurobalise(4, 'ink'), eurobalise(24, 'ink')], 40, 16),
  'balises-uni-d': on([eurobalise(4, 'ink'), eurobalise(24, 'ink'), ...arrow(12, 30, 15)], 40, 18),
  'balises-uni-g': on([eurobalise(4, 'ink'), eurobalise(24, 'ink'), ...arrow(28, 10, 15)], 40, 18),
  'balises-bi': on([eurobalise(4, 'ink'), eurobalise(24, 'ink'), ...arrow(20, 36, 15), ...arrow(20, 4, 15)], 40, 18),
  'point-info-fixe': on([{ t: 'circle', p: [10, 10, 5], fill: 'ink', c: 'ink', w: 1 }], 20, 20),
  'point-info-commutable': on([{ t: 'circle', p: [10, 10, 5], fill: WHITE, c: 'ink', w: 1.4 }, { t: 'circle', p: [10, 10, 2], fill: 'ink', c: 'ink', w: 0.5 }], 20, 20),

  'detecteur-gd': on([{ t: 'poly', p: [6, 4, 18, 10, 6, 16], fill: 'ink', c: 'ink', w: 1 }], 24, 20),
  'detecteur-dg': on([{ t: 'poly', p: [18, 4, 6, 10, 18, 16], fill: 'ink', c: 'ink', w: 1 }], 24, 20),
  'detecteur-2s': on([{ t: 'poly', p: [2, 4, 12, 10, 2, 16], fill: 'ink', c: 'ink', w: 1 }, { t: 'poly', p: [22, 4, 12, 10, 22, 16], fill: 'ink', c: 'ink', w: 1 }], 24, 20),
  'detecteur-oriente': on([{ t: 'poly', p: [5, 4, 17, 10, 5, 16], fill: WHITE, c: 'ink', w: 1.4 }, { t: 'line', p: [19, 3, 19, 17], w: 1.8 }], 24, 20),
  'detecteur-double': on([{ t: 'poly', p: [2, 4, 11, 10, 2, 16], fill: 'ink', c: 'ink', w: 1 }, { t: 'poly', p: [12, 4, 21, 10, 12, 16], fill: 'ink', c: 'ink', w: 1 }], 24, 20),
  'pedale-electronique': on([{ t: 'rect', p: [4, 4, 16, 12], fill: WHITE, c: 'ink', w: 1.4 }, txt('PE', 12, 12.5, 6)], 24, 20),
  'point-comptage': on([{ t: 'circle', p: [7, 10, 4.5], fill: WHITE, c: 'ink', w: 1.4 }, { t: 'circle', p: [17, 10, 4.5], fill: WHITE, c: 'ink', w: 1.4 }, { t: 'line', p: [12, 3, 12, 17], w: 1 }], 24, 20),

  'tivd-fixe': diamond(false, false),
  'tivd-refl': diamond(true, false),
  'tivd-2': diamond(false, false, 7),
  'tivd-croco-fixe': diamond(false, true),
  'tivd-croco-refl': diamond(true, true),
  'tivd-mobile-elec': above([board(WHITE, [8, 2, 24, 22]), label(20, 16), { t: 'rect', p: [16, 26, 8, 6], fill: 'ink', c: 'ink', w: 0.5 }, mast(32)]),
  'tivd-mobile-elec-v': above([board(WHITE, [8, 2, 24, 22]), label(20, 16), { t: 'rect', p: [16, 26, 8, 6], fill: 'ink', c: 'ink', w: 0.5 }, lamp(30, 29, 2.6, YELLOW), mast(32)]),
  'tivd-mobile-meca': above([board(WHITE, [8, 2, 24, 22]), label(20, 16), mast(24), { t: 'line', p: [20, 28, 29, 33], w: 1.6 }, { t: 'circle', p: [20, 28, 1.6], fill: 'ink', c: 'ink', w: 0.5 }]),
  'tivd-mobile-meca-v': above([board(WHITE, [8, 2, 24, 22]), label(20, 16), mast(24), { t: 'line', p: [20, 28, 29, 33], w: 1.6 }, { t: 'circle', p: [20, 28, 1.6], fill: 'ink', c: 'ink', w: 0.5 }, lamp(12, 30, 2.6, YELLOW)]),
  'tivd-lumineux': labelled(BLACK, WHITE),
  'tiv-rappel-plan': above([board(WHITE, [10, 4, 20, 16]), label(20, 15, 8), mast(20)]),
  chevron: above([board(), { t: 'line', p: [13, 7, 20, 17, 27, 7], w: 2.2 }, mast(22)]),
  'pancarte-z': lettered('Z'),
  'pancarte-r': lettered('R'),
  'tiv-special': above([board(WHITE, [7, 2, 26, 22]), { t: 'rect', p: [9.5, 4.5, 21, 17], fill: 'none', c: 'ink', w: 0.6 }, label(20, 16), mast(24)]),
  'vitesse-deux-sens': above([board(WHITE, [8, 2, 24, 18]), label(20, 14.5), ...arrow(20, 35, 25), ...arrow(20, 5, 25), mast(20)]),
  'tableau-km': above([board(WHITE, [10, 6, 20, 12]), label(20, 15, 8), mast(18)]),
  pancarte: above([board(WHITE, [4, 2, 52, 24]), label(30, 16, 7), mast(26, 30)], 60, 40),

  'ltv-distance': labelled(YELLOW, BLACK),
  'ltv-execution': lettered('Z', YELLOW, BLACK),
  'ltv-disque-jaune': above([{ t: 'circle', p: [20, 13, 11], fill: YELLOW, c: 'ink', w: 1.4 }, mast(24)]),
  'ltv-fin': lettered('R', YELLOW, BLACK),
  'ltv-p': lettered('P', YELLOW, BLACK),
  'ltv-proximite': above([{ t: 'poly', p: [20, 1, 36, 28, 4, 28], fill: YELLOW, c: 'ink', w: 1.4 }, txt('!', 20, 25, 13, BLACK), mast(28)]),
  'ltv-approche': above([board(YELLOW, [8, 2, 24, 22]), { t: 'line', p: [13, 7, 20, 12, 27, 7], w: 1.8, c: BLACK }, { t: 'line', p: [13, 14, 20, 19, 27, 14], w: 1.8, c: BLACK }, mast(24)]),
  'ltv-fleche': above([board(YELLOW, [8, 2, 24, 22]), ...arrow(12, 28, 13, BLACK), mast(24)]),

  'cc-execution': blue([{ t: 'line', p: [11, 15, 17, 15, 22, 9], w: 2, c: WHITE }, { t: 'line', p: [23, 15, 29, 15], w: 2, c: WHITE }]),
  'cc-fin': blue([{ t: 'line', p: [11, 13, 29, 13], w: 2, c: WHITE }]),
  'bp-distance': blue([{ t: 'poly', p: [20, 6, 26, 12, 20, 18, 14, 12], fill: 'none', c: WHITE, w: 1.6 }, { t: 'line', p: [14, 20, 26, 20], w: 1.6, c: WHITE }]),
  'bp-execution': blue([{ t: 'line', p: [13, 16, 27, 16], w: 2.2, c: WHITE }, { t: 'line', p: [16, 12.5, 24, 12.5], w: 1.6, c: WHITE }]),
  'bp-fin': blue([{ t: 'line', p: [14, 19, 20, 8, 26, 19], w: 1.8, c: WHITE }, { t: 'line', p: [16, 7, 24, 7], w: 1.8, c: WHITE }]),
  'fin-catenaire': blue([{ t: 'line', p: [11, 11, 24, 11], w: 2, c: WHITE }, { t: 'line', p: [24, 7, 24, 15], w: 2, c: WHITE }, { t: 'line', p: [13, 18, 27, 18], w: 1, c: WHITE }]),
  'bimode-vers': blue([{ t: 'rect', p: [11, 8, 7, 9], fill: 'none', c: WHITE, w: 1.4 }, { t: 'rect', p: [22, 8, 7, 9], fill: WHITE, c: WHITE, w: 1.4 }, ...arrow(12, 28, 21, WHITE)]),
  bimode: blue([{ t: 'rect', p: [11, 8, 7, 10], fill: 'none', c: WHITE, w: 1.4 }, { t: 'rect', p: [22, 8, 7, 10], fill: WHITE, c: WHITE, w: 1.4 }]),
  tension: blue([label(20, 16, 7, WHITE)]),
  rev: blue([txt('REV', 20, 16, 7, WHITE)]),
  panneau: above([board(WHITE, [2, 0, 56, 30]), label(30, 9, 6), mast(30, 30)], 60, 40),
  stm: above([board(WHITE, [8, 2, 44, 24]), txt('STM', 30, 17.5, 10), mast(26, 30)], 60, 40),

  'repere-f': above([board(BLUE), { t: 'poly', p: [14, 6, 27, 12, 14, 18], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(22)]),
  'repere-nf': above([board(BLUE), { t: 'poly', p: [14, 6, 27, 12, 14, 18], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(22, 20, 24), board(WHITE, [12, 24, 16, 8]), txt('Nf', 20, 30.5, 6), mast(32)]),
  'repere-nf-m': above([board(BLUE), { t: 'poly', p: [14, 6, 27, 12, 14, 18], fill: YELLOW, c: YELLOW, w: 0.5 }, mast(22, 20, 24), board(WHITE, [10, 24, 20, 8]), txt('Nf M', 20, 30.5, 5.5), mast(32)]),
  'repere-f-jaune': above([board(YELLOW), { t: 'poly', p: [14, 6, 27, 12, 14, 18], fill: BLUE, c: BLUE, w: 0.5 }, mast(22)]),
  'jalon-manoeuvre': above([board(WHITE, [16, 0, 8, 32]), { t: 'line', p: [16, 8, 24, 3], w: 1.6 }, { t: 'line', p: [16, 17, 24, 12], w: 1.6 }, { t: 'line', p: [16, 26, 24, 21], w: 1.6 }, mast(32)]),
  'jalon-bleu': above([board(BLUE, [16, 0, 8, 32]), mast(32)]),
  'cab-distance': cab([...arrow(12, 28, 6)]),
  'cab-rappel': cab([{ t: 'line', p: [11, 18, 29, 18], w: 1.6 }]),
  'cab-sortie': cab([{ t: 'line', p: [8, 20, 32, 4], w: 2, c: RED }]),
  'transition-tvm': lettered('TVM'),
  'transition-cabine': above([board(WHITE, [2, 2, 36, 20]), label(20, 15, 7), mast(22)]),
  'pancarte-tgv': lettered('TGV'),

  pont: above([{ t: 'line', p: [4, 36, 4, 16, 56, 16, 56, 36], w: 2 }, label(30, 11, 8)], 60, 40),
  cpt: box_label(PALE),
  atr: box_label(PALE),
  box: box_label(PALE),

  poste: house(CENTRE),
  'centre-pk': above([{ t: 'rect', p: [4, 4, 52, 32], fill: CENTRE, c: 'ink', w: 1.4 }, { t: 'rect', p: [7, 7, 46, 26], fill: 'none', c: 'ink', w: 0.6 }, label(30, 23, 9)], 60, 40),
  'batiment-voyageurs': house(PALE),
  quai: above([{ t: 'rect', p: [0, 14, 60, 14], fill: '#d9dee1', c: 'ink', w: 1.4 }, label(30, 24, 8)], 60, 40),

  // The shapes are drawn from their own rules on the plan; these are their palette pictures.
  'forme-rectangle': above([{ t: 'rect', p: [4, 8, 32, 24], fill: 'none', c: 'ink', w: 1.4 }]),
  'forme-carre': above([{ t: 'rect', p: [8, 8, 24, 24], fill: 'none', c: 'ink', w: 1.4 }]),
  'forme-cercle': above([{ t: 'circle', p: [20, 20, 13], fill: 'none', c: 'ink', w: 1.4 }]),
  'forme-ellipse': above([{ t: 'circle', p: [20, 20, 13], fill: 'none', c: 'ink', w: 1.4 }, { t: 'circle', p: [20, 20, 8], fill: 'none', c: 'ink', w: 0.6 }]),
  'forme-triangle': above([{ t: 'poly', p: [20, 6, 36, 34, 4, 34], fill: 'none', c: 'ink', w: 1.4 }]),
  'forme-losange': above([{ t: 'poly', p: [20, 4, 36, 20, 20, 36, 4, 20], fill: 'none', c: 'ink', w: 1.4 }]),
  'forme-ligne': above([{ t: 'line', p: [4, 34, 36, 6], w: 2 }]),
  'forme-fleche': above([{ t: 'line', p: [4, 34, 36, 6], w: 2 }, { t: 'line', p: [26, 7, 36, 6, 34, 16], w: 2 }]),
  'forme-texte': above([txt('Aa', 20, 26, 18)]),
};

/** The EPI symbols share one glyph: a hexagon on the track with their code. */
export function glyph_of(key: string): Glyph | undefined {
  return key.startsWith('epi-') ? EPI_GLYPH : GLYPHS[key];
}

/** Where and how big a glyph is drawn: its box's top left corner and size, its side, colour and label. */
export interface GlyphPlace {
  x: number;
  y: number;
  w: number;
  h: number;
  mirror: 1 | -1;
  ink: string;
  label: string;
  id?: string;
}

/** Whether the glyph writes the object's label itself, or a text the label repeats. */
export function writes_label(g: Glyph, label = ''): boolean {
  return g.parts.some((p) => p.t === 'text' && (p.text === '{label}' || p.text === label.trim()));
}

/** The glyph's shapes in its box, mirrored horizontally when asked; texts keep their reading direction. */
export function glyph_shapes(g: Glyph, at: GlyphPlace): Shape[] {
  const sx = at.w / g.w;
  const sy = at.h / g.h;
  const k = Math.min(sx, sy);
  const X = (px: number) => at.x + (at.mirror > 0 ? px : g.w - px) * sx;
  const Y = (py: number) => at.y + py * sy;
  const colour = (c: Ink | undefined, fallback: string | null): string | null => (c === undefined ? fallback : c === 'none' ? null : c === 'ink' ? at.ink : c);
  const points = (p: number[]) => p.map((v, i) => (i % 2 === 0 ? X(v) : Y(v)));
  const out: Shape[] = [];
  for (const part of g.parts) {
    const stroke = colour(part.t === 'text' ? undefined : part.c, at.ink) ?? at.ink;
    const width = ('w' in part ? part.w ?? 1.4 : 1.4) * k;
    if (part.t === 'line') {
      if (part.p.length === 4) out.push({ type: 'line', x1: X(part.p[0]), y1: Y(part.p[1]), x2: X(part.p[2]), y2: Y(part.p[3]), stroke, width, dash: part.dash, id: at.id });
      else out.push({ type: 'polyline', points: points(part.p), stroke, width, dash: part.dash, id: at.id });
    } else if (part.t === 'poly') {
      out.push({ type: 'polygon', points: points(part.p), stroke, fill: colour(part.fill, null), width, id: at.id });
    } else if (part.t === 'rect') {
      const [x, y, w, h] = part.p;
      const left = at.mirror > 0 ? X(x) : X(x + w);
      out.push({ type: 'rect', x: left, y: Y(y), w: w * sx, h: h * sy, stroke, fill: colour(part.fill, null), width, id: at.id });
    } else if (part.t === 'circle') {
      const [cx, cy, r] = part.p;
      out.push({ type: 'circle', cx: X(cx), cy: Y(cy), r: r * k, stroke, fill: colour(part.fill, null), width, id: at.id });
    } else {
      const lines = part.text === '{label}' ? at.label.split('|').map((l) => l.trim()).filter((l) => l !== '') : [part.text];
      const size = part.size * k;
      const lh = size * 1.15;
      lines.forEach((text, i) => {
        out.push({
          type: 'text', x: X(part.p[0]), y: Y(part.p[1]) + (i - (lines.length - 1) / 2) * lh, text, size, bold: part.bold,
          fill: colour(part.fill, at.ink) ?? at.ink, anchor: 'middle', id: at.id,
        });
      });
    }
  }
  return out;
}
