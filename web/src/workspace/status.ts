// The application status shown by the sidebar badge, the connection pill and the footer.
import { local_mode } from '../session';

export type Tone = 'green' | 'orange' | 'red';
export interface AppStatus {
  tone: Tone;
  label: string;
  detail: string;
  footer: string;
}

export function app_status(): AppStatus {
  if (local_mode()) {
    return {
      tone: 'orange',
      label: 'Mode local historique',
      detail: 'Données disponibles sur cet ordinateur',
      footer: 'Mode local historique',
    };
  }
  // Until the central account is connected, central mode has no view: offline.
  return { tone: 'orange', label: 'Mode hors ligne', detail: 'Données locales disponibles', footer: 'Mode hors ligne' };
}
