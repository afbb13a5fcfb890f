// The application status shown by the sidebar badge, the connection pill and the footer: the first row
// that matches, in this order.
import { local_mode } from '../session/session';
import { central_view, online, sync_status } from '../session/central_state';
import { service_restarted, service_up } from '../session/service';

export type Tone = 'green' | 'orange' | 'red';
export interface AppStatus {
  tone: Tone;
  label: string;
  detail: string;
  footer: string;
}

const TROUBLED = new Set(['blocked', 'quarantined', 'rejected', 'conflict']);

export const UNREACHABLE_STATUS: AppStatus = {
  tone: 'red',
  label: 'Service local injoignable',
  detail: 'Quentrovia Studio ne répond plus sur ce poste · vos saisies restent à l’écran',
  footer: 'Service local injoignable',
};

export const RESTARTED_STATUS: AppStatus = {
  tone: 'red',
  label: 'Service local redémarré',
  detail: 'Nouveau secret de lancement · ouvrez l’adresse affichée par le service · vos saisies restent sur cet appareil',
  footer: 'Service local redémarré',
};

export function app_status(): AppStatus {
  // Before any mode: a service that does not answer makes every other line untrue.
  if (!service_up()) return service_restarted() ? RESTARTED_STATUS : UNREACHABLE_STATUS;
  if (local_mode()) {
    return {
      tone: 'orange',
      label: 'Mode local historique',
      detail: 'Données disponibles sur cet ordinateur',
      footer: 'Mode local historique',
    };
  }
  const view = central_view();
  // The projects refused until a synchronisation (their authorisation ended): the rest of the work goes on.
  if (view?.blocked?.reason === 'access') {
    return {
      tone: 'orange',
      label: 'Synchronisation requise',
      detail: 'Chantiers refusés jusqu’à la synchronisation · données conservées',
      footer: 'Chantiers à synchroniser',
    };
  }
  // Every command refused (the last connection check said why): online or not, nothing else is true.
  if (view?.blocked) {
    return {
      tone: 'red',
      label: 'Action requise',
      detail: 'Commandes refusées sur ce poste · données conservées',
      footer: 'Accès bloqué',
    };
  }
  if (!online()) {
    return {
      tone: 'orange',
      label: 'Mode hors ligne',
      detail: 'Connexion réseau interrompue · saisies locales conservées',
      footer: 'Mode hors ligne',
    };
  }
  if (view?.reauthenticationRequired) {
    return {
      tone: 'red',
      label: 'Action requise',
      detail: 'Reconnectez-vous au compte central',
      footer: 'Reconnexion nécessaire',
    };
  }
  const sync = sync_status();
  const operations = sync?.operations ?? [];
  if (
    (sync?.conflicts?.length ?? 0) > 0 ||
    (sync?.reconciliationRequired ?? 0) > 0 ||
    operations.some((o) => TROUBLED.has(o.status ?? ''))
  ) {
    return {
      tone: 'red',
      label: 'Action requise',
      detail: 'Synchronisation à examiner · saisies locales conservées',
      footer: 'Synchronisation à examiner',
    };
  }
  if (!view || view.offline) {
    return { tone: 'orange', label: 'Mode hors ligne', detail: 'Données locales disponibles', footer: 'Mode hors ligne' };
  }
  const waiting = operations.length;
  return {
    tone: 'green',
    label: 'Compte central connecté',
    detail: 'Services centraux disponibles',
    footer:
      waiting > 0
        ? `${waiting} opération${waiting > 1 ? 's' : ''} à synchroniser`
        : sync?.pullIncomplete
          ? 'Réception à poursuivre'
          : 'Synchronisation manuelle disponible',
  };
}
