// The project map's state: the features and their filters, the MapLibre map drawn from them, the feature
// being edited with its saving and deletion, and the KML imports.
import * as maplibregl from 'maplibre-gl';
import type { UnreadableRow } from '../api/types/unreadable';
import { createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { maps_api, type FeatureItem, type FeatureKind, type MapFeature } from '../api/maps';
import { SYNCED_EVENT, is_open, type ProjectStatus } from '../api/projects';
import { message_of } from '../bridge';
import { toast_failure } from '../ui/toast';
import { collator } from '../ui/format';
import { import_group } from './kml';
import { BASE_MAP_NOTICE, IGN_TILES, KINDS, kind_colour, kind_label } from './kinds';

export type GeoJSONSource = maplibregl.GeoJSONSource;

export type MapLibre = maplibregl.Map;

export const SAVE_FALLBACK = 'Impossible d’enregistrer. Vos modifications restent affichées.';

export interface Working {
  id: string | null;
  revision: number;
  feature: MapFeature;
}

export function blank(kind: FeatureKind): MapFeature {
  return {
    kind, title: '', notes: '', coordinates: [], deleted: false, createdBy: '', createdAt: '', updatedBy: '',
    updatedAt: '',
  };
}

export const MAP_LOCALE: Record<string, string> = {
  'AttributionControl.ToggleAttribution': 'Afficher ou masquer les crédits',
  'AttributionControl.MapFeedback': 'Signaler une erreur de la carte',
  'FullscreenControl.Enter': 'Plein écran',
  'FullscreenControl.Exit': 'Quitter le plein écran',
  'GeolocateControl.FindMyLocation': 'Me localiser',
  'GeolocateControl.LocationNotAvailable': 'Position indisponible',
  'LogoControl.Title': 'MapLibre',
  'Map.Title': 'Carte',
  'Marker.Title': 'Repère',
  'NavigationControl.ResetBearing': 'Remettre le nord en haut',
  'NavigationControl.ZoomIn': 'Zoomer',
  'NavigationControl.ZoomOut': 'Dézoomer',
  'Popup.Close': 'Fermer',
  'ScaleControl.Feet': 'pi',
  'ScaleControl.Meters': 'm',
  'ScaleControl.Kilometers': 'km',
  'GlobeControl.Enable': 'Afficher le globe',
  'GlobeControl.Disable': 'Afficher la carte plane',
  'TerrainControl.Enable': 'Afficher le relief',
  'TerrainControl.Disable': 'Masquer le relief',
  'CooperativeGesturesHandler.WindowsHelpText': 'Ctrl + molette pour zoomer',
  'CooperativeGesturesHandler.MacHelpText': '⌘ + molette pour zoomer',
  'CooperativeGesturesHandler.MobileHelpText': 'Deux doigts pour déplacer la carte',
};

export function bounds_of(features: MapFeature[]): maplibregl.LngLatBounds | null {
  const b = new maplibregl.LngLatBounds();
  let any = false;
  for (const f of features) for (const c of f.coordinates) {
    b.extend(c);
    any = true;
  }
  return any ? b : null;
}

export interface ProjectMapPageProps { project: { id: string; name: string; status: ProjectStatus }; onBack: () => void }

export function create_map_page(props: ProjectMapPageProps) {
  const id = createUniqueId();
  const [items, setItems] = createSignal<FeatureItem[]>([]);
  const [canManage, setCanManage] = createSignal(false);
  const [kind, setKind] = createSignal<string>('all');
  const [query, setQuery] = createSignal('');
  const [selected, setSelected] = createSignal<string | null>(null);
  const [working, setWorking] = createSignal<Working | null>(null);
  const [saving, setSaving] = createSignal(false);
  const [confirmDelete, setConfirmDelete] = createSignal(false);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [ready, setReady] = createSignal(false);
  const [importing, setImporting] = createSignal(false);
  const [removing, setRemoving] = createSignal(false);
  const [saveError, setSaveError] = createSignal<string | null>(null);
  let fitted = false;
  // The element MapLibre draws in, given by the layout below.
  const frame = {} as { container: HTMLDivElement };
  let map: MapLibre | null = null;
  const markers: maplibregl.Marker[] = [];

  const editor = () => canManage() && is_open(props.project.status);
  const locked = () => !!working() || saving();

  // A first read that failed is told in the list's place, never as "0 élément"; a later one keeps the list shown.
  const [loaded, setLoaded] = createSignal(false);
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  const [unreadable, setUnreadable] = createSignal<UnreadableRow[]>([]);
  const load = async () => {
    try {
      const list = await maps_api.map_features_list(props.project.id);
      setItems(list.items);
      setUnreadable(list.unreadable ?? []);
      setCanManage(list.canManage);
      setLoaded(true);
      setListFailure(null);
    } catch (failure) {
      if (loaded()) toast_failure(message_of(failure) || SAVE_FALLBACK);
      else setListFailure(message_of(failure) || SAVE_FALLBACK);
    }
  };

  const shown = createMemo(() => {
    const w = working();
    const list = items()
      .filter((i) => i.id !== w?.id)
      .filter((i) => kind() === 'all' || i.event.kind === kind())
      .map((i) => ({ id: i.id, f: i.event }));
    if (w) list.push({ id: w.id ?? '__new', f: w.feature });
    return list;
  });
  const listed = createMemo(() => {
    const q = query().trim().toLowerCase();
    return items()
      .filter((i) => kind() === 'all' || i.event.kind === kind())
      .filter((i) => !q || i.event.title.toLowerCase().includes(q) || i.event.notes.toLowerCase().includes(q))
      .sort((a, b) => collator.compare(a.event.title, b.event.title));
  });
  const current = () => items().find((i) => i.id === selected()) ?? null;
  const groups = createMemo(() => {
    const counts = new Map<string, number>();
    for (const i of items()) {
      const g = import_group(i.event.notes);
      if (g) counts.set(g, (counts.get(g) ?? 0) + 1);
    }
    return [...counts.entries()].sort((a, b) => collator.compare(a[0], b[0]));
  });

  const fitAll = () => {
    const b = bounds_of(items().map((i) => i.event));
    if (map && b) map.fitBounds(b, { padding: 60, maxZoom: 17, animate: false });
  };

  const draw = () => {
    if (!map || !ready()) return;
    if (!fitted && items().length > 0) {
      fitted = true;
      fitAll();
    }
    const points = shown()
      .filter((s) => s.f.kind !== 'zone' && s.f.coordinates.length > 0)
      .map((s) => ({
        type: 'Feature' as const,
        geometry: { type: 'Point' as const, coordinates: s.f.coordinates[0] },
        properties: { id: s.id, kind: s.f.kind, title: s.f.title, selected: s.id === selected() },
      }));
    const zones = shown()
      .filter((s) => s.f.kind === 'zone' && s.f.coordinates.length >= 3)
      .map((s) => ({
        type: 'Feature' as const,
        geometry: { type: 'Polygon' as const, coordinates: [[...s.f.coordinates, s.f.coordinates[0]]] },
        properties: { id: s.id, kind: 'zone', title: s.f.title },
      }));
    (map.getSource('points') as GeoJSONSource | undefined)?.setData({ type: 'FeatureCollection', features: points });
    (map.getSource('zones') as GeoJSONSource | undefined)?.setData({ type: 'FeatureCollection', features: zones });
    for (const m of markers.splice(0)) m.remove();
    const w = working();
    if (w) {
      w.feature.coordinates.forEach((c, i) => {
        const el = document.createElement('div');
        el.className = 'map-marker';
        el.style.background = kind_colour(w.feature.kind);
        el.textContent = w.feature.kind === 'zone' ? String(i + 1) : kind_label(w.feature.kind)[0];
        el.title = w.feature.title || kind_label(w.feature.kind);
        markers.push(new maplibregl.Marker({ element: el }).setLngLat(c).addTo(map!));
      });
    }
  };
  createEffect(on([shown, selected, ready, items], draw));

  onMount(() => {
    void load();
    window.addEventListener(SYNCED_EVENT, onSynced);
    window.addEventListener('online', onOnline);
    try {
      map = new maplibregl.Map({
        container: frame.container,
        center: [2.5, 46.6],
        zoom: 5,
        attributionControl: { compact: true },
        // The map's own controls speak French like the rest of the page.
        locale: MAP_LOCALE,
        style: {
          version: 8,
          sources: {
            ign: { type: 'raster', tiles: [IGN_TILES], tileSize: 256, maxzoom: 19, attribution: '© IGN – Géoplateforme' },
          },
          layers: [{ id: 'ign', type: 'raster', source: 'ign' }],
        },
      });
    } catch {
      setNotice(BASE_MAP_NOTICE);
      return;
    }
    const created = map;
    created.addControl(new maplibregl.NavigationControl(), 'top-right');
    created.on('error', () => setNotice(BASE_MAP_NOTICE));
    created.on('load', () => {
      const m = map!;
      m.addSource('zones', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
      m.addSource('points', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
      m.addLayer({ id: 'zones-fill', type: 'fill', source: 'zones', paint: { 'fill-color': '#d18b21', 'fill-opacity': 0.25 } });
      m.addLayer({ id: 'zones-line', type: 'line', source: 'zones', paint: { 'line-color': '#a35b00', 'line-width': 3 } });
      const colours: string[] = [];
      for (const k of KINDS) colours.push(k.kind, k.colour);
      m.addLayer({
        id: 'points-circle',
        type: 'circle',
        source: 'points',
        paint: {
          'circle-color': ['match', ['get', 'kind'], ...colours, '#087f86'] as unknown as string,
          'circle-radius': ['interpolate', ['linear'], ['zoom'], 6, 3.5, 12, 6, 16, ['case', ['get', 'selected'], 11, 8]],
          'circle-stroke-color': '#ffffff',
          'circle-stroke-width': ['case', ['get', 'selected'], 3, 1.5],
        },
      });
      const tip = new maplibregl.Popup({ closeButton: false, closeOnClick: false, offset: 10 });
      m.on('mousemove', 'points-circle', (e) => {
        const f = e.features?.[0];
        if (!f) return;
        m.getCanvas().style.cursor = 'pointer';
        tip.setLngLat(e.lngLat).setText(`${kind_label(String(f.properties?.kind))} · ${f.properties?.title ?? ''}`).addTo(m);
      });
      m.on('mouseleave', 'points-circle', () => {
        m.getCanvas().style.cursor = '';
        tip.remove();
      });
      m.on('click', (e) => {
        if (saving()) return;
        const w = working();
        if (w) {
          const c: [number, number] = [Number(e.lngLat.lng.toFixed(6)), Number(e.lngLat.lat.toFixed(6))];
          const coords = w.feature.kind === 'zone' ? [...w.feature.coordinates, c].slice(0, 200) : [c];
          setWorking({ ...w, feature: { ...w.feature, coordinates: coords } });
          return;
        }
        const point = m.queryRenderedFeatures(e.point, { layers: ['points-circle'] })[0];
        const zone = point ? null : m.queryRenderedFeatures(e.point, { layers: ['zones-fill'] })[0];
        const hit = point ?? zone;
        if (hit) setSelected(String(hit.properties?.id));
      });
      setReady(true);
    });
    const resize = new ResizeObserver(() => map?.resize());
    resize.observe(frame.container);
    onCleanup(() => resize.disconnect());
  });
  const onSynced = () => void load();
  const onOnline = () => {
    setNotice(null);
    (map?.getSource('ign') as maplibregl.RasterTileSource | undefined)?.setTiles([IGN_TILES]);
  };
  onCleanup(() => {
    window.removeEventListener(SYNCED_EVENT, onSynced);
    window.removeEventListener('online', onOnline);
    map?.remove();
    map = null;
  });

  const select = (item: FeatureItem) => {
    setSelected(item.id);
    const b = bounds_of([item.event]);
    if (map && b) map.fitBounds(b, { padding: 70, maxZoom: 17, duration: 350 });
  };
  const startNew = (k: FeatureKind) => {
    setSaveError(null);
    setConfirmDelete(false);
    setWorking({ id: null, revision: 0, feature: blank(k) });
  };
  const startEdit = (item: FeatureItem) => {
    setSaveError(null);
    setConfirmDelete(false);
    setWorking({ id: item.id, revision: item.revision, feature: structuredClone(item.event) });
  };
  const save = async (w: Working) => {
    setSaving(true);
    setSaveError(null);
    try {
      const saved = await maps_api.map_feature_save(props.project.id, w.id, w.revision, w.feature);
      const rest = items().filter((i) => i.id !== (w.id ?? saved.id));
      setItems(w.feature.deleted ? rest : [...rest, saved]);
      setWorking(null);
      setConfirmDelete(false);
      setSelected(w.feature.deleted ? null : saved.id);
    } catch (failure) {
      setSaveError(message_of(failure) || SAVE_FALLBACK);
    } finally {
      setSaving(false);
    }
  };
  const remove = (item: FeatureItem) => void save({ id: item.id, revision: item.revision, feature: { ...item.event, deleted: true } });
  const patch = (p: Partial<MapFeature>) => {
    const w = working();
    if (w) setWorking({ ...w, feature: { ...w.feature, ...p } });
  };
  const setCoord = (i: number, axis: 0 | 1, value: number) => {
    const w = working();
    if (!w || !Number.isFinite(value)) return;
    patch({ coordinates: w.feature.coordinates.map((c, j) => (j === i ? ((axis === 0 ? [value, c[1]] : [c[0], value]) as [number, number]) : c)) });
  };
  return {
    props, id, locked, editor, setImporting, groups, setRemoving, startNew, notice, kind, setKind, query, setQuery,
    listed, selected, select, ready, frame, working, save, patch, setCoord, saveError, saving, setWorking, current,
    setSelected, confirmDelete, startEdit, setConfirmDelete, remove, removing, items, setItems, importing, fitAll,
    loaded, listFailure, unreadable, reload: load,
  };
}

export type ProjectMapPageState = ReturnType<typeof create_map_page>;
