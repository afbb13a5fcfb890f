// What the synchronisation dialog says about the operations kept on the workstation.
import type { SyncConflict, SyncOperation, SyncStatus } from '../api/sync';

export const KIND_LABELS: Record<string, string> = {
  battery_test: 'Essai de décharge batterie',
  project_document: 'Document du chantier',
  fiche_anomalie: 'Fiche d’anomalie',
  planning_event: 'Événement du planning',
  map_feature: 'Élément de la carte',
  fiche_maintenance: 'Fiche de maintenance',
  maintenance_settings: 'Logo des fiches de maintenance',
  fiche_vie_cable: 'Fiche de vie câble',
  cable_settings: 'Réglages câbles du chantier',
  cable_type: 'Type de câble (catalogue)',
  sheet: 'Fiche ITE',
  project: 'Projet',
  geo_plan: 'Situation géographique',
  geo_source: 'Source de plan',
  cahier_vt: 'Cahier VT',
  cahier_vt_act: 'Travail partagé du cahier',
  cahier_vt_photo: 'Photo de réserve (cahier VT)',
};

export const STATUS_LABELS: Record<string, string> = {
  pending: 'En attente',
  blocked: 'Attend une opération précédente',
  conflict: 'Conflit à résoudre',
  quarantined: 'Droits retirés — conservée sur cet appareil',
  rejected: 'Refusée par le serveur',
};

export const RECEIPT_HINTS: Record<string, string> = {
  source_purged:
    'Ce fichier appartient à un document supprimé sur le serveur. Les autres saisies restent conservées ; la synchronisation vérifie les envois devenus inutiles.',
  source_incomplete:
    'Le fichier doit être renvoyé avant ce document. La synchronisation reprend son transfert depuis la copie conservée sur cet appareil.',
  vt_snapshot_changed:
    'Ancienne tentative d’activation : la copie du cahier ne correspondait pas à celle du serveur. Ce n’est pas un pointage supplémentaire.',
  vt_already_started: 'Le travail partagé est déjà activé. Cette ancienne tentative est conservée dans l’historique.',
  maintenance_repere_taken:
    'Un collègue a déjà une fiche de maintenance de même repère sur ce poste. À la réception de la sienne, votre fiche est renommée « (doublon) » et renvoyée ; rien n’est perdu.',
  maintenance_deleted: 'Cette fiche de maintenance a été supprimée par un membre de l’équipe : elle est retirée de cet appareil.',
  cable_name_taken:
    'Un collègue a déjà un câble de même nom sur ce chantier. À la réception du sien, votre câble est renommé « (doublon) » et renvoyé ; rien n’est perdu.',
  cable_deleted: 'Cette fiche de vie câble a été supprimée par le responsable VT : elle est retirée de cet appareil.',
  cable_manager_required: 'Réservé au responsable VT du chantier : la fiche de l’équipe est conservée.',
  cable_type_deleted: 'Ce type de câble a été retiré du catalogue par un membre de l’équipe : il est retiré de cet appareil.',
};

export const BLOCKED_HINT = 'Cette saisie attend l’envoi d’une modification précédente. Elle reste enregistrée sur cet appareil.';

export const kind_label = (kind: string) => KIND_LABELS[kind] ?? kind;
export const status_label = (status: string) => STATUS_LABELS[status] ?? status;

/** The `code` of an operation's receipt; an unreadable receipt has none. */
export function receipt_code(receipt: string | null | undefined): string | null {
  if (!receipt) return null;
  try {
    const v = JSON.parse(receipt);
    return v && typeof v === 'object' && typeof v.code === 'string' ? v.code : null;
  } catch {
    return null;
  }
}

export function operation_hint(op: SyncOperation): string {
  if (op.repairHint) return op.repairHint;
  const code = receipt_code(op.receipt);
  if (code && RECEIPT_HINTS[code]) return RECEIPT_HINTS[code];
  if (op.status === 'blocked') return BLOCKED_HINT;
  return status_label(op.status);
}

/** "<p> en attente · <q> à vérifier", or that nothing waits. */
export function count_line(status: SyncStatus): string {
  const ops = status.operations;
  if (ops.length === 0) return 'Aucune opération locale en attente';
  const p = ops.filter((o) => o.status === 'pending' || o.status === 'blocked').length;
  return `${p} en attente · ${ops.length - p} à vérifier`;
}

export function button_label(running: boolean, failed: boolean, operations: number): string {
  const base = running ? 'Synchronisation en cours' : failed ? 'Synchronisation à reprendre' : 'Synchronisation';
  return operations > 0 ? `${base} · ${operations}` : base;
}

export const BUTTON_NAME = 'Synchronisation projets et fiches';

/**
 * The button's accessible name: its own name, followed by what it reads whenever that text is not already part of
 * it, so that the words a person sees are the words a voice command or a screen reader finds.
 */
export function button_name(label: string): string {
  return BUTTON_NAME.includes(label) ? BUTTON_NAME : `${BUTTON_NAME} · ${label}`;
}

export function conflict_title(c: SyncConflict): string {
  const data = c.local?.payload?.data as Record<string, unknown> | undefined;
  const pick = (k: string) => (data && typeof data[k] === 'string' && (data[k] as string).trim() ? (data[k] as string) : null);
  return pick('title') ?? pick('name') ?? 'Document à vérifier';
}

export const TEXTS = {
  partial: 'Réception partielle enregistrée. La synchronisation automatique poursuivra la réception.',
  incomplete:
    'Synchronisation incomplète : certaines modifications attendent un envoi précédent ou demandent une vérification. Vos saisies restent enregistrées ; consulte le détail ci-dessous.',
  done: 'Projets, fiches et plans synchronisés. Les versions historiques sont conservées.',
  explanation:
    'Vos saisies sont enregistrées sur cet appareil avant l’envoi automatique. Hors ligne, elles sont conservées puis envoyées au retour du réseau. Si deux versions diffèrent, seules leurs différences vous sont présentées. Les versions strictement identiques sont rapprochées automatiquement, sans supprimer votre historique.',
  reconciliationTitle: 'Réconciliation nécessaire',
  reconciliation:
    'Le curseur ou l’autorité distante a changé. Les données et accusés de réception locaux sont conservés. Une restauration serveur nécessite un rejeu explicite des opérations originales.',
  reconciliationButton: 'Préparer la réconciliation après restauration',
  reconciled:
    'Réconciliation préparée : les opérations originales seront rejouées sans modifier leurs identifiants. Les conflits éventuels restent à comparer.',
  noRemote: 'La version synchronisée n’est pas disponible. Relancez la synchronisation ; votre saisie reste conservée.',
  identical:
    'Les informations sont identiques. La prochaine synchronisation vérifiera le document complet et rapprochera automatiquement les versions si elles sont strictement identiques.',
  twoVersions: 'Ce document existe en deux versions. Vérifiez les différences avant de continuer. La version synchronisée a été enregistrée par ',
  onlyTechnical:
    'Les informations affichées sont identiques, mais les données techniques du document diffèrent. Aucun choix automatique n’est effectué.',
  wholeDocument: 'Votre choix s’applique au document entier. Les versions précédentes restent conservées dans l’historique.',
  chosen: 'Votre choix est enregistré. Il sera envoyé lors de la synchronisation ; les versions précédentes restent conservées.',
};

export function technical_summary(n: number): string {
  return `Détails techniques : ${n} différence${n > 1 ? 's' : ''}`;
}
