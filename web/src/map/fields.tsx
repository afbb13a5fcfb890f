// The address search with place suggestions and the GPS position field, both writing the
// coordinate text "lat,lng".
import { For, Show, createSignal, createUniqueId, onCleanup } from 'solid-js';
import { maps_api } from '../api/maps';
import { message_of } from '../bridge';
import { UNREADABLE_POSITION, format_coordinates, parse_coordinates, read_position } from './geo';
import { LocateFixed, MapPin } from '../ui/icons';
import { MapPreview, type Area } from './preview';
import { FieldError } from '../ui/alerts';
import './map.css';

function session_token(): string {
  const raw = typeof crypto?.randomUUID === 'function' ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
  return raw.replace(/[^A-Za-z0-9-]/g, '').slice(0, 64);
}

export function AddressField(props: {
  id: string;
  label: string;
  value: string;
  position: string;
  region: string | null;
  area?: Area | null;
  placeholder?: string;
  onChange: (address: string, position: string) => void;
}) {
  const [items, setItems] = createSignal<{ placeId: string; text: string; main: string; secondary: string }[]>([]);
  const [active, setActive] = createSignal(0);
  const [error, setError] = createSignal<string | null>(null);
  let token = session_token();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let latest = '';
  onCleanup(() => clearTimeout(timer));
  const listId = `${props.id}-suggestions`;

  const typed = (text: string) => {
    props.onChange(text, props.position);
    clearTimeout(timer);
    latest = text;
    setError(null);
    if (text.trim().length < 3) {
      setItems([]);
      return;
    }
    timer = setTimeout(async () => {
      try {
        const answer = await maps_api.maps_autocomplete(text, token, props.region);
        if (latest === text) {
          setItems(answer.items ?? []);
          setActive(0);
        }
      } catch (failure) {
        if (latest === text) setError(message_of(failure));
      }
    }, 280);
  };
  const choose = async (i: number) => {
    const item = items()[i];
    if (!item) return;
    setItems([]);
    try {
      const place = await maps_api.maps_place(item.placeId, token);
      props.onChange(place.address || item.text, format_coordinates({ lat: place.lat, lng: place.lng }));
    } catch (failure) {
      props.onChange(item.text, props.position);
      setError(message_of(failure));
    }
    token = session_token();
  };
  const onKey = (e: KeyboardEvent) => {
    if (items().length === 0) return;
    if (e.key === 'ArrowDown') setActive((active() + 1) % items().length);
    else if (e.key === 'ArrowUp') setActive((active() + items().length - 1) % items().length);
    else if (e.key === 'Enter') void choose(active());
    else if (e.key === 'Escape') setItems([]);
    else return;
    e.preventDefault();
  };
  return (
    <div class="field address-field">
      <label class="field-label" for={props.id}>
        {props.label}
        <Show when={parse_coordinates(props.position)}>
          <span class="badge badge-success" title={`Position : ${props.position}`}>
            <MapPin size={12} aria-hidden="true" /> localisée
          </span>
        </Show>
      </label>
      <input
        id={props.id}
        class="input"
        role="combobox"
        aria-expanded={items().length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        autocomplete="off"
        placeholder={props.placeholder ?? 'Rechercher une adresse…'}
        value={props.value}
        onInput={(e) => typed(e.currentTarget.value)}
        onKeyDown={onKey}
        onBlur={() => setTimeout(() => setItems([]), 150)}
      />
      <Show when={items().length > 0}>
        <ul id={listId} class="suggestions" role="listbox">
          <For each={items()}>
            {(item, i) => (
              <li role="option" aria-selected={i() === active()} classList={{ active: i() === active() }} onMouseDown={() => void choose(i())}>
                <strong>{item.main}</strong>
                <span>{item.secondary}</span>
              </li>
            )}
          </For>
          <li class="suggestions-foot" aria-hidden="true">Suggestions Google</li>
        </ul>
      </Show>
      <Show when={error()}>
        <p class="field-error">{error()}</p>
      </Show>
      {/* Its place is kept once an address is typed, so that nothing below moves. */}
      <p class="field-hint" style={{ visibility: props.value.trim() === '' ? 'visible' : 'hidden' }}>Recherchez l’adresse de la base</p>
      <MapPreview position={props.position} address={props.value} area={props.area} />
    </div>
  );
}

export function PositionField(props: {
  id: string;
  value: string;
  address?: string;
  area?: Area | null;
  onChange: (position: string) => void;
}) {
  const [text, setText] = createSignal(props.value);
  const [note, setNote] = createSignal<string | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [locating, setLocating] = createSignal(false);
  const hint = createUniqueId();
  const commit = (raw: string) => {
    const read = read_position(raw);
    if (read === null) {
      setError(UNREADABLE_POSITION);
      return;
    }
    setError(null);
    setText(read);
    props.onChange(read);
  };
  const locate = async () => {
    setLocating(true);
    try {
      const at = await maps_api.maps_locate();
      const pos = format_coordinates(at);
      setText(pos);
      props.onChange(pos);
      setError(null);
      setNote(`Position de l’ordinateur, précise à ${Math.max(1, Math.round(at.accuracy))} m près. Vérifiez sur la carte.`);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setLocating(false);
    }
  };
  return (
    <div class="field">
      <label class="field-label" for={props.id}>
        Position GPS
      </label>
      <div class="field-control">
        <input
          id={props.id}
          class="input"
          value={text()}
          placeholder="48.856600,2.352200"
          aria-describedby={parse_coordinates(text()) && !note() ? undefined : hint}
          aria-invalid={error() ? 'true' : undefined}
          onInput={(e) => {
            // Kept as typed: a text that already reads as a position reaches the record (and its map) at once,
            // so that nothing moves under the next tap; it is written in its own form once the field is left.
            setText(e.currentTarget.value);
            const read = read_position(e.currentTarget.value);
            if (read !== null && read !== props.value) {
              setError(null);
              props.onChange(read);
            }
          }}
          onBlur={(e) => commit(e.currentTarget.value)}
          onPaste={(e) => {
            const pasted = e.clipboardData?.getData('text') ?? '';
            e.preventDefault();
            setText(pasted);
            commit(pasted);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              commit(e.currentTarget.value);
            }
          }}
        />
        <button type="button" class="button secondary" title="Placer le poste à l’endroit où vous êtes" disabled={locating()} onClick={() => void locate()}>
          <LocateFixed size={16} aria-hidden="true" /> {locating() ? 'Localisation…' : 'Ma position'}
        </button>
      </div>
      {/* Once placed, the hint keeps its lines (hidden) unless it has a note to give: nothing below moves. */}
      <p id={hint} class="field-hint" style={{ visibility: parse_coordinates(text()) && !note() ? 'hidden' : 'visible' }}>
        {parse_coordinates(text()) && note()
          ? note()
          : props.address?.trim()
            ? 'Position approchée : collez un lien Google Maps ou « Ma position »'
            : 'Poste non placé : collez un lien Google Maps ou « Ma position »'}
      </p>
      <FieldError message={error()} />
      <MapPreview position={props.value} address={props.address} area={props.area} height={300} />
    </div>
  );
}
