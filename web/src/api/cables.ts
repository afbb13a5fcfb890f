// Cable-life sheets of a project, the project's cable settings and the cable types. One method per
// command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export interface CableEnd {
  centre: string;
  connection: string;
}

export interface Segment {
  id: string;
  lot: string;
  manufacturer: string;
  lengthM: number | null;
  connection: string;
  added: boolean;
}

export interface Junction {
  id: string;
  pkKm: number | null;
  manufacturer: string;
  lot: string;
  fitter: string;
  entity: string;
  date: string;
  added: boolean;
}

export interface CableCheck {
  id: string;
  kind: string;
  date: string;
  temperature: string;
  humidity: string;
  continuity: string;
  witnessPair: string;
  insulationWiresMohm: number | null;
  insulationEarthMohm: number | null;
  agent: string;
  entity: string;
  observations: string;
  matrix?: Record<string, string>;
  [key: string]: unknown;
}

export interface CableEvent {
  id: string;
  kind: string;
  date: string;
  description: string;
  agent: string;
  entity: string;
}

export type CableState = 'neuf' | 'en_service';

export interface Cable {
  posteId: string;
  poste: string;
  centreId: string;
  centre: string;
  name: string;
  sheetNumber: string;
  cableType: CableType | null;
  lengthM: number | null;
  track: string;
  pkKm: number | null;
  state: CableState;
  laidOn: string;
  schema: string;
  origin: CableEnd;
  destination: CableEnd;
  segments: Segment[];
  junctions: Junction[];
  checks: CableCheck[];
  events: CableEvent[];
  observations: string;
  createdBy: string;
  createdAt: string;
  updatedBy: string;
  updatedAt: string;
  [key: string]: unknown;
}

export interface CableItem {
  id: string;
  revision: number;
  cable: Cable;
  missing: string[];
  warnings: string[];
}

export interface CableSettings {
  lineFrom: string;
  lineTo: string;
  station: string;
  establishment: string;
  schema: string;
  originConnection: string;
  destinationConnection: string;
  temperature: string;
  humidity: string;
  continuity: string;
  witnessPair: string;
  agent: string;
  entity: string;
  [key: string]: unknown;
}

export type ConductorKind = 'paire' | 'quarte' | 'conducteur';

export interface CableType {
  id?: string;
  name: string;
  symbol: string;
  kind: ConductorKind;
  count: number;
  sectionMm2: number | null;
  [key: string]: unknown;
}

export interface CableListing {
  items: CableItem[];
  /** The sheets whose stored payload does not read. */
  unreadable: UnreadableRow[];
  settings: CableSettings;
  types: CableType[];
  canEdit: boolean;
  canManage: boolean;
}

export interface CableReview {
  missing: string[];
  warnings: string[];
  issue: string | null;
}

export const cables_api = {
  cable_list: (projectId: string) => call<CableListing>('cable_list', { projectId }),
  cable_review: (cable: Cable) => call<CableReview>('cable_review', { cable }),
  cable_save: (projectId: string, id: string | null, expectedRevision: number, cable: Cable) =>
    call<CableItem>('cable_save', { projectId, id, expectedRevision, cable }),
  cable_delete: (projectId: string, id: string, expectedRevision: number) =>
    call<unknown>('cable_delete', { projectId, id, expectedRevision }),
  cable_history: (projectId: string, id: string) => call<unknown[]>('cable_history', { projectId, id }),
  cable_settings_save: (projectId: string, settings: CableSettings) =>
    call<CableSettings>('cable_settings_save', { projectId, settings }),
  cable_type_save: (cableType: CableType) => call<CableType[]>('cable_type_save', { cableType }),
  cable_type_delete: (id: string) => call<CableType[]>('cable_type_delete', { id }),
  cable_save_pdf: (projectId: string, pdf: number[], fileName: string) =>
    call<string | null>('cable_save_pdf', { projectId, pdf, fileName }),
  cable_export_pdfs: (projectId: string, files: { name: string; bytes: number[] }[]) =>
    call<{ count: number; folder: string } | null>('cable_export_pdfs', { projectId, files }),
};
