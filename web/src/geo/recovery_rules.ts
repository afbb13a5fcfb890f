// How copies of unsaved plan work read back: the core's protected copies (central mode) and the web view's drafts
// (local mode) as one list, and whether each can be taken back. No call, no storage: the screen's rules.
import type { RecoveryCopy } from '../api/geo';
import type { DraftEntry } from '../session/draft_rules';
import type { GeoPlan } from './model';

export const RECOVERY = {
  title: (n: number) => `Saisies à récupérer (${n})`,
  intro: 'Copies de secours de saisies non enregistrées. Reprenez-les pour les vérifier avant d’enregistrer ; aucun envoi automatique n’est effectué.',
  deleteTitle: 'Supprimer cette copie de secours ?',
  deleteText: (name: string) => `La copie de « ${name} » sera effacée de cet appareil. Le plan enregistré n’est pas modifié.`,
  deleted: (name: string) => `Copie de secours de « ${name} » supprimée de cet appareil. Le plan enregistré n’a pas été modifié.`,
  unreadable: 'Cette ancienne copie ne peut pas être relue. Elle reste conservée ; le plan enregistré n’a pas été modifié.',
  gone: 'Le plan associé à cette copie n’est plus disponible. La copie est conservée et aucun plan n’a été modifié.',
  resumed: (revision: number, saved: number | null) =>
    saved !== null && saved !== revision
      ? `Copie reprise, dessinée sur la révision ${revision} ; la situation est enregistrée en révision ${saved} depuis. Vérifiez-la avant d’enregistrer.`
      : 'Copie reprise : vérifiez-la avant d’enregistrer.',
} as const;

export interface GeoCopy {
  /** The core's copy id (central), or the plan's id (local). */
  id: string;
  /** The plan the work belongs to, when known. */
  planId: string | null;
  name: string;
  /** The revision the work was drawn on (0: a plan never saved). */
  revision: number;
  recordedAt: string;
  /** The plan as kept; null when the copy cannot be read back. */
  plan: GeoPlan | null;
}

/** A kept plan read back: a plan of this project with its objects, or nothing. */
export function plan_of_copy(value: unknown, projectId: string): GeoPlan | null {
  if (!value || typeof value !== 'object') return null;
  const p = value as Partial<GeoPlan>;
  if (typeof p.id !== 'string' || !p.id || p.projectId !== projectId || !Array.isArray(p.objects)) return null;
  return value as GeoPlan;
}

function parsed(text: string | undefined): unknown {
  try {
    return JSON.parse(text ?? '');
  } catch {
    return null;
  }
}

/** The core's copies as offered back, newest first (the listing's order). */
export function copies_of_entries(entries: RecoveryCopy[], projectId: string): GeoCopy[] {
  return entries.map((e) => {
    const plan = plan_of_copy(parsed(e.inputs?.payload), projectId);
    return {
      id: e.id,
      planId: plan?.id ?? e.sheetId ?? null,
      name: plan?.name || e.inputs?.label || 'Situation sans nom',
      revision: e.revision ?? plan?.revision ?? 0,
      recordedAt: e.recordedAt,
      plan,
    };
  });
}

/** The web view's drafts as offered back. */
export function copies_of_drafts(drafts: DraftEntry<unknown>[], projectId: string): GeoCopy[] {
  return drafts.map((d) => {
    const plan = plan_of_copy(d.value, projectId);
    return { id: d.key, planId: plan?.id ?? d.key, name: plan?.name || d.label || 'Situation sans nom', revision: d.revision, recordedAt: d.savedAt, plan };
  });
}

/** Whether a copy can be taken back: it must be readable, and a copy of a saved plan needs that plan still here. */
export function copy_standing(copy: GeoCopy, plans: Pick<GeoPlan, 'id'>[]): 'resumable' | 'unreadable' | 'gone' {
  if (!copy.plan) return 'unreadable';
  if (copy.revision > 0 && !plans.some((p) => p.id === copy.planId)) return 'gone';
  return 'resumable';
}

