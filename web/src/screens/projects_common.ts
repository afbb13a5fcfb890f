// What the files of "Chantiers" share: where the project form's typed input is kept, the project's contacts and
// data fields (the form and the project's page), the reader's rule, and the notice told above the list.
import { createSignal } from 'solid-js';
import type { Company } from '../api/companies';
import { user } from '../session/session';

/** The project form's kept input: under the workstation's projects, a project's id or a new one's key. */
export const PROJECT_DRAFT_FORM = 'project';
export const PROJECT_DRAFT_SPACE = 'projects';

// What was last done to a project that left the list ("Chantier … supprimé."), told above the list until another
// place of the area is shown.
export const [listNotice, setListNotice] = createSignal<string | null>(null);
export const reader = () => user()?.role === 'reader';

export function company_name(companies: Company[], id: string | null): string | null {
  if (!id) return null;
  return companies.find((c) => c.id === id)?.name ?? null;
}

export const CONTACTS: { key: 'client' | 'projectManager' | 'manager'; title: string }[] = [
  { key: 'client', title: 'Client / MOE' },
  { key: 'projectManager', title: 'Chef de projet' },
  { key: 'manager', title: 'Responsable VT' },
];

export const DETAIL_FIELDS: { key: string; label: string; type?: string }[] = [
  { key: 'marketNumber', label: 'Numéro de marché' },
  { key: 'country', label: 'Pays' },
  { key: 'region', label: 'Région' },
  { key: 'line', label: 'Ligne' },
  { key: 'lineType', label: 'Type de ligne' },
  { key: 'post', label: 'Poste' },
  { key: 'startDate', label: 'Date de début', type: 'date' },
  { key: 'endDate', label: 'Date de fin', type: 'date' },
];
