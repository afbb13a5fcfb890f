// The project map: its features, KML sources and the place services. One method per command of the core.
import { call } from '../bridge';
import type { UnreadableRow } from './types/unreadable';

export type FeatureKind = 'repere' | 'poste' | 'signal' | 'acces' | 'zone';

export interface MapFeature {
  kind: FeatureKind;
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

export interface PlaceSuggestion {
  placeId: string;
  text: string;
  main: string;
  secondary: string;
}

export const maps_api = {
  map_features_list: (projectId: string) =>
    call<{ items: FeatureItem[]; unreadable: UnreadableRow[]; canManage: boolean }>('map_features_list', { projectId }),
  map_feature_save: (projectId: string, id: string | null, expectedRevision: number, event: MapFeature) =>
    call<FeatureItem>('map_feature_save', { projectId, id, expectedRevision, event }),
  map_kml_load: (source: string) => call<{ kml: string; source: string }>('map_kml_load', { source }),
  maps_open: (url: string) => call<unknown>('maps_open', { url }),
  maps_embed_key: () => call<string>('maps_embed_key'),
  maps_autocomplete: (input: string, sessionToken: string, region: string | null) =>
    call<{ items: PlaceSuggestion[] }>('maps_autocomplete', { input, sessionToken, region }),
  maps_place: (placeId: string, sessionToken: string) =>
    call<{ address: string; lat: number; lng: number }>('maps_place', { placeId, sessionToken }),
  maps_locate: () => call<{ lat: number; lng: number; accuracy: number }>('maps_locate'),
};
