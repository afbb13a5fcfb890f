// "Carte du chantier": the map features of one project over the national base map, their editing,
// and the import of shared maps exported as KML.
import 'maplibre-gl/dist/maplibre-gl.css';
import { local_mode } from '../session/session';
import * as maplibregl from 'maplibre-gl';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
import './map.css';

// The map's worker is a file of the bundle (its default address is not one).
maplibregl.setWorkerUrl(workerUrl);
import { For, Show } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows, counted_plural } from '../ui/unreadable';
import { ArrowLeft, Layers, Plus } from '../ui/icons';
import { KmlImport } from './kml_import';
import { ImportRemoval } from './import_removal';
import { KINDS, SYNC_LABELS, kind_colour, kind_label } from './kinds';
import { create_map_page, type ProjectMapPageState, type ProjectMapPageProps } from './map_state';
import { MapFrame } from './map_frame';
const MAX_LISTED = 300;

export default function ProjectMapPage(props: ProjectMapPageProps) {
  const s = create_map_page(props);
  const { id, locked, editor, setImporting, groups, setRemoving, startNew } = s;
  return (
    <section class="page map-page" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack} disabled={locked()}>
          <ArrowLeft size={16} aria-hidden="true" /> {props.project.name}
        </button>
      </div>
      <PageHeader id={id} title="Carte du chantier" subtitle="Repères, postes, signaux, accès et zones de travaux sur fond IGN.">
        <Show when={editor()}>
          <div class="button-row">
            <button type="button" class="button secondary" disabled={locked()} onClick={() => setImporting(true)}>
              <Layers size={16} aria-hidden="true" /> Importer une carte My Maps / KML
            </button>
            <Show when={groups().length > 0}>
              <button type="button" class="button secondary" disabled={locked()} onClick={() => setRemoving(true)}>
                Supprimer un import
              </button>
            </Show>
          </div>
        </Show>
      </PageHeader>
      <Show when={editor()}>
        <div class="button-row map-add">
          <For each={KINDS}>
            {(k) => (
              <button type="button" class="button secondary" disabled={locked()} onClick={() => startNew(k.kind)}>
                <Plus size={16} aria-hidden="true" /> {k.label}
              </button>
            )}
          </For>
        </div>
      </Show>
      <div class="map-layout">
        <MapSide s={s} />
        <MapFrame s={s} />
      </div>
      <Show when={groups().length > 0}>
        <p class="card-note">Imports : {groups().map(([g, n]) => `${g} (${n})`).join(' · ')}</p>
      </Show>
      <MapDialogs s={s} />
    </section>
  );
}

function MapSide({ s }: { s: ProjectMapPageState }) {
  const { notice, kind, setKind, query, setQuery, listed, selected, locked, select } = s;
  return (
    <aside class="card map-side" aria-label="Éléments de la carte">
      <Show when={notice()}>
        <p class="notice notice-warning" role="status">{notice()}</p>
      </Show>
      <div class="field">
        <label class="field-label" for="map-kind">Type d’élément</label>
        <select id="map-kind" class="input select" value={kind()} onChange={(e) => setKind(e.currentTarget.value)}>
          <option value="all">Tous les éléments</option>
          <For each={KINDS}>{(k) => <option value={k.kind}>{k.label}</option>}</For>
        </select>
      </div>
      <div class="field">
        <label class="field-label" for="map-search">Rechercher</label>
        <input id="map-search" class="input" type="search" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
      </div>
      <ReadFailed what="Éléments de la carte non lus" message={s.listFailure()} onRetry={() => void s.reload()} testid="map-read-failed" />
      <UnreadableRows rows={s.unreadable()} one="élément illisible" many="éléments illisibles" testid="map-unreadable" />
      <Show when={s.loaded()}>
        <p class="card-note" role="status">
          {counted_plural(listed().length, s.unreadable().length, 'élément', 'éléments')}
          {listed().length > MAX_LISTED ? ' · 300 premiers affichés' : ''}
        </p>
      </Show>
      <ul class="map-list">
        <For each={listed().slice(0, MAX_LISTED)}>
          {(item) => (
            <li>
              <button
                type="button"
                class="map-list-item"
                classList={{ current: selected() === item.id }}
                disabled={locked()}
                onClick={() => select(item)}
              >
                <span class="kind-dot" style={{ background: kind_colour(item.event.kind) }} aria-hidden="true" />
                <span>
                  <strong>{item.event.title}</strong>
                  <span class="card-text">
                    {kind_label(item.event.kind)}
                    {/* Nothing is synchronised in local mode: no state to show. */}
                    {!local_mode() && item.sync && SYNC_LABELS[item.sync] ? ` · ${SYNC_LABELS[item.sync]}` : ''}
                  </span>
                </span>
              </button>
            </li>
          )}
        </For>
      </ul>
    </aside>
  );
}

function MapDialogs({ s }: { s: ProjectMapPageState }) {
  const {
    removing, props, items, groups, setRemoving, setItems, selected, setSelected, importing, setImporting, fitAll,
  } = s;
  return (
    <>
      <Show when={removing()}>
        <ImportRemoval
          projectId={props.project.id}
          items={items()}
          groups={groups()}
          onClose={() => setRemoving(false)}
          onRemoved={(ids, done) => {
            setItems(items().filter((i) => !ids.includes(i.id)));
            if (ids.includes(selected() ?? '')) setSelected(null);
            if (done) setRemoving(false);
          }}
        />
      </Show>
      <Show when={importing()}>
        <KmlImport
          projectId={props.project.id}
          existing={items().map((i) => i.event)}
          onClose={() => setImporting(false)}
          onImported={(saved, done) => {
            setItems([...items(), ...saved]);
            if (done) {
              setImporting(false);
              fitAll();
            }
          }}
        />
      </Show>
    </>
  );
}

