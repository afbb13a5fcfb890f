// The reserves of a VT book: the list with its search and filters, each reserve's lift, reopening, photos and
// anomaly sheet.
import { For, Show, createResource, createSignal } from 'solid-js';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { plural } from '../ui/format';
import { cahiers } from '../api/cahier_vt';
import {
  add_reserve, citing, lift_reserve, reopen_reserve, type CahierVt, type Reserve, type Stamp, type AnomalySheet,
  autolift_skip_key, shown_reserves,
} from './model';
import { compress_photo, MAX_PHOTOS } from './photos';

export function Reserves(props: {
  book: CahierVt;
  bookId: string;
  canPoint: boolean;
  canLift: boolean;
  manager: boolean;
  stamp: () => Stamp;
  onChange: (b: CahierVt) => void;
  sheetOf: (reserveId: string) => AnomalySheet | undefined;
  onSheet?: (r: Reserve) => void;
}) {
  const reopen = (r: Reserve) => {
    // A reserve reopened by hand stays open even though its anomaly sheet is closed.
    if (props.sheetOf(r.id)?.status === 'cloturee') localStorage.setItem(autolift_skip_key(props.bookId, r.id), '1');
    props.onChange(reopen_reserve(props.book, r.id, props.stamp()));
  };
  const [observations, setObservations] = createSignal<Record<string, string>>({});
  const [query, setQuery] = createSignal('');
  const [blockingOnly, setBlockingOnly] = createSignal(false);
  const [newestFirst, setNewestFirst] = createSignal(localStorage.getItem('cahier-vt-reserves-order') === 'desc');
  const toggleOrder = () => {
    setNewestFirst(!newestFirst());
    localStorage.setItem('cahier-vt-reserves-order', newestFirst() ? 'desc' : 'asc');
  };
  const shown = () => shown_reserves(props.book, query(), blockingOnly(), newestFirst());
  const blockingCount = () => props.book.reserves.filter((r) => !r.lift && r.blocking === true).length;
  const patch = (r: Reserve, p: Partial<Reserve>) =>
    props.onChange({ ...props.book, reserves: props.book.reserves.map((x) => (x.id === r.id ? { ...x, ...p } : x)) });
  const lifted = () => props.book.reserves.filter((r) => r.lift).length;
  const addPhoto = async (r: Reserve, file: File) => {
    try {
      const jpeg = await compress_photo(file);
      const name = file.name.replace(/\.[^.]*$/, '') + '.jpg';
      const ref = await cahiers.photo_add(props.bookId, r.id, name, 'image/jpeg', Array.from(jpeg));
      patch(r, { photos: [...(r.photos ?? []), { id: ref.id, name: ref.name }] });
    } catch (failure) {
      toast_failure(failure);
    }
  };
  return (
    <section class="stack" aria-labelledby="vt-reserves-title">
      <h2 id="vt-reserves-title" class="section-title">Liste des réserves et écarts</h2>
      <p class="field-hint">Anomalies, malfaçons et écarts constatés.</p>
      <p>{lifted()} / {props.book.reserves.length} {lifted() > 1 ? 'levées' : 'levée'}</p>
      <Show when={props.canPoint}>
        <div class="button-row">
          <button type="button" class="button primary" onClick={() => props.onChange(add_reserve(props.book, 'Nouvelle réserve', null).book)}>
            Nouvelle réserve
          </button>
        </div>
      </Show>
      <div class="toolbar">
        <label class="visually-hidden" for="vt-reserve-search">Rechercher une réserve</label>
        <input id="vt-reserve-search" class="input" type="search" placeholder="Rechercher : repère, réserve, observation…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        <button type="button" class="button secondary" aria-pressed={blockingOnly()} onClick={() => setBlockingOnly(!blockingOnly())}>
          Bloquantes {blockingCount()}
        </button>
        <button type="button" class="button secondary" onClick={toggleOrder}>
          {newestFirst() ? 'Plus récentes d’abord' : 'R1 en premier'}
        </button>
      </div>
      <Show when={props.book.reserves.length === 0}>
        <p class="empty-state">Néant — aucune réserve ni écart. La pièce 5 sera imprimée avec la mention « Néant ».</p>
      </Show>
      <Show when={props.book.reserves.length > 0 && shown().length === 0}>
        <p class="empty-state">Aucune réserve ne correspond à la recherche.</p>
      </Show>
      <For each={shown()}>
        {(r) => (
          <article class="card" aria-label={`Réserve R${r.number}`}>
            <h3 class="card-title">
              R{r.number} · {r.identification || 'Sans identification'}
              <Show when={r.blocking === true}> <span class="badge badge-danger">Bloquant</span></Show>
            </h3>
            <p>
              {r.lift
                ? `Levée le ${r.lift.date} · ${r.lift.name} · visa ${r.lift.visa}${r.lift.observations ? ` — ${r.lift.observations}` : ''}`
                : r.observations || 'Aucune observation'}
            </p>
            <Show when={!r.lift}>
              <div class="field">
                <label class="field-label" for={`vt-res-id-${r.id}`}>Identification de la réserve ou de l’écart</label>
                <input id={`vt-res-id-${r.id}`} class="input" maxLength={300} readOnly={!props.canPoint} value={r.identification} onInput={(e) => patch(r, { identification: e.currentTarget.value })} />
              </div>
              <fieldset class="fieldset">
                <legend>Qualification</legend>
                <label class="checkbox-row">
                  <input type="checkbox" disabled={!props.canPoint} checked={r.blocking === true} onChange={(e) => patch(r, { blocking: e.currentTarget.checked ? true : null })} />
                  Bloquant
                </label>
                <label class="checkbox-row">
                  <input type="checkbox" disabled={!props.canPoint} checked={r.blocking === false} onChange={(e) => patch(r, { blocking: e.currentTarget.checked ? false : null })} />
                  Non bloquant
                </label>
              </fieldset>
              <div class="field">
                <label class="field-label" for={`vt-res-obs-${r.id}`}>Observations</label>
                <input id={`vt-res-obs-${r.id}`} class="input" placeholder="Constat, mesure, cause…" readOnly={!props.canPoint} value={r.observations} onInput={(e) => patch(r, { observations: e.currentTarget.value })} />
              </div>
            </Show>
            <p class="field-hint">Citée dans : {citing(props.book, r.number).length || 'aucune fiche pour l’instant'}</p>
            <Show when={props.onSheet}>
              <div class="button-row">
                <button type="button" class="button secondary" onClick={() => props.onSheet!(r)}>
                  {props.sheetOf(r.id) ? `Ouvrir la FA n°${props.sheetOf(r.id)!.number}` : 'Créer une FA'}
                </button>
              </div>
            </Show>
            <p class="field-hint">Photos {(r.photos ?? []).length}/{MAX_PHOTOS}</p>
            <Show when={(r.photos ?? []).length > 0}>
              <ul class="logo-row" aria-label={`Photos de R${r.number}`}>
                <For each={r.photos ?? []}>
                  {(p) => (
                    <ReservePhoto
                      id={p.id}
                      name={p.name}
                      onDelete={
                        props.canPoint && !r.lift
                          ? async () => {
                              const yes = await confirm(
                                'Supprimer cette photo ?',
                                `« ${p.name} » sera effacée de ce poste et du serveur, historique compris. Cette action est irréversible.`,
                                'Supprimer la photo',
                                true,
                              );
                              if (yes) patch(r, { photos: (r.photos ?? []).filter((x) => x.id !== p.id) });
                            }
                          : undefined
                      }
                    />
                  )}
                </For>
              </ul>
            </Show>
            <Show when={props.canPoint && !r.lift && (r.photos ?? []).length < MAX_PHOTOS}>
              <label class="file-button button secondary">
                Ajouter une photo (JPG, PNG, HEIC · compressée)
                <input
                  type="file"
                  class="visually-hidden"
                  accept="image/jpeg,image/png,image/heic,image/heif,image/webp"
                  onChange={(e) => {
                    const file = e.currentTarget.files?.[0];
                    e.currentTarget.value = '';
                    if (file) void addPhoto(r, file);
                  }}
                />
              </label>
            </Show>
            <Show when={props.canLift && !r.lift}>
              <div class="field">
                <label class="field-label" for={`vt-lift-obs-${r.id}`}>Observations de levée</label>
                <input
                  id={`vt-lift-obs-${r.id}`}
                  class="input"
                  placeholder="Ex. : clé posée, contrôle OK"
                  value={observations()[r.id] ?? ''}
                  onInput={(e) => setObservations({ ...observations(), [r.id]: e.currentTarget.value })}
                />
              </div>
              <p class="field-hint">
                {citing(props.book, r.number).length
                  ? `${plural(citing(props.book, r.number).length, 'case citée passera', 'cases citées passeront')} de R${r.number} à C sous votre signature.`
                  : 'Aucune case ne cite cette réserve.'}
              </p>
              <button
                type="button"
                class="button primary"
                disabled={!props.stamp().function.trim()}
                title={props.stamp().function.trim() ? undefined : 'Renseignez votre fonction dans « Mon pointage »'}
                onClick={async () => {
                  // Lifting signs the cited boxes under the user's visa: a blocking reserve asks first.
                  const cited = citing(props.book, r.number).length;
                  if (r.blocking || cited > 0) {
                    const ok = await confirm(
                      `Lever la réserve R${r.number}\u202f?`,
                      cited > 0
                        ? `${plural(cited, 'case citée passera', 'cases citées passeront')} de R${r.number} à C sous votre signature.`
                        : 'La réserve bloquante sera levée sous votre signature.',
                      `Lever la réserve R${r.number}`,
                    );
                    if (!ok) return;
                  }
                  props.onChange(lift_reserve(props.book, r.id, props.stamp(), observations()[r.id] ?? ''));
                }}
              >
                Lever la réserve R{r.number}
              </button>
            </Show>
            <Show when={r.lift && props.manager && props.canPoint}>
              <button type="button" class="button secondary" onClick={() => reopen(r)}>
                Rouvrir R{r.number}
              </button>
            </Show>
          </article>
        )}
      </For>
    </section>
  );
}

export function ReservePhoto(props: { id: string; name: string; onDelete?: () => void }) {
  const [source] = createResource(() => props.id, (id) => cahiers.photo(id).catch(() => null));
  return (
    <li>
      <Show when={source()} fallback={<span class="field-hint">{source.loading ? props.name : 'Photo non synchronisée'}</span>}>
        <img src={source()!} alt={props.name} width={96} height={72} style={{ 'object-fit': 'cover' }} />
      </Show>
      <Show when={props.onDelete}>
        <button type="button" class="link-button" onClick={() => props.onDelete?.()}>
          Supprimer<span class="visually-hidden"> la photo {props.name}</span>
        </button>
      </Show>
    </li>
  );
}
