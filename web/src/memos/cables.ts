// The cable memo's data (colours of the conductors of new cables, pair by pair) and the answer it gives to a
// colour question typed to the assistant. Pure data and functions: the memo screen and the assistant share them.

export const CABLE_MEMO_TITLE = 'Épanouissement câbles';
export const CABLE_DATA_VERSION = 1;

export const CABLE_FAMILIES = ['ZUG-S', 'ZUT-S', 'ZPGU', 'ZPFU', 'ZPAU'] as const;
export type CableFamily = (typeof CABLE_FAMILIES)[number];

const S28 = [
  'Noir', 'Bleu', 'Jaune', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Noir', 'Bleu',
  'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge',
];
const SIX = ['Noir', 'Bleu', 'Jaune', 'Marron', 'Rouge', 'Vert'];
const TWELVE = ['Noir', 'Bleu', 'Jaune', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert'];
const TWO = { base: 'Incolore', pairs: ['Noir', 'Bleu'], special: 'Jaune' };

interface Variant {
  base: string;
  pairs: string[];
  special?: string;
}

const ZP: Record<number, Variant> = {
  1: { base: 'Incolore', pairs: ['Noir'] },
  2: TWO,
  4: { base: 'Incolore', pairs: ['Noir', 'Bleu', 'Jaune', 'Rouge'] },
  7: { base: 'Incolore', pairs: ['Noir', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu'] },
  14: {
    base: 'Incolore',
    pairs: ['Noir', 'Bleu', 'Jaune', 'Rouge', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu'],
  },
  21: {
    base: 'Incolore',
    pairs: [
      'Noir', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu',
      'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert',
    ],
  },
  28: { base: 'Incolore', pairs: S28 },
  56: {
    base: 'Incolore',
    pairs: [
      'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert',
      'Bleu', 'Jaune', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge',
      'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert',
      'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Bleu', 'Jaune',
    ],
  },
};

export const CABLE_VARIANTS: Record<CableFamily, Record<number, Variant>> = {
  'ZUG-S': {
    1: { base: 'Blanc', pairs: ['Noir'] },
    3: { base: 'Blanc', pairs: ['Noir', 'Bleu', 'Jaune'] },
    6: { base: 'Blanc', pairs: SIX },
    12: { base: 'Blanc', pairs: TWELVE },
    28: { base: 'Blanc', pairs: S28 },
  },
  'ZUT-S': { 2: TWO, 6: { base: 'Blanc', pairs: SIX }, 12: { base: 'Blanc', pairs: TWELVE } },
  ZPGU: ZP,
  ZPFU: ZP,
  ZPAU: ZP,
};

export const COLOR_SWATCHES: Record<string, string> = {
  Blanc: '#fff',
  Incolore: 'transparent',
  Noir: '#111',
  Bleu: '#0879c4',
  Jaune: '#f3d329',
  Rouge: '#dc3636',
  Vert: '#639b38',
  Marron: '#865629',
};

export interface Conductor {
  id: string;
  memo: string;
  family: CableFamily;
  pairCount: number;
  pairNumber: number;
  conductorNumber: number;
  color: string;
  source: string;
  dataVersion: number;
}

export function pair_counts(family: CableFamily): number[] {
  return Object.keys(CABLE_VARIANTS[family]).map(Number).sort((a, b) => a - b);
}

/** The conductors of one variant: 2p − 1 takes the special colour at pair 2 (when given), else the base. */
export function conductors(family: CableFamily, count: number): Conductor[] {
  const v = CABLE_VARIANTS[family][count];
  if (!v) return [];
  const out: Conductor[] = [];
  for (let p = 1; p <= v.pairs.length; ++p) {
    for (const n of [2 * p - 1, 2 * p]) {
      const color = n % 2 === 1 ? (p === 2 && v.special ? v.special : v.base) : v.pairs[p - 1];
      out.push({
        id: ['cable-expansion', CABLE_DATA_VERSION, family, count, n].join(':'),
        memo: CABLE_MEMO_TITLE,
        family,
        pairCount: count,
        pairNumber: Math.ceil(n / 2),
        conductorNumber: n,
        color,
        source: `Mémo > ${CABLE_MEMO_TITLE}`,
        dataVersion: CABLE_DATA_VERSION,
      });
    }
  }
  return out;
}

export interface MemoAnswer {
  text: string;
  citations: never[];
  status: 'answered' | 'clarification_required';
  model: string;
  source: string;
}

const answer = (text: string, status: MemoAnswer['status'] = 'clarification_required'): MemoAnswer => ({
  text,
  citations: [],
  status,
  model: `memo-local-v${CABLE_DATA_VERSION}`,
  source: CABLE_MEMO_TITLE,
});

function normalise(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .trim()
    .replace(/[\u2013\u2014\u2011]/g, '-');
}

const FAMILY_PATTERNS: [CableFamily, RegExp][] = [
  ['ZUG-S', /\bzug\s*-?\s*s\b/g],
  ['ZUT-S', /\bzut\s*-?\s*s\b/g],
  ['ZPGU', /\bzpgu\b/g],
  ['ZPFU', /\bzpfu\b/g],
  ['ZPAU', /\bzpau\b/g],
];
const COLORS = ['blanc', 'incolore', 'noir', 'bleu', 'jaune', 'rouge', 'vert', 'marron'];

const variants_text = (family: CableFamily) => pair_counts(family).map((n) => `${n}p`).join(', ');

/** The memo's answer to a cable question, or null when the question is not about cable colours. */
export function answer_cable_question(question: string): MemoAnswer | null {
  const q = normalise(question);
  const families = new Set<CableFamily>();
  for (const [family, re] of FAMILY_PATTERNS) if (q.match(re)) families.add(family);
  const about =
    families.size > 0 || /epanouissement/.test(q) || (/code[s]? couleur/.test(q) && /cable/.test(q)) ||
    (/couleur/.test(q) && /cable/.test(q));
  if (!about) return null;
  if (families.size !== 1) return answer(`Précisez un seul type de câble : ${CABLE_FAMILIES.join(', ')}.`);
  const family = [...families][0];
  // The family name itself is left out of the numbers read below.
  let rest = q;
  for (const [, re] of FAMILY_PATTERNS) rest = rest.replace(re, ' ');
  const counts = new Set<number>();
  for (const m of rest.matchAll(/(\d+)\s*(?:p|paires?)\b/g)) counts.add(Number(m[1]));
  if (counts.size === 0) {
    return answer(`${family} : variantes disponibles ${variants_text(family)}. Précisez le nombre de paires pour consulter les couleurs.`);
  }
  if (counts.size > 1) return answer(`Précisez une seule variante ${family} : ${variants_text(family)}.`);
  const count = [...counts][0];
  if (!CABLE_VARIANTS[family][count]) {
    return answer(`${family} ${count}p n’est pas présent dans le mémo. Variantes disponibles : ${variants_text(family)}.`);
  }
  const mentions: { kind: 'conductor' | 'pair'; n: number }[] = [];
  for (const m of rest.matchAll(/\b(?:conducteurs?|fils?)\s*(?:n°|no|numero)?\s*(\d+)/g)) mentions.push({ kind: 'conductor', n: Number(m[1]) });
  for (const m of rest.matchAll(/\bpaires?\s*(?:n°|no|numero)?\s*(\d+)(?!\s*(?:p|paires?)\b)/g)) mentions.push({ kind: 'pair', n: Number(m[1]) });
  if (mentions.length > 1) return answer('Précisez un seul conducteur ou une seule paire par question.');
  let list = conductors(family, count);
  if (mentions.length === 1) {
    const { kind, n } = mentions[0];
    list = list.filter((c) => (kind === 'conductor' ? c.conductorNumber === n : c.pairNumber === n));
  } else {
    const colors = COLORS.filter((c) => new RegExp(`\\b${c}s?\\b`).test(rest));
    if (colors.length) list = list.filter((c) => colors.includes(normalise(c.color)));
    else if (!/\b(complet|epanouissement|tous|toutes)\b/.test(rest)) {
      return answer(`Précisez un conducteur, une paire, une couleur ou demandez l’épanouissement complet du ${family} ${count}p.`);
    }
  }
  if (list.length === 0) {
    return answer(`Aucune correspondance dans le mémo pour ${family} ${count}p (${2 * count} conducteurs).`);
  }
  const lines = list.map((c) => `Paire ${c.pairNumber} · Conducteur ${c.conductorNumber} : ${c.color}`);
  return answer([`${family} ${count}p — ${CABLE_MEMO_TITLE}`, ...lines].join('\n'), 'answered');
}
