// A reserve photo: read from the workstation ("Photo non synchronisée" when it is not here), with its actions.
import { Show, createResource } from 'solid-js';
import { cahiers } from '../api/cahier_vt';

export function ReservePhoto(props: { id: string; name: string; class?: string; onDelete?: () => void; onAnnotate?: (source: string) => void }) {
  const [source] = createResource(() => props.id, (id) => cahiers.photo(id).catch(() => null));
  return (
    <li class={props.class}>
      <Show when={source()} fallback={<span class="field-hint">{source.loading ? props.name : 'Photo non synchronisée'}</span>}>
        <img src={source()!} alt={props.name} width={96} height={72} style={{ 'object-fit': 'cover' }} />
      </Show>
      <Show when={props.onAnnotate && source()}>
        <button type="button" class="link-button" onClick={() => props.onAnnotate?.(source()!)}>
          Annoter<span class="visually-hidden"> la photo {props.name}</span>
        </button>
      </Show>
      <Show when={props.onDelete}>
        <button type="button" class="link-button" onClick={() => props.onDelete?.()}>
          Supprimer<span class="visually-hidden"> la photo {props.name}</span>
        </button>
      </Show>
    </li>
  );
}
