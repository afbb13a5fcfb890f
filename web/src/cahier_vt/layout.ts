// The two layouts of a book: the five pieces of the instructions ("ig") and the three pieces of the
// market model ("marche"), with what depends on them: piece numbers, fiche codes, the templates' families.
import { CONTROLES_FICHES, VT_FICHES } from './templates';
import { kind_of, type BookKind, type CahierVt, type Fiche } from './model';

export type Layout = 'ig' | 'marche';

export const LAYOUTS: Record<Layout, { label: string; pieces: string }> = {
  ig: { label: 'IG — 5 pièces', pieces: 'Références, aide-mémoire, fiches génériques, répertoire, réserves' },
  marche: { label: 'Marché Maroc — 3 pièces', pieces: 'Références, répertoire par centre, réserves' },
};

/** The layout a value chosen at creation selects: "MA" (any case) is the market model. */
export function layout_from_choice(choice: string): Layout {
  return choice.trim().toUpperCase() === 'MA' || choice.trim() === 'marche' ? 'marche' : 'ig';
}

export function layout_of(book: Pick<CahierVt, 'template'>): Layout {
  return book.template === 'marche' ? 'marche' : 'ig';
}

/** The piece numbers of the repertoire and of the reserves. */
export function pieces(book: Pick<CahierVt, 'template'>): { repertoire: number; reserves: number } {
  return layout_of(book) === 'marche' ? { repertoire: 2, reserves: 3 } : { repertoire: 4, reserves: 5 };
}

/** "VT" in VT books, "K" in control books. */
export function prefix(kind: BookKind): string {
  return kind === 'controles' ? 'K' : 'VT';
}

export function template_list(kind: BookKind): [number, string][] {
  return kind === 'controles' ? CONTROLES_FICHES : VT_FICHES;
}

export function template_title(kind: BookKind, n: number): string | null {
  return template_list(kind).find(([x]) => x === n)?.[1] ?? null;
}

/** The fiche's code as printed: "VT57", "K12", a fiche bis "VT14bis", a survey "VT39". */
export function fiche_code(book: Pick<CahierVt, 'kind' | 'generics'>, f: Fiche): string {
  const p = prefix(kind_of(book));
  if (f.kind === 'group') {
    const g = book.generics.find((x) => x.id === f.genericId);
    return g ? `${p}${g.template}bis` : `${p}100`;
  }
  return `${p}${f.template}`;
}

/** Speciality of a template fiche: mechanical signalling 101–117, both for 100 and 200, else electrical. */
export function speciality(n: number): string {
  if (n >= 101 && n <= 117) return 'SM';
  if (n === 100 || n === 200) return 'SE/SM';
  return 'SE';
}

const FAMILIES: [string, number[]][] = [
  ['Aiguilles', [1, 2, 3, 47]],
  ['Centres d’appareillage de signalisation', [4, 5, 6, 19, 22]],
  ['Baies', [7, 48]],
  ['Câbles', [8, 901, 902, 903]],
  ['Circuits de voie', [9, 10, 11, 12, 13, 931]],
  ['Châssis', [14]],
  ['Conformité de câblage', [15]],
  ['Détecteurs', [16, 17]],
  ['Dispositifs de protection des voies', [18]],
  ['Points d’informations', [20, 50, 51]],
  ['Divers', [21, 23, 24, 25, 26, 27, 28, 29, 30, 31, 46, 49, 52, 54, 55, 56, 57]],
  ['Panneaux', [32, 33, 34, 35, 36, 45, 53]],
  ['Passages à niveau', [37, 38]],
  ['Relevé du matériel', [39]],
  ['Retour traction', [40, 41]],
  ['Sectionneurs caténaire', [42]],
  ['Fiches de regroupement', [100]],
  ['Signalisation mécanique', [101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117]],
  ['Fiches locales', [200]],
];

export function family(n: number): string {
  return FAMILIES.find(([, list]) => list.includes(n))?.[0] ?? 'Divers';
}

/** The template fiches grouped by family, in the families' order, for the choice of a unit fiche. */
export function templates_by_family(kind: BookKind): [string, [number, string][]][] {
  const list = template_list(kind).filter(([n]) => n !== 39 && n !== 100);
  return FAMILIES.map(([name]) => [name, list.filter(([n]) => family(n) === name)] as [string, [number, string][]]).filter(
    ([, l]) => l.length > 0,
  );
}

/** The fiches' tab and the reserves' piece as their layout names them. */
export function tab_labels(book: CahierVt): { fiches: string; reserves: string; reservesTitle: string } {
  const marche = layout_of(book) === 'marche';
  return {
    fiches: marche ? 'Répertoire des fiches' : kind_of(book) === 'controles' ? 'Fiches de contrôles' : 'Fiches de VT',
    reserves: marche ? 'Réserves associées' : 'Réserves et écarts',
    reservesTitle: marche ? 'Réserves associées' : 'Liste des réserves et écarts',
  };
}
