// The map of a project with the form of the feature being added or edited beside it.
import { plural } from '../ui/format';
import { FieldError } from '../ui/alerts';
import { Index, Show } from 'solid-js';
import { maps_api } from '../api/maps';
import { toast_failure } from '../ui/toast';
import { X } from '../ui/icons';
import { import_group, notes_without_group } from './kml';
import { directions_url, kind_label } from './kinds';
import type { ProjectMapPageState } from './map_state';
import { DialogActions } from '../ui/dialog_actions';

export function MapFrame({ s }: { s: ProjectMapPageState }) {
  const {
    ready, frame, working, save, patch, setCoord, saveError, saving, setWorking, current, setSelected, editor,
    confirmDelete, startEdit, setConfirmDelete, remove,
  } = s;
  return (
    <div class="map-frame" data-ready={ready() ? "true" : "false"}>
      <div ref={(el) => (frame.container = el)} class="map-canvas" role="region" aria-label="Carte" />
      <Show when={working()}>
        {(w) => (
          <form
            class="card map-form"
            onSubmit={(e) => {
              e.preventDefault();
              void save(w());
            }}
          >
            <h2 class="card-title">
              {w().id ? 'Modifier' : 'Ajouter'} · {kind_label(w().feature.kind)}
            </h2>
            <p class="card-text">
              {w().feature.kind === 'zone'
                ? 'Cliquez sur les sommets de la zone, puis enregistrez (3 points minimum).'
                : 'Cliquez sur la carte pour placer cet élément.'}
            </p>
            <div class="field">
              <label class="field-label" for="feature-title">Nom</label>
              <input id="feature-title" class="input" required maxLength={150} value={w().feature.title} onInput={(e) => patch({ title: e.currentTarget.value })} />
            </div>
            <div class="field">
              <label class="field-label" for="feature-notes">Notes</label>
              <textarea id="feature-notes" class="input" rows={2} maxLength={4000} value={w().feature.notes} onInput={(e) => patch({ notes: e.currentTarget.value })} />
            </div>
            <p class="card-note">{plural(w().feature.coordinates.length, 'point', 'points')}</p>
            {/* By index: a point keeps its fields (and the focus) while its coordinates change. A keystroke hands
                on the number when the text is already its own form ("48.5", not "48." on the way to "48.52"). */}
            <Index each={w().feature.coordinates}>
              {(c, i) => {
                const typed = (axis: 0 | 1) => (e: InputEvent & { currentTarget: HTMLInputElement }) => {
                  if (String(e.currentTarget.valueAsNumber) === e.currentTarget.value) setCoord(i, axis, e.currentTarget.valueAsNumber);
                };
                return (
                  <div class="field-row">
                    <div class="field">
                      <label class="field-label" for={`lat-${i}`}>Latitude</label>
                      <input id={`lat-${i}`} class="input" type="number" step="any" min={-85} max={85} value={c()[1]} onInput={typed(1)} onChange={(e) => setCoord(i, 1, e.currentTarget.valueAsNumber)} />
                    </div>
                    <div class="field">
                      <label class="field-label" for={`lng-${i}`}>Longitude</label>
                      <input id={`lng-${i}`} class="input" type="number" step="any" min={-180} max={180} value={c()[0]} onInput={typed(0)} onChange={(e) => setCoord(i, 0, e.currentTarget.valueAsNumber)} />
                    </div>
                  </div>
                );
              }}
            </Index>
            <div class="button-row">
              <button
                type="button"
                class="button secondary"
                disabled={w().feature.coordinates.length >= (w().feature.kind === 'zone' ? 200 : 1)}
                onClick={() => patch({ coordinates: [...w().feature.coordinates, [2.5, 46.6]] })}
              >
                Saisir des coordonnées
              </button>
              <button
                type="button"
                class="button secondary"
                disabled={w().feature.coordinates.length === 0}
                onClick={() => patch({ coordinates: w().feature.coordinates.slice(0, -1) })}
              >
                Retirer le dernier point
              </button>
            </div>
            <FieldError message={saveError()} />
            <DialogActions
              onCancel={() => setWorking(null)}
              submit
              busy={saving()}
              disabled={w().feature.title.trim() === '' || w().feature.coordinates.length < (w().feature.kind === 'zone' ? 3 : 1)}
            >
              {saving() ? 'Enregistrement…' : 'Enregistrer'}
            </DialogActions>
          </form>
        )}
      </Show>
      <Show when={!working() && current()}>
        {(item) => {
          const f = () => item().event;
          const group = () => import_group(f().notes);
          const first = () => f().coordinates[0];
          return (
            <article class="card map-form" aria-label="Fiche de l’élément">
              <div class="card-head">
                <p class="eyebrow">
                  {kind_label(f().kind)}
                  {group() ? ` · ${group()}` : ''}
                </p>
                <button type="button" class="icon-button" aria-label="Fermer la fiche" onClick={() => setSelected(null)}>
                  <X size={16} aria-hidden="true" />
                </button>
              </div>
              <h2 class="card-title">{f().title}</h2>
              <Show when={notes_without_group(f().notes)}>
                <p class="pre-line card-text">{notes_without_group(f().notes)}</p>
              </Show>
              <Show when={first()}>
                <button
                  type="button"
                  class="button secondary"
                  onClick={() => void maps_api.maps_open(directions_url(first()![1], first()![0])).catch(toast_failure)}
                >
                  Itinéraire Google Maps{f().kind === 'zone' ? ' (premier sommet)' : ''}
                </button>
              </Show>
              <FieldError message={saveError()} />
              <Show when={editor()}>
                <Show
                  when={confirmDelete()}
                  fallback={
                    <div class="button-row">
                      <button type="button" class="button secondary" onClick={() => startEdit(item())}>
                        Modifier
                      </button>
                      <button type="button" class="button danger" onClick={() => setConfirmDelete(true)}>
                        Supprimer
                      </button>
                    </div>
                  }
                >
                  <p class="card-text">Supprimer cet élément de la carte et des postes après synchronisation ?</p>
                  <div class="button-row">
                    <button type="button" class="button secondary" disabled={saving()} onClick={() => setConfirmDelete(false)}>
                      Annuler
                    </button>
                    <button type="button" class="button danger" disabled={saving()} onClick={() => remove(item())}>
                      Confirmer la suppression
                    </button>
                  </div>
                </Show>
              </Show>
            </article>
          );
        }}
      </Show>
    </div>
  );
}
