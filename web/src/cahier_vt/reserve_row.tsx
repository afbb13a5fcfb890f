// One reserve of the list: its summary line, and unfolded its qualification, texts, citations, photos,
// anomaly sheet, its lift ("Suivi de levée"), reopening and deletion.
import { For, Show, createSignal } from 'solid-js';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { calendar_date } from '../ui/format';
import { cahiers } from '../api/cahier_vt';
import { today, type AnomalySheet, type CahierVt, type Reserve, type Stamp } from './model';
import { citing_all, lift, reserve_label } from './groups';
import { FA_STATUS, cited_text, deletable, lift_function } from './reserve_rules';
import { compress_photo, MAX_PHOTOS } from './photos';
import { s } from './all_conform';
import { ReservePhoto } from './reserve_photo';
import { PhotoAnnotator } from './annotate';
import { FieldError } from '../ui/alerts';
import { TypedInputFailure, kept_input } from '../session/form_draft';

export interface ReserveRights {
  point: boolean;
  lift: boolean;
  reopen: boolean;
  configure: boolean;
}

export function lift_line(r: Reserve): string {
  const l = r.lift!;
  return `Levée : ${calendar_date(l.date)} · ${l.name} (${l.function}) · visa ${l.visa} — ${l.observations}. Les cases citées sont passées en C.`;
}

/** The form of a reserve's lift observations kept on this device before the lift is signed. */
const LIFT_DRAFT_FORM = 'cahier_vt-lift';

export function ReserveRow(props: {
  book: CahierVt;
  bookId: string;
  projectId: string;
  reserve: Reserve;
  rights: ReserveRights;
  stamp: () => Stamp;
  open: boolean;
  onToggle: (open: boolean) => void;
  sheet: AnomalySheet | undefined;
  onSheet?: (r: Reserve) => void;
  onReopen: (r: Reserve) => void;
  onChange: (b: CahierVt) => void;
  /** Saves the book's pending changes: a photo is stored against a reserve the core already holds. */
  saveFirst: () => Promise<boolean>;
}) {
  const r = () => props.reserve;
  const [observations, setObservations] = createSignal('');
  // Typed before the lift is signed: kept on this device from the first key, put back after a reload.
  const keptObservations = kept_input({
    form: LIFT_DRAFT_FORM,
    projectId: props.projectId,
    key: `${props.bookId}:${props.reserve.id}`,
    label: () => `Levée de ${reserve_label(r().number)} · ${observations().trim()}`,
    value: observations,
    empty: '',
    set: setObservations,
    editable: () => props.rights.lift && !r().lift,
  });
  const [annotating, setAnnotating] = createSignal<{ source: string; name: string } | null>(null);
  const patch = (p: Partial<Reserve>) => props.onChange({ ...props.book, reserves: props.book.reserves.map((x) => (x.id === r().id ? { ...x, ...p } : x)) });
  const editable = () => props.rights.point && !r().lift;
  const cited = () => citing_all(props.book, r().number).length;
  const fn = () => lift_function(props.book, props.stamp());
  const addPhoto = async (file: File) => {
    try {
      const jpeg = await compress_photo(file);
      if (!(await props.saveFirst())) return;
      const name = file.name.replace(/\.[^.]*$/, '') + '.jpg';
      const ref = await cahiers.photo_add(props.bookId, r().id, name, 'image/jpeg', Array.from(jpeg));
      patch({ photos: [...(r().photos ?? []), { id: ref.id, name: ref.name }] });
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const doLift = () => {
    props.onChange(lift(props.book, r().id, { ...props.stamp(), function: fn(), date: today() }, observations().trim()));
    // In the book now, kept with it until it is saved.
    keptObservations.saved();
  };
  const remove = async () => {
    if (await confirm(`Supprimer la réserve ${reserve_label(r().number)}`, undefined, 'Supprimer', true)) {
      props.onChange({ ...props.book, reserves: props.book.reserves.filter((x) => x.id !== r().id) });
    }
  };
  return (
    <article class="card" aria-label={`Réserve ${reserve_label(r().number)}`} id={`vt-reserve-${r().id}`}>
    <details open={props.open} onToggle={(e) => props.onToggle(e.currentTarget.open)}>
      <summary class="card-title">
        {reserve_label(r().number)} · {r().identification || 'Sans identification'} —{' '}
        {r().lift
          ? `Levée le ${calendar_date(r().lift!.date)} · ${r().lift!.name} · visa ${r().lift!.visa}${r().lift!.observations ? ` — ${r().lift!.observations}` : ''}`
          : r().observations || 'Aucune observation'}
        <Show when={r().blocking === true}> <span class="badge badge-danger">Bloquant</span></Show>
        <Show when={props.sheet}>{(fa) => <span class="badge"> FA n°{fa().number} · {FA_STATUS[fa().status] ?? fa().status}</span>}</Show>
        <Show when={(r().photos ?? []).length > 0}> <span class="badge">{(r().photos ?? []).length} photo{s((r().photos ?? []).length)}</span></Show>
      </summary>
      <div class="form-stack">
        <p>{r().lift ? lift_line(r()) : 'Ouverte'}</p>
        <fieldset class="fieldset">
          <legend>Qualification</legend>
          <label class="checkbox-row">
            <input type="checkbox" disabled={!editable()} checked={r().blocking === true} onChange={(e) => patch({ blocking: e.currentTarget.checked ? true : null })} /> Bloquant
          </label>
          <label class="checkbox-row">
            <input type="checkbox" disabled={!editable()} checked={r().blocking === false} onChange={(e) => patch({ blocking: e.currentTarget.checked ? false : null })} /> Non bloquant
          </label>
        </fieldset>
        <div class="field">
          <label class="field-label" for={`vt-res-id-${r().id}`}>Identification de la réserve ou de l’écart</label>
          <input id={`vt-res-id-${r().id}`} class="input" maxLength={4000} readOnly={!editable()} value={r().identification} onInput={(e) => patch({ identification: e.currentTarget.value })} />
        </div>
        <div class="field">
          <label class="field-label" for={`vt-res-obs-${r().id}`}>Observations</label>
          <input id={`vt-res-obs-${r().id}`} class="input" maxLength={4000} placeholder="Constat, mesure, cause…" readOnly={!editable()} value={r().observations} onInput={(e) => patch({ observations: e.currentTarget.value })} />
        </div>
        <p class="field-hint">{cited_text(props.book, r())}</p>
        <Show when={props.onSheet}>
          <div class="button-row">
            <button type="button" class="button secondary" onClick={() => props.onSheet!(r())}>
              {props.sheet ? `Ouvrir la FA n°${props.sheet.number}` : 'Créer une FA'}
            </button>
          </div>
        </Show>
        <p class="field-hint">Photos {(r().photos ?? []).length}/{MAX_PHOTOS}</p>
        <Show when={(r().photos ?? []).length > 0}>
          <ul class="logo-row" aria-label={`Photos de ${reserve_label(r().number)}`}>
            <For each={r().photos ?? []}>
              {(p) => (
                <ReservePhoto
                  id={p.id}
                  name={p.name}
                  onAnnotate={editable() && (r().photos ?? []).length < MAX_PHOTOS ? (source) => setAnnotating({ source, name: p.name }) : undefined}
                  onDelete={
                    editable()
                      ? async () => {
                          const yes = await confirm('Supprimer cette photo ?', `« ${p.name} » sera effacée de ce poste et du serveur, historique compris. Cette action est irréversible.`, 'Supprimer la photo', true);
                          if (yes) patch({ photos: (r().photos ?? []).filter((x) => x.id !== p.id) });
                        }
                      : undefined
                  }
                />
              )}
            </For>
          </ul>
        </Show>
        <Show when={editable() && (r().photos ?? []).length < MAX_PHOTOS}>
          <label class="file-button button secondary">
            Ajouter une photo (JPG, PNG, HEIC · compressée)
            <input type="file" class="visually-hidden" accept="image/jpeg,image/png,image/heic,image/heif,image/webp" onChange={(e) => {
              const file = e.currentTarget.files?.[0];
              e.currentTarget.value = '';
              if (file) void addPhoto(file);
            }} />
          </label>
        </Show>
        <Show when={props.rights.lift && !r().lift}>
          <fieldset class="fieldset">
            <legend>Suivi de levée</legend>
            <p>{calendar_date(today())} · {props.stamp().name} · {fn() || 'à renseigner dans « Mon pointage »'} · visa {props.stamp().visa}</p>
            <div class="field">
              <label class="field-label" for={`vt-lift-obs-${r().id}`}>Observations</label>
              <input id={`vt-lift-obs-${r().id}`} class="input" maxLength={4000} placeholder="Ex. : clé posée, contrôle OK" value={observations()} onInput={(e) => setObservations(e.currentTarget.value)} />
            </div>
            <Show when={keptObservations.restored()}>
              <p class="field-hint" role="status">Observations reprises de la saisie non enregistrée sur cet appareil.</p>
            </Show>
            <FieldError message={keptObservations.readFailure()} />
            <TypedInputFailure input={keptObservations} />
            <p class="field-hint">
              Levée signée par {props.stamp().fullName}, non modifiable.{' '}
              {cited() ? `${cited()} case${s(cited())} citée${s(cited())} passer${cited() > 1 ? 'ont' : 'a'} de ${reserve_label(r().number)} à C sous votre signature.` : 'Aucune case ne cite cette réserve.'}
            </p>
            <button type="button" class="button primary" disabled={!fn()} title={fn() ? undefined : 'Renseignez votre fonction dans « Mon pointage »'} onClick={doLift}>
              Lever la réserve<span class="visually-hidden"> {reserve_label(r().number)}</span>
            </button>
          </fieldset>
        </Show>
        <div class="button-row">
          <Show when={r().lift && props.rights.reopen}>
            <button type="button" class="button secondary" onClick={() => props.onReopen(r())}>Rouvrir<span class="visually-hidden"> {reserve_label(r().number)}</span></button>
          </Show>
          <Show when={props.rights.configure && !r().lift}>
            <Show when={!props.sheet} fallback={<span class="field-hint">Réserve liée à la FA n°{props.sheet!.number}</span>}>
              <Show when={deletable(props.book, r(), props.sheet)}>
                <button type="button" class="button secondary" onClick={() => void remove()}>Supprimer<span class="visually-hidden"> {reserve_label(r().number)}</span></button>
              </Show>
            </Show>
          </Show>
        </div>
      </div>
    </details>
    <Show when={annotating()}>
      {(a) => (
        <PhotoAnnotator
          source={a().source}
          name={a().name}
          onClose={() => setAnnotating(null)}
          onSave={async (name, bytes) => {
            if (!(await props.saveFirst())) return;
            const ref = await cahiers.photo_add(props.bookId, r().id, name, 'image/jpeg', Array.from(bytes));
            patch({ photos: [...(r().photos ?? []), { id: ref.id, name: ref.name }] });
            setAnnotating(null);
          }}
        />
      )}
    </Show>
    </article>
  );
}
