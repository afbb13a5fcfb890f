// Proposals merged into an open plan: a proposal already read (same kind and evidence) is not added again and
// links to it go to the existing object; new tracks go below the plan's own; differing observations of one
// label are pointed out.
import type { Evidence, GeoPlan, PlanObject } from '../model';

function evidence_key(e: Evidence): string {
  return JSON.stringify([e.sourceId, e.page, e.sheet ?? null, e.cell ?? null, e.image ?? null, e.box, e.raw, e.pipeline]);
}

export function identity_key(o: PlanObject): string {
  return `${o.kind}|${o.evidence.map(evidence_key).join('|')}`;
}

const same_label = (a: string) => a.toUpperCase().replace(/\s+/g, '').replace(/Z(?=\d)/g, '');

/** Plural "(s)" only above 1. */
export function s(n: number): string {
  return n > 1 ? 's' : '';
}

/** The plan with the proposals added. */
export function merge_proposals(plan: GeoPlan, proposals: PlanObject[]): GeoPlan {
  const existing = new Map<string, PlanObject>();
  for (const o of plan.objects) if (o.evidence.length > 0) existing.set(identity_key(o), o);
  const redirect = new Map<string, string>();
  const fresh: PlanObject[] = [];
  for (const p of proposals) {
    const found = p.evidence.length > 0 ? existing.get(identity_key(p)) : undefined;
    if (found) redirect.set(p.id, found.id);
    else fresh.push({ ...p, warnings: [...p.warnings] });
  }
  const relink = (id: string | null) => (id && redirect.has(id) ? redirect.get(id)! : id);
  let added = fresh.map((o) => ({ ...o, trackId: relink(o.trackId), from: relink(o.from), to: relink(o.to) }));
  const oldTracks = plan.objects.filter((o) => o.kind === 'track');
  const newTracks = added.filter((o) => o.kind === 'track');
  const allNew = newTracks.length > 0 && proposals.filter((p) => p.kind === 'track').every((p) => !redirect.has(p.id));
  if (allNew && oldTracks.length > 0) {
    const lowest = Math.max(...oldTracks.map((t) => Math.max(t.y, t.y2)));
    const top = Math.min(...newTracks.map((t) => Math.min(t.y, t.y2)));
    const shift = lowest + 270 - top;
    added = added.map((o) => ({ ...o, y: o.y + shift, y2: o.y2 + shift }));
  }
  const all = [...plan.objects, ...added];
  for (const o of added) {
    const pk = o.pk;
    if (!pk) continue;
    for (const other of all) {
      if (other === o || other.kind !== o.kind || other.axis !== o.axis || !other.pk || other.pk === pk) continue;
      if (same_label(other.label) !== same_label(o.label)) continue;
      const sources = new Set([...o.evidence.map((e) => e.sourceId), ...other.evidence.map((e) => e.sourceId)]);
      if (sources.size < 2) continue;
      const text = `Autre observation de ${other.label} : ${other.pk}. Identité et valeur à rapprocher.`;
      if (!o.warnings.includes(text)) o.warnings.push(text);
    }
  }
  return { ...plan, objects: all };
}

/** The summary of an analysis. */
export function summary_text(objects: PlanObject[]): string {
  const tracks = objects.filter((o) => o.kind === 'track').length;
  if (objects.length === 0) return 'Aucun objet reconnu dans cette sélection.';
  if (tracks === 0) return 'Aucune voie reconstruite : les objets isolés ne constituent pas un schéma.';
  const joints = objects.filter((o) => o.kind === 'joint');
  const withPk = joints.filter((j) => j.pkMetres !== null).length;
  const zones = objects.filter((o) => o.kind === 'zone');
  const linked = zones.filter((z) => z.from && z.to).length;
  return `${tracks} voie${s(tracks)} proposée${s(tracks)} · ${withPk}/${joints.length} PK de frontière établis · ${linked}/${zones.length} CDV reliés à deux limites observées. Revue technique nécessaire.`;
}

export const PARTIAL_WARNING =
  'Reconnaissance partielle : toutes les propositions demandent une revue. Les zones non sélectionnées ne sont pas analysées.';
export const NOTHING_WARNING = 'Aucun objet reconnu dans cette sélection. Essayez une autre page ou une zone plus précise.';
export const NO_PROPOSAL_MESSAGE =
  'Aucun objet reconnu dans la sélection. Vos sources sont conservées : vérifiez les pages et les zones ci-dessous, puis relancez l’analyse. Aucun objet existant n’a été supprimé.';
export const NO_PAGE_MESSAGE = 'Sélectionnez au moins une page ou une feuille à analyser.';
export const NO_CATEGORY_MESSAGE = 'Sélectionnez au moins une catégorie d’objets à rechercher.';

/** Every proposed zone as an annotation carrying its name at the zone's middle. */
export function zones_as_annotations(objects: PlanObject[]): PlanObject[] {
  return objects.map((o) =>
    o.kind === 'zone'
      ? { ...o, kind: 'annotation' as const, x: (o.x + o.x2) / 2 - 30, y: o.y - 14, x2: (o.x + o.x2) / 2 - 30, y2: o.y - 14, from: null, to: null, trackId: null }
      : o,
  );
}
