// One pictogram per life-saving rule, in the rules' order: simple vector drawings of our own in a box of
// 100 × 100 (SVG coordinates, y downwards), made of paths and circles, printed on the rules sheet.
export type PictoColour = 'ink' | 'red' | 'yellow' | 'orange' | 'green' | 'white';

export type PictoPart =
  | { path: string; fill?: PictoColour; stroke?: PictoColour; width?: number }
  | { circle: [number, number, number]; fill?: PictoColour; stroke?: PictoColour; width?: number; dashed?: boolean };

export const PICTO_RGB: Record<PictoColour, [number, number, number]> = {
  ink: [0.09, 0.2, 0.26],
  red: [0.8, 0.1, 0.12],
  yellow: [0.98, 0.8, 0.1],
  orange: [0.95, 0.5, 0.1],
  green: [0.12, 0.55, 0.25],
  white: [1, 1, 1],
};

const prohibition: PictoPart[] = [
  { circle: [50, 50, 40], stroke: 'red', width: 7 },
  { path: 'M22 22 L78 78', stroke: 'red', width: 7 },
];

/** By rule key, in the order of the rules. */
export const PICTOGRAMS: [string, PictoPart[]][] = [
  ['Habilitation', [
    { path: 'M18 24 H82 Q86 24 86 28 V74 Q86 78 82 78 H18 Q14 78 14 74 V28 Q14 24 18 24 Z', fill: 'white', stroke: 'ink', width: 3 },
    { circle: [33, 42, 7], fill: 'ink' },
    { path: 'M21 66 Q21 53 33 53 Q45 53 45 66 Z', fill: 'ink' },
    { path: 'M53 38 H77 M53 48 H72', stroke: 'ink', width: 3 },
    { path: 'M55 62 L63 70 L79 54', stroke: 'green', width: 5 },
  ]],
  ['EPI', [
    { path: 'M22 54 Q22 24 50 24 Q78 24 78 54 Z', fill: 'yellow', stroke: 'ink', width: 3 },
    { path: 'M12 54 H88 V62 H12 Z', fill: 'yellow', stroke: 'ink', width: 3 },
    { path: 'M50 25 V54 M38 28 V54 M62 28 V54', stroke: 'ink', width: 2 },
    { path: 'M26 74 H74 M26 84 H74', stroke: 'orange', width: 5 },
  ]],
  ['Zéro alcool', [
    { path: 'M44 16 H56 V30 Q66 36 66 48 V80 Q66 84 62 84 H38 Q34 84 34 80 V48 Q34 36 44 30 Z', fill: 'white', stroke: 'ink', width: 3 },
    { path: 'M34 54 H66 V68 H34 Z', fill: 'ink' },
    ...prohibition,
  ]],
  ['Cheminement', [
    { path: 'M30 94 L44 8 M70 94 L56 8', stroke: 'ink', width: 3 },
    { path: 'M26 82 H74 M31 62 H69 M36 42 H64 M40 24 H60', stroke: 'ink', width: 2.5 },
    { circle: [50, 33, 6], fill: 'orange' },
    { path: 'M50 39 V60 M50 45 L40 54 M50 45 L60 52 M50 60 L42 74 M50 60 L58 74', stroke: 'orange', width: 4 },
    ...prohibition,
  ]],
  ['Au volant', [
    { circle: [38, 58, 25], stroke: 'ink', width: 6 },
    { circle: [38, 58, 6], fill: 'ink' },
    { path: 'M13 58 H32 M44 58 H63 M38 64 V83', stroke: 'ink', width: 5 },
    { path: 'M66 10 H84 Q87 10 87 13 V47 Q87 50 84 50 H66 Q63 50 63 47 V13 Q63 10 66 10 Z', fill: 'white', stroke: 'ink', width: 3 },
    { path: 'M67 15 H83 V42 H67 Z', fill: 'ink' },
    { path: 'M58 6 L92 54 M92 6 L58 54', stroke: 'red', width: 5 },
  ]],
  ['Briefing', [
    { path: 'M16 14 H58 Q62 14 62 18 V42 Q62 46 58 46 H32 L20 56 V46 H16 Q12 46 12 42 V18 Q12 14 16 14 Z', fill: 'white', stroke: 'ink', width: 3 },
    { path: 'M20 26 H54 M20 36 H46', stroke: 'ink', width: 3 },
    { path: 'M42 52 H84 Q88 52 88 56 V78 Q88 82 84 82 H80 V92 L68 82 H42 Q38 82 38 78 V56 Q38 52 42 52 Z', fill: 'ink' },
    { path: 'M52 67 L60 75 L76 59', stroke: 'white', width: 5 },
  ]],
  ['Engins & outils', [
    { path: 'M28 76 L62 42', stroke: 'ink', width: 12 },
    { circle: [70, 32, 16], fill: 'ink' },
    { path: 'M71.5 37.5 L87.5 21.5 L80.5 14.5 L64.5 30.5 Z', fill: 'white' },
    { circle: [26, 78, 9], fill: 'ink' },
    { circle: [26, 78, 3.5], fill: 'white' },
  ]],
  ['Écrans', [
    { path: 'M18 12 H60 Q64 12 64 16 V80 Q64 84 60 84 H18 Q14 84 14 80 V16 Q14 12 18 12 Z', fill: 'white', stroke: 'ink', width: 3 },
    { path: 'M20 20 H58 V72 H20 Z', fill: 'ink' },
    { circle: [39, 78, 2.5], fill: 'ink' },
    { path: 'M72 42 L94 86 H50 Z', fill: 'yellow', stroke: 'ink', width: 3 },
    { path: 'M72 56 V72', stroke: 'ink', width: 4 },
    { circle: [72, 79, 2.5], fill: 'ink' },
  ]],
  ['Électricité', [
    { path: 'M50 8 L93 86 H7 Z', fill: 'yellow', stroke: 'ink', width: 4 },
    { path: 'M55 28 L36 60 H50 L44 80 L65 46 H51 Z', fill: 'ink' },
  ]],
  ['Zone d’engin', [
    { path: 'M50 6 V32', stroke: 'ink', width: 3 },
    { path: 'M50 32 Q58 32 58 39 Q58 45 50 45', stroke: 'ink', width: 3 },
    { path: 'M50 45 L33 52 M50 45 L67 52', stroke: 'ink', width: 2 },
    { path: 'M30 52 H70 V70 H30 Z', fill: 'orange', stroke: 'ink', width: 3 },
    { circle: [50, 60, 31], stroke: 'red', width: 3, dashed: true },
    { circle: [88, 70, 4.5], fill: 'ink' },
    { path: 'M88 75 V86 M88 79 L82 83 M88 79 L94 83 M88 86 L84 95 M88 86 L92 95', stroke: 'ink', width: 2.5 },
  ]],
];
