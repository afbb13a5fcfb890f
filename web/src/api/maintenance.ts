// Maintenance and test sheets of a project, their settings and their files. One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';
import type { Releve, Sheet } from './types/maintenance';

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
  /** The sheets whose stored payload does not read as a sheet. */
  unreadable: UnreadableRow[];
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

/** A legacy IN 0476 sheet in today's form: read and converted once (marked `mt476`), never saved here. */
export function convert_legacy(sheet: Sheet): Sheet {
  if (sheet.typeId !== 'batterie-accu-in0476' || sheet.identification.mt476 === '1') return sheet;
  const old = sheet.identification;
  const id: Record<string, string> = { ...old, mt476: '1' };
  if (!(id.affectation ?? '').trim()) id.affectation = sheet.repere;
  id.lieu = old.lieu === 'Gare' ? 'Gare' : old.installation === 'Centre' ? 'Centre' : old.installation === 'PN' ? 'N° de cote de PN' : 'Poste';
  id.lieuNom = old.gare || old.installationNom || id.lieuNom || '';
  const releves = sheet.releves.map((r) => {
    const items: Releve['items'] = {};
    for (const [itemId, m] of Object.entries(r.items)) {
      const next = { ...m };
      if (next.u !== undefined && next.u0 === undefined) {
        next.u0 = next.u;
        delete next.u;
      }
      if (next.d !== undefined && next.d0 === undefined) {
        next.d0 = next.d;
        delete next.d;
      }
      items[itemId] = next;
    }
    return { ...r, items };
  });
  return { ...sheet, identification: id, releves };
}

export const maintenance_api = {
  maintenance_list: async (projectId: string): Promise<MaintenanceListing> => {
    const listing = await call<MaintenanceListing>('maintenance_list', { projectId });
    // Old IN 0476 battery sheets are read in today's form.
    const items = listing.items.map((i) => ({ ...i, sheet: convert_legacy(i.sheet) }));
    return { ...listing, items, settings: settings_of(listing.settings) };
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
