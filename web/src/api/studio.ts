// The workspace's data: projects, companies, project records, map features, local users, the
// journal and the storage of this workstation. One method per command of the core.
import { call } from '../bridge';

export type TextMap = Record<string, string>;

export type ProjectStatus = 'preparation' | 'active' | 'completed' | 'archived';

export const STATUS_LABELS: Record<ProjectStatus, string> = {
  preparation: 'Préparation',
  active: 'En cours',
  completed: 'Terminé',
  archived: 'Archivé',
};

export interface Project {
  id: string;
  revision: number;
  name: string;
  number: string;
  companyId: string | null;
  status: ProjectStatus | string;
  role: string;
  details: TextMap;
  sheetCount: number;
  cahierCount: number;
  faOpen: number;
  faTotal: number;
  reserveOpen: number;
  reserveLifted: number;
  alertsExpired: number;
  alertsSoon: number;
}

export interface ProjectInput {
  id: string | null;
  revision: number | null;
  name: string;
  number: string;
  companyId: string | null;
  status: string;
  details: TextMap;
}

export interface Company {
  id: string;
  revision: number;
  name: string;
  logoHash: string | null;
  createdBy: string | null;
  deletedAt: string | null;
  projectCount?: number;
}

export interface ProjectRecord {
  id: string | null;
  projectId: string;
  kind: 'site' | 'installation' | string;
  parentId: string | null;
  equipmentId: string | null;
  revision: number | null;
  fields: TextMap;
}

export type FeatureKind = 'repere' | 'poste' | 'signal' | 'acces' | 'zone';

export interface MapFeature {
  kind: FeatureKind | string;
  title: string;
  notes: string;
  coordinates: [number, number][];
  deleted: boolean;
  createdBy: string;
  createdAt: string;
  updatedBy: string;
  updatedAt: string;
}

export interface FeatureItem {
  id: string;
  revision: number;
  event: MapFeature;
  sync?: string;
}

export interface LocalUser {
  id: string;
  firstName: string;
  lastName: string;
  username: string;
  role: string;
  email: string | null;
  phone: string | null;
}

export interface NewUser {
  firstName: string;
  lastName: string;
  username: string;
  password: string;
  email: string;
  phone: string;
  role: string;
}

export interface JournalEvent {
  id: string | number;
  action: string;
  createdAt: string;
}

export interface StorageItem {
  id: string;
  label: string;
  hint: string;
  bytes: number;
  cleanable: number;
}

export interface StorageUsage {
  total: number;
  items: StorageItem[];
  cleanable: number;
  backups: number;
  freed?: number;
}

export interface DeleteSummary {
  cahiers: number;
  cahiersClosed: number;
  sheets: number;
  documents: number;
  plans: number;
  sources: number;
}

export interface Forecast {
  current?: Record<string, number>;
  hourly?: Record<string, number[] | undefined>;
  daily?: Record<string, (number | string)[] | undefined>;
  place?: string;
}

export const studio = {
  list_projects: () => call<Project[]>('list_projects'),
  save_project: (input: ProjectInput) => call<string>('save_project', { input }),
  project_delete_summary: (id: string) => call<DeleteSummary>('project_delete_summary', { id }),
  list_companies: () => call<Company[]>('list_companies'),
  save_company: (id: string | null, revision: number | null, name: string, logoHash: string | null) =>
    call<Company>('save_company', { id, revision, name, logoHash }),
  delete_company: (id: string, revision: number) => call<unknown>('delete_company', { id, revision }),
  import_company_logo: (path: string) => call<string>('import_company_logo', { path }),
  company_logo: (hash: string) => call<string>('company_logo', { hash }),
  list_project_records: (projectId: string) => call<ProjectRecord[]>('list_project_records', { projectId }),
  save_project_record: (input: ProjectRecord) => call<unknown>('save_project_record', { input }),
  map_features_list: (projectId: string) =>
    call<{ items: FeatureItem[]; canManage: boolean }>('map_features_list', { projectId }),
  map_feature_save: (projectId: string, id: string | null, expectedRevision: number, event: MapFeature) =>
    call<FeatureItem>('map_feature_save', { projectId, id, expectedRevision, event }),
  map_kml_load: (source: string) => call<{ kml: string; source: string }>('map_kml_load', { source }),
  maps_open: (url: string) => call<unknown>('maps_open', { url }),
  maps_embed_key: () => call<string>('maps_embed_key'),
  maps_autocomplete: (input: string, sessionToken: string, region: string | null) =>
    call<{ items: { placeId: string; text: string; main: string; secondary: string }[] }>('maps_autocomplete', {
      input,
      sessionToken,
      region,
    }),
  maps_place: (placeId: string, sessionToken: string) =>
    call<{ address: string; lat: number; lng: number }>('maps_place', { placeId, sessionToken }),
  maps_locate: () => call<{ lat: number; lng: number; accuracy: number }>('maps_locate'),
  weather_forecast: (lat: number, lng: number) => call<Forecast>('weather_forecast', { lat, lng }),
  list_users: () => call<LocalUser[]>('list_users'),
  create_user: (input: NewUser) => call<unknown>('create_user', { input }),
  audit_history: () => call<JournalEvent[]>('audit_history'),
  storage_usage: () => call<StorageUsage>('storage_usage'),
  storage_clean: () => call<StorageUsage>('storage_clean'),
};

/** The window event raised after a business synchronisation: every list reloads on it. */
export const SYNCED_EVENT = 'quentrovia-business-synced';

/** A project accepts changes while it is in preparation or in progress. */
export function is_open(status: string): boolean {
  return status === 'preparation' || status === 'active';
}
