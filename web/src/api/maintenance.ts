// Maintenance and test sheets of a project, their settings and their files. One method per command of the core.
import { call } from '../bridge';
import type { Sheet } from '../maintenance/catalogue';

export interface StoredSheet {
  id: string;
  revision: number;
  sheet: Sheet;
}

export interface MaintenanceSettings {
  logoHash: string | null;
  /** Footer text by sheet type; a type without footer has no key. */
  footers: Record<string, string>;
}

export interface MaintenanceListing {
  items: StoredSheet[];
  canEdit: boolean;
  settings: MaintenanceSettings;
}

/** Settings as the screens use them: both keys always present, whatever the core left out. */
export function settings_of(raw: unknown): MaintenanceSettings {
  const s = raw && typeof raw === 'object' ? (raw as Partial<MaintenanceSettings>) : {};
  const footers: Record<string, string> = {};
  if (s.footers && typeof s.footers === 'object') {
    for (const [k, v] of Object.entries(s.footers)) if (typeof v === 'string') footers[k] = v;
  }
  return { logoHash: typeof s.logoHash === 'string' ? s.logoHash : null, footers };
}

export const maintenance_api = {
  maintenance_list: async (projectId: string): Promise<MaintenanceListing> => {
    const listing = await call<MaintenanceListing>('maintenance_list', { projectId });
    return { ...listing, settings: settings_of(listing.settings) };
  },
  maintenance_save: (projectId: string, id: string | null, expectedRevision: number, sheet: Sheet) =>
    call<StoredSheet>('maintenance_save', { projectId, id, expectedRevision, sheet }),
  maintenance_delete: (projectId: string, id: string, expectedRevision: number) =>
    call<unknown>('maintenance_delete', { projectId, id, expectedRevision }),
  maintenance_settings_save: async (projectId: string, settings: MaintenanceSettings) =>
    settings_of(await call<MaintenanceSettings>('maintenance_settings_save', { projectId, settings })),
  maintenance_save_pdf: (projectId: string, pdf: number[], fileName: string) =>
    call<string | null>('maintenance_save_pdf', { projectId, pdf, fileName }),
  maintenance_save_xlsx: (projectId: string, files: { name: string; bytes: number[] }[]) =>
    call<string | null>('maintenance_save_xlsx', { projectId, files }),
};

/** Raised after every save, deletion or generation of sheets. */
export const CHANGED_EVENT = 'quentrovia-maintenance-changed';
