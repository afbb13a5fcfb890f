// The geographic plan document ("situation géographique") and its objects, as the editor and the plan
// reading build them and `geo_save` stores them.
import type { ObjectKind, PlanObject, GeoPlan } from '../api/types/geo';
export type { ObjectKind, Decision, Evidence, PlanSymbol, PlanObject, PlanSource, CoverageEntry, GeoPlan } from '../api/types/geo';

export const KINDS: ObjectKind[] = ['track', 'zone', 'joint', 'bsp', 'signal', 'dcv', 'centre', 'connection', 'annotation'];

export const LAYER_NAMES: Record<ObjectKind, string> = {
  track: 'Voies',
  zone: 'Zones CDV',
  joint: 'Joints',
  bsp: 'BSP',
  signal: 'Installations de sécurité',
  dcv: 'DCV',
  centre: 'Centres',
  connection: 'Aiguilles',
  annotation: 'Annotations',
};

/** The layers as the plan's side panel groups them. */
export const LAYER_GROUPS: { title: string; kinds: ObjectKind[] }[] = [
  { title: 'Voies et joints', kinds: ['track', 'zone', 'joint', 'connection'] },
  { title: 'Installations et repères', kinds: ['bsp', 'signal', 'dcv', 'centre', 'annotation'] },
];

export const UNNAMED_PLAN = 'Situation sans nom';
/** A new plan is named as an unnamed one reads until the user names it. */
export const NEW_PLAN_NAME = UNNAMED_PLAN;

/**
 * What keeps a typed name from confirming a deletion, said as the difference: the core deletes only the plan named
 * exactly as shown. Null when the name typed (blanks around it aside) is that name.
 */
export function typed_name_problem(typed: string, name: string): string | null {
  const t = typed.trim();
  if (t === name) return null;
  if (t.toLocaleLowerCase('fr') === name.toLocaleLowerCase('fr')) {
    return `Le nom saisi diffère de « ${name} » par ses majuscules et minuscules : saisissez-le tel qu’il est écrit. Rien n’a été supprimé.`;
  }
  return `Le nom saisi ne correspond pas au nom de la situation « ${name} ». Rien n’a été supprimé.`;
}

export function new_id(): string {
  return crypto.randomUUID();
}

export function new_plan(projectId: string, author = ''): GeoPlan {
  return {
    schema: 1, id: new_id(), projectId, siteId: null, centre: '', name: NEW_PLAN_NAME, revision: 0, archived: false,
    objects: [], sources: [], coverage: [], warnings: [], layers: [...KINDS], locked: [], author, updatedAt: '',
  };
}

export function new_object(kind: ObjectKind, over: Partial<PlanObject> = {}): PlanObject {
  return {
    id: new_id(), kind, label: '', trackId: null, axis: '', pk: '', pkMetres: null, x: 100, y: 180, x2: 1200, y2: 180, dx: 0, dy: 0,
    hidden: false, decision: 'pending', evidence: [], warnings: [], from: null, to: null, installationId: null, ...over,
  };
}

export type Category =
  | 'zone' | 'joint' | 'canton' | 'bsp' | 'access' | 'pro' | 'signal' | 'dcv' | 'centre' | 'action' | 'connection';

export const CATEGORIES: { key: Category; label: string }[] = [
  { key: 'zone', label: 'Noms de zone' },
  { key: 'joint', label: 'Joints' },
  { key: 'canton', label: 'Cantons et limites de canton' },
  { key: 'bsp', label: 'BSP' },
  { key: 'access', label: 'Accès' },
  { key: 'pro', label: 'PRo / repères' },
  { key: 'signal', label: 'Signaux et autres installations' },
  { key: 'dcv', label: 'DCV' },
  { key: 'centre', label: 'Centres et postes' },
  { key: 'action', label: 'Zones d’action des postes' },
  { key: 'connection', label: 'Aiguilles' },
];

/** The category an object answers to; none for tracks and annotations, which are always kept. */
export function category_of(o: Pick<PlanObject, 'kind' | 'label'>): Category | null {
  if (o.kind === 'track' || o.kind === 'annotation') return null;
  const label = o.label.trim();
  if (o.kind === 'joint' && label.startsWith('Limite de canton')) return 'canton';
  if (o.kind === 'zone' && /^Canton\b/.test(label)) return 'canton';
  if (o.kind === 'centre' && label.startsWith('Zone d’action')) return 'action';
  if (o.kind === 'signal' && /^Accès\b/.test(label)) return 'access';
  if (o.kind === 'signal' && label.startsWith('PRo')) return 'pro';
  return o.kind as Category;
}

/** The chosen categories, zones bringing joints with them. */
export function wanted_categories(chosen: Category[]): Set<Category> {
  const out = new Set(chosen);
  if (out.has('zone')) out.add('joint');
  return out;
}

export function keep_for_categories(objects: PlanObject[], chosen: Category[]): PlanObject[] {
  const wanted = wanted_categories(chosen);
  return objects.filter((o) => {
    const c = category_of(o);
    return c === null || wanted.has(c);
  });
}
