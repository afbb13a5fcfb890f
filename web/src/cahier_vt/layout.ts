// The two layouts of a book: the five pieces of the instructions ("ig") and the three pieces of the
// market model ("marche"), with what depends on them: piece numbers, fiche codes, the templates' families.
import { CONTROLES_FICHES, TEMPLATES, VT_FICHES } from './templates';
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

/**
 * The template fiches grouped by family, in the order the families first appear in the template, for the
 * choice of a unit fiche (the survey and the group fiche are chosen apart).
 */
export function templates_by_family(kind: BookKind): [string, [number, string][]][] {
  const groups = new Map<string, [number, string][]>();
  for (const f of TEMPLATES[kind].fiches) {
    if (f.kind === 'releve' || f.kind === 'regroupement') continue;
    const list = groups.get(f.family) ?? [];
    list.push([f.number, f.title]);
    groups.set(f.family, list);
  }
  return [...groups];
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
