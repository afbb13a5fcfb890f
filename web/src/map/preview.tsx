// The embedded place map under an address or a position, and the links that open the map
// provider. The key comes once from the core and is shared by every preview.
import { Show, createResource, createSignal } from 'solid-js';
import { maps_api } from '../api/maps';
import { message_of } from '../bridge';
import { FieldError } from '../ui/alerts';
import { MAPS_HOST } from './kinds';
import { parse_coordinates } from './geo';
import './map.css';

let keyRequest: Promise<string | null> | null = null;

function embed_key(): Promise<string | null> {
  if (!keyRequest) {
    keyRequest = maps_api.maps_embed_key().catch(() => {
      // A failure is asked again by the next preview.
      keyRequest = null;
      return null;
    });
  }
  return keyRequest;
}

export interface Area {
  code: string;
  name: string;
}

/** The project's area: its country as a two-letter code and its French name; none without a country. */
export function project_area(country: string | undefined): Area | null {
  const code = (country ?? '').trim().toUpperCase();
  if (!code) return null;
  let name = code;
  try {
    name = new Intl.DisplayNames(['fr'], { type: 'region' }).of(code) ?? code;
  } catch {
    // Not a region code: the text itself names the place.
  }
  return { code, name };
}

/** Where the map goes before an address or a position says what to show. */
export const MAP_WAITING = 'La carte s’affiche ici dès que l’adresse, la commune ou la position est saisie.';

export function MapPreview(props: { position?: string; address?: string; area?: Area | null; height?: number }) {
  const at = () => parse_coordinates(props.position);
  const query = () => {
    const p = at();
    if (p) return `${p.lat},${p.lng}`;
    return props.address?.trim() || props.area?.name || '';
  };
  const zoom = () => (at() ? 16 : props.address?.trim() ? 14 : 5);
  const [key] = createResource(() => (query() ? true : null), embed_key);
  const src = () =>
    `${MAPS_HOST}/maps/embed/v1/place?key=${encodeURIComponent(key() ?? '')}&q=${encodeURIComponent(query())}` +
    `&zoom=${zoom()}&language=fr&region=${(props.area?.code || 'FR').toUpperCase()}`;
  // A refused link (too long) or a link the system could not open says so under the buttons, also inside a
  // dialog, where a notification would sit behind it.
  const [failure, setFailure] = createSignal('');
  const open = (path: string) => {
    setFailure('');
    maps_api.maps_open(`${MAPS_HOST}${path}${encodeURIComponent(query())}`).catch((e: unknown) => setFailure(message_of(e)));
  };
  // The box and its buttons hold their place before there is anything to show: the dialog's own buttons do not move
  // under a finger when the first letter of an address brings the map in.
  const place = () => !!(at() || props.address?.trim());
  return (
    <>
      <div class="map-preview" style={{ height: `${props.height ?? 200}px` }}>
        <Show when={query()} fallback={<p class="map-preview-empty">{MAP_WAITING}</p>}>
          <Show
            when={key()}
            fallback={<p class="map-preview-empty">{key.loading ? 'Chargement de la carte…' : 'Carte indisponible hors ligne ou non configurée.'}</p>}
          >
            <iframe
              title={`Carte — ${props.address?.trim() || query()}`}
              src={src()}
              loading="lazy"
              referrerPolicy="no-referrer-when-downgrade"
              allowfullscreen
            />
          </Show>
        </Show>
      </div>
      <div class="button-row">
        <button type="button" class="button secondary" disabled={!place()} onClick={() => open('/maps/search/?api=1&query=')}>
          Ouvrir dans Google Maps
        </button>
        <button type="button" class="button secondary" disabled={!place()} onClick={() => open('/maps/dir/?api=1&destination=')}>
          Itinéraire
        </button>
      </div>
      <FieldError message={failure()} />
    </>
  );
}
