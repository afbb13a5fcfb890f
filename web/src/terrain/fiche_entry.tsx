// The entry of one fiche of a mission, point by point: codes and measured values stamped with the agent's visa,
// reserves created or cited (provisional numbers above 9,000), their photos, the observations; saved 600 ms
// after the last change and when leaving.
import { For, Index, Show, createSignal, createUniqueId } from 'solid-js';
import { cahiers, type BookView } from '../api/cahier_vt';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { new_item_id, type Fiche, type Reserve } from '../cahier_vt/model';
import { MAX_PHOTOS, compress_photo } from '../cahier_vt/photos';
import { ReservePhoto } from '../cahier_vt/reserve_photo';
import { save_line } from './entry_saver';
import {
  CODES, READ_ONLY_TEXTS, code_of, cited_number, is_group, is_survey, locked_by_other, next_provisional, point_value,
  progress, reserve_reference, set_measure, set_point, target_label, type Code,
} from './rules';
import { Action, DialogActions } from '../ui/dialog_actions';
import { SurveyLines } from './survey_lines';
import { type SheetState, create_fiche_entry, type FicheEntryState, type FicheContext } from './fiche_state';
import { Tabs } from '../ui/tabs';
import { FieldError } from '../ui/alerts';
import { TypedInputFailure, kept_input } from '../session/form_draft';
export type { FicheContext } from './fiche_state';
export { stamp_of } from './fiche_state';

const CODE_TITLES: Record<Code, string> = { C: 'Conforme', NA: 'Non applicable', R: 'Réserve', NC: 'Non conforme' };

export function FicheEntry(props: FicheContext) {
  const s = create_fiche_entry(props);
  return (
    <section class="terrain-fiche" aria-labelledby="terrain-fiche-title">
      <FicheHead s={s} />

      <FichePoints s={s} />

      <FicheEnd s={s} />
    </section>
  );
}

function FicheHead({ s }: { s: FicheEntryState }) {
  const { leave, props, fiche, bookData, counter, reference, openProcedure, saveState, saveError, blocked } = s;
  return (
    <>
      <div class="terrain-fiche-head">
        <button type="button" class="button secondary" data-terrain-back onClick={() => void leave()}>
          Retour à la mission
        </button>
        <div class="terrain-fiche-title">
          <p class="eyebrow">
            Mission n° {props.item.mission.number} · {fiche().templateTitle}
          </p>
          <h2 id="terrain-fiche-title" class="page-title" tabIndex={-1} data-page-heading>
            {target_label(bookData(), fiche(), props.target)}
          </h2>
          <p class="terrain-counter" aria-label="Points répondus">
            {counter()}
          </p>
        </div>
        <Show when={reference()}>
          {(ref) => (
            <button type="button" class="button secondary" title={`Mode opératoire ${ref()}`} onClick={() => void openProcedure()}>
              Mode opératoire {ref()}
            </button>
          )}
        </Show>
      </div>
      <p class="terrain-save-line" role="status" classList={{ 'terrain-save-error': saveState() === 'error' }}>
        {save_line(saveState(), props.online)}
        <Show when={saveError()}>{(m) => <span> — {m()}</span>}</Show>
      </p>
      <Show when={blocked()}>
        {(b) => (
          <div class="notice notice-warning">
            <strong>Lecture seule</strong>
            <span>{READ_ONLY_TEXTS[b()]}</span>
          </div>
        )}
      </Show>
      <Show when={props.target.review?.decision === 'a_reprendre'}>
        <p class="alert alert-amber">
          À reprendre — {props.target.review!.reason ?? ''} ({props.target.review!.byName})
        </p>
      </Show>
    </>
  );
}

function FichePoints({ s }: { s: FicheEntryState }) {
  const {
    fiche, fillable, change, lines, bookData, inTab, setTab, sections, me, numbering, stamp, press, setSheet,
  } = s;
  return (
    <>
      <Show when={is_survey(fiche())}>
        <SurveyLines fiche={fiche()} fillable={fillable()} projectId={s.props.projectId} online={s.props.online} onChange={(f) => change(f)} />
      </Show>

      <Show when={!is_survey(fiche())}>
        <Show when={is_group(fiche()) && lines().length > 1}>
          <Tabs
            label="Installations"
            look="chips"
            tabs={lines().map((line) => {
              const p = () => progress(bookData(), fiche(), line.id);
              return { id: line.id, label: <>{line.label?.trim() || 'Sans nom'} · {p().done}/{p().total}</> };
            })}
            selected={inTab()}
            onSelect={setTab}
          />
        </Show>
        <Show when={is_group(fiche()) && !bookData().generics.some((g) => g.id === fiche().genericId)}>
          <p class="alert alert-red">Fiche générique introuvable : recréez-la en pièce 3.</p>
        </Show>
        <For each={sections()}>
          {(section) => (
            <section class="terrain-section" aria-label={section.title}>
              <h3 class="terrain-section-title">{section.title}</h3>
              <ol class="terrain-points">
                <For each={section.operations}>
                  {(op) => {
                    const value = () => point_value(fiche(), op.id, inTab());
                    const code = () => code_of(value());
                    const cited = () => cited_number(value());
                    const other = () => locked_by_other(fiche(), op.id, inTab(), me());
                    const measureId = createUniqueId();
                    return (
                      <li class="terrain-point" id={`terrain-op-${op.id}`} classList={{ 'terrain-point-done': !!value() }}>
                        <div class="terrain-point-label">
                          <span class="terrain-point-number">{numbering().get(op.id)}</span>
                          <div>
                            <p>{op.label}</p>
                            <Show when={op.tolerance}>
                              <p class="card-note">Tolérance : {op.tolerance}</p>
                            </Show>
                          </div>
                        </div>
                        <Show
                          when={op.applicable}
                          fallback={<p class="card-note">Non applicable (rayée à la préparation)</p>}
                        >
                          <Show when={other()}>
                            <p class="card-note">Déjà pointé par un autre agent</p>
                          </Show>
                          <Show when={op.value && !inTab()}>
                            <div class="field terrain-measure">
                              <label class="field-label" for={measureId}>
                                Valeur relevée
                              </label>
                              <input
                                id={measureId}
                                class="input"
                                inputmode="decimal"
                                value={fiche().records?.[op.id]?.measure ?? ''}
                                disabled={!fillable() || other()}
                                onInput={(e) => change(set_measure(fiche(), op.id, e.currentTarget.value, stamp()))}
                              />
                            </div>
                          </Show>
                          <div class="terrain-codes" role="group" aria-label={`Enregistrement du point ${numbering().get(op.id)}`}>
                            <For each={CODES}>
                              {(c) => (
                                <button
                                  type="button"
                                  class={`terrain-code code-${c}`}
                                  aria-pressed={code() === c ? 'true' : 'false'}
                                  title={CODE_TITLES[c]}
                                  disabled={!fillable() || other()}
                                  onClick={() => press(op.id, op.label, c)}
                                >
                                  {c}
                                </button>
                              )}
                            </For>
                            <Show when={cited()}>
                              {(n) => (
                                <button type="button" class="link-button" onClick={() => setSheet({ opId: op.id, label: op.label, number: n() })}>
                                  Réserve {reserve_reference(n())}
                                </button>
                              )}
                            </Show>
                          </div>
                        </Show>
                      </li>
                    );
                  }}
                </For>
              </ol>
            </section>
          )}
        </For>
      </Show>
    </>
  );
}

function FicheEnd({ s }: { s: FicheEntryState }) {
  const {
    props, fiche, fillable, change, leave, sheet, inTab, tabLabel, reserves, reserve_by, own, me, setSheet, bookData,
    stamp, saver,
  } = s;
  return (
    <>
      <Show when={!props.target.installation && !is_survey(fiche())}>
        <div class="field">
          <label class="field-label" for="terrain-observations">
            Observations
          </label>
          <textarea
            id="terrain-observations"
            class="input"
            rows={3}
            placeholder="Remarques, écarts qui subsistent…"
            value={String(fiche().observations ?? '')}
            disabled={!fillable()}
            onInput={(e) => change({ ...fiche(), observations: e.currentTarget.value })}
          />
        </div>
      </Show>

      <div class="terrain-bottom">
        <button type="button" class="button primary button-block" onClick={() => void leave()}>
          {fillable() ? 'Enregistrer et revenir' : 'Revenir'}
        </button>
      </div>

      <Show when={sheet()}>
        {(st) => (
          <ReserveSheet
            projectId={props.projectId}
            state={st()}
            context={inTab() ? `${tabLabel(inTab()!)} — ` : ''}
            book={props.book}
            entryReserves={reserves()}
            reserveOf={reserve_by}
            own={own}
            fillable={fillable() && !locked_by_other(fiche(), st().opId, inTab(), me())}
            onClose={() => setSheet(null)}
            onCreate={(text, blocking) => {
              const number = next_provisional(bookData(), reserves());
              const reserve: Reserve = { id: new_item_id(), number, identification: text.trim(), observations: '', lift: null, photos: [] };
              if (blocking !== null) reserve.blocking = blocking;
              change(set_point(fiche(), st().opId, `R${number}`, stamp(), inTab()), [...reserves(), reserve]);
              setSheet(null);
            }}
            onCite={(n) => {
              change(set_point(fiche(), st().opId, `R${n}`, stamp(), inTab()));
              setSheet(null);
            }}
            onEdit={(r) => change(fiche(), reserves().map((x) => (x.id === r.id ? r : x)))}
            onRemove={() => {
              change(set_point(fiche(), st().opId, '', stamp(), inTab()));
              setSheet(null);
            }}
            onSaveFirst={() => saver.flush()}
          />
        )}
      </Show>
    </>
  );
}

type Severity = 'oui' | 'non' | 'nq';
const SEVERITIES: [Severity, string][] = [
  ['oui', 'Bloquant'],
  ['non', 'Non bloquant'],
  ['nq', 'À qualifier'],
];
const blocking_of = (s: Severity) => (s === 'oui' ? true : s === 'non' ? false : null);
const severity_of = (r: Reserve): Severity => (r.blocking === true ? 'oui' : r.blocking === false ? 'non' : 'nq');

function SeverityChoice(props: { value: Severity; onChange: (v: Severity) => void }) {
  return (
    <div class="field">
      <span class="field-label">Gravité</span>
      <div class="tool-choice" role="group" aria-label="Gravité">
        <For each={SEVERITIES}>
          {([v, label]) => (
            <button type="button" class="chip" aria-pressed={props.value === v ? 'true' : 'false'} onClick={() => props.onChange(v)}>
              {label}
            </button>
          )}
        </For>
      </div>
    </div>
  );
}

function ReserveSheet(props: {
  projectId: string;
  state: SheetState;
  context: string;
  book: BookView;
  entryReserves: Reserve[];
  reserveOf: (n: number) => Reserve | undefined;
  own: (n: number) => boolean;
  fillable: boolean;
  onClose: () => void;
  onCreate: (text: string, blocking: boolean | null) => void;
  onCite: (n: number) => void;
  onEdit: (r: Reserve) => void;
  onRemove: () => void;
  onSaveFirst: () => Promise<boolean>;
}) {
  const textId = createUniqueId();
  const [text, setText] = createSignal('');
  // What is seen and typed is kept on this device from the first key: the same point's reserve gets it back.
  const keptText = kept_input({
    form: 'terrain-reserve',
    projectId: props.projectId,
    key: `${props.book.id}:${props.state.opId}:${props.context}`,
    label: () => `Réserve · ${text().trim()}`,
    value: text,
    empty: '',
    set: setText,
    editable: () => props.fillable,
  });
  const [severity, setSeverity] = createSignal<Severity>('nq');
  const cited = () => (props.state.number !== null ? props.reserveOf(props.state.number) : undefined);
  const open = () => [...(props.book.cahier.reserves ?? []), ...props.entryReserves].filter((r) => !r.lift);
  const addPhoto = async (r: Reserve, file: File) => {
    try {
      // The entry is saved first, so that the photo's reserve exists where it is stored.
      await props.onSaveFirst();
      const jpeg = await compress_photo(file);
      const name = file.name.replace(/\.[^.]*$/, '') + '.jpg';
      const ref = await cahiers.photo_add(props.book.id, r.id, name, 'image/jpeg', Array.from(jpeg));
      props.onEdit({ ...r, photos: [...(r.photos ?? []), { id: ref.id, name: ref.name }] });
    } catch (failure) {
      toast_failure(failure);
    }
  };
  return (
    <Modal
      title={cited() ? `Réserve ${reserve_reference(props.state.number!)}` : 'Réserve'}
      closeLabel="Fermer la réserve"
      onClose={props.onClose}
    >
      <div class="form-stack">
        <p class="card-note">
          {props.context}
          {props.state.label}
        </p>
        <Show
          when={cited()}
          fallback={
            <>
              <div class="field">
                <label class="field-label" for={textId}>
                  Nouvelle réserve : ce que vous constatez
                </label>
                <textarea
                  id={textId}
                  class="input"
                  rows={3}
                  maxLength={2000}
                  placeholder="Ex. : fil dénudé au bornier 12"
                  value={text()}
                  onInput={(e) => setText(e.currentTarget.value)}
                />
                <Show when={keptText.restored() && text()}>
                  <p class="field-hint" role="status">Constat repris de la saisie non enregistrée sur cet appareil.</p>
                </Show>
                <FieldError message={keptText.readFailure()} />
                <TypedInputFailure input={keptText} />
              </div>
              <SeverityChoice value={severity()} onChange={setSeverity} />
              <DialogActions
                onCancel={props.onClose}
                onConfirm={() => {
                  // In the entry now, kept with it.
                  keptText.saved();
                  props.onCreate(text(), blocking_of(severity()));
                }}
                disabled={!text().trim()}
              >
                Créer la réserve
              </DialogActions>
              <Show when={open().length > 0}>
                <h3 class="tool-step-title">Ou citer une réserve ouverte</h3>
                <ul class="terrain-cite">
                  <For each={open()}>
                    {(r) => (
                      <li>
                        <button type="button" class="button secondary" onClick={() => props.onCite(r.number)}>
                          {reserve_reference(r.number)} · {r.identification || 'Sans identification'}
                        </button>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
            </>
          }
        >
          {(r) => (
            <>
              <Show
                when={props.own(r().number) && props.fillable}
                fallback={
                  <>
                    <p>{r().identification || 'Sans identification'}</p>
                    <Show when={r().observations}>
                      <p class="card-note">{r().observations}</p>
                    </Show>
                  </>
                }
              >
                <EditOwn reserve={r()} onSave={props.onEdit} />
              </Show>
              <p class="field-hint">
                Photos {(r().photos ?? []).length}/{MAX_PHOTOS}
              </p>
              <Show when={(r().photos ?? []).length > 0}>
                <ul class="terrain-photos" aria-label={`Photos de ${reserve_reference(r().number)}`}>
                  <Index each={r().photos ?? []}>
                    {(p) => (
                      <ReservePhoto
                        class="terrain-photo"
                        id={p().id}
                        name={p().name}
                        onDelete={
                          props.own(r().number) && props.fillable
                            ? async () => {
                                const yes = await confirm(
                                  'Supprimer cette photo ?',
                                  `« ${p().name} » sera effacée de ce poste et du serveur, historique compris. Cette action est irréversible.`,
                                  'Supprimer la photo',
                                  true,
                                );
                                if (yes) props.onEdit({ ...r(), photos: (r().photos ?? []).filter((x) => x.id !== p().id) });
                              }
                            : undefined
                        }
                      />
                    )}
                  </Index>
                </ul>
              </Show>
              <Show when={props.own(r().number) && props.fillable && (r().photos ?? []).length < MAX_PHOTOS}>
                <label class="file-button button secondary">
                  Ajouter une photo (JPG, PNG, HEIC · compressée)
                  <input
                    type="file"
                    class="visually-hidden"
                    accept="image/jpeg,image/png,image/heic,image/heif,image/webp"
                    onChange={(e) => {
                      const file = e.currentTarget.files?.[0];
                      e.currentTarget.value = '';
                      if (file) void addPhoto(r(), file);
                    }}
                  />
                </label>
              </Show>
              <DialogActions
                onCancel={props.onClose}
                cancel="Fermer"
                actions={
                  <Show when={props.fillable}>
                    <Action tone="danger" onClick={props.onRemove}>
                      Retirer la réserve de ce point
                    </Action>
                  </Show>
                }
              />
              <Show when={props.own(r().number) && props.fillable}>
                <p class="card-note">Retirée du dernier point qui la cite, la réserve et ses photos sont supprimées.</p>
              </Show>
            </>
          )}
        </Show>
      </div>
    </Modal>
  );
}

function EditOwn(props: { reserve: Reserve; onSave: (r: Reserve) => void }) {
  const id = createUniqueId();
  const [text, setText] = createSignal(props.reserve.identification);
  const [severity, setSeverity] = createSignal(severity_of(props.reserve));
  const save = () => {
    const next: Reserve = { ...props.reserve, identification: text().trim() };
    const b = blocking_of(severity());
    if (b === null) delete next.blocking;
    else next.blocking = b;
    props.onSave(next);
  };
  return (
    <>
      <div class="field">
        <label class="field-label" for={id}>
          Ce que vous constatez
        </label>
        <textarea id={id} class="input" rows={3} maxLength={2000} value={text()} onInput={(e) => setText(e.currentTarget.value)} />
      </div>
      <SeverityChoice value={severity()} onChange={setSeverity} />
      <div>
        <button type="button" class="button primary" disabled={!text().trim()} onClick={save}>
          Enregistrer
        </button>
      </div>
    </>
  );
}
