// The dialogs of an open VT book: a reserve to raise or cite, a fiche to add, the state changes (validation,
// closure, next edition), the trash and the exports.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { plural } from '../ui/format';
import { LABELS_MISSING } from './templates';
import {
  add_reserve, cite_reserve, kind_of, new_fiche, template_fiches, type CahierVt, shown_reserves, next_reserve_number,
} from './model';
import { PART_LABELS } from './outputs';
import { DialogActions } from '../ui/dialog_actions';
import type { BookEditorState } from './editor_state';

export function ReserveDialog(props: {
  book: CahierVt;
  context: string;
  onClose: () => void;
  onCreate: (identification: string, blocking: boolean | null) => void;
  onCite: (n: number) => void;
}) {
  const open = () => props.book.reserves.filter((r) => !r.lift);
  const next = next_reserve_number(props.book);
  const [mode, setMode] = createSignal<'new' | 'cite'>('new');
  const [identification, setIdentification] = createSignal(props.context);
  const [blocking, setBlocking] = createSignal<boolean | null>(null);
  const [query, setQuery] = createSignal('');
  const [cited, setCited] = createSignal<number | null>(null);
  const matching = () => shown_reserves({ ...props.book, reserves: open() }, query(), false, false);
  return (
    <Modal title="Réserve" onClose={props.onClose}>
      <p class="field-hint">{props.context}</p>
      <div class="button-row" role="group" aria-label="Nouvelle réserve ou réserve citée">
        <button type="button" class="button" classList={{ primary: mode() === 'new', secondary: mode() !== 'new' }} aria-pressed={mode() === 'new'} onClick={() => setMode('new')}>
          Nouvelle R{next}
        </button>
        <Show when={open().length > 0}>
          <button type="button" class="button" classList={{ primary: mode() === 'cite', secondary: mode() !== 'cite' }} aria-pressed={mode() === 'cite'} onClick={() => setMode('cite')}>
            Citer une réserve ouverte {open().length}
          </button>
        </Show>
      </div>
      <Show
        when={mode() === 'new'}
        fallback={
          <div class="form-stack">
            <Show when={open().length > 4}>
              <label class="visually-hidden" for="vt-cite-search">Rechercher une réserve ouverte</label>
              <input id="vt-cite-search" class="input" type="search" placeholder="Rechercher un numéro, une installation, un constat…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
            </Show>
            <fieldset class="fieldset">
              <legend>Réserves ouvertes</legend>
              <For each={matching()}>
                {(r) => (
                  <label class="checkbox-row" onDblClick={() => props.onCite(r.number)}>
                    <input type="radio" name="vt-cite" checked={cited() === r.number} onChange={() => setCited(r.number)} />
                    R{r.number} · {r.identification || 'Sans identification'}
                  </label>
                )}
              </For>
            </fieldset>
            <DialogActions onCancel={props.onClose} onConfirm={() => props.onCite(cited()!)} disabled={cited() === null}>
              Citer R{cited() ?? ''}
            </DialogActions>
          </div>
        }
      >
        <div class="form-stack">
          <div class="field">
            <label class="field-label" for="vt-new-reserve">Identification de la réserve</label>
            <input id="vt-new-reserve" class="input" maxLength={300} placeholder="Installation — constat observé" value={identification()} onInput={(e) => setIdentification(e.currentTarget.value)} />
          </div>
          <fieldset class="fieldset">
            <legend>Qualification</legend>
            <label class="checkbox-row">
              <input type="checkbox" checked={blocking() === true} onChange={(e) => setBlocking(e.currentTarget.checked ? true : null)} /> Bloquant
            </label>
            <label class="checkbox-row">
              <input type="checkbox" checked={blocking() === false} onChange={(e) => setBlocking(e.currentTarget.checked ? false : null)} /> Non bloquant
            </label>
          </fieldset>
          <DialogActions onCancel={props.onClose} onConfirm={() => props.onCreate(identification(), blocking())}>
            Créer R{next}
          </DialogActions>
        </div>
      </Show>
    </Modal>
  );
}

export function AddFiche(props: { kind: 'vt' | 'controles'; onClose: () => void; onAdd: (n: number, identification: string) => void }) {
  const list = template_fiches(props.kind);
  const [number, setNumber] = createSignal(list[0]?.number ?? 200);
  const [identification, setIdentification] = createSignal('');
  const chosen = () => list.find((t) => t.number === number());
  return (
    <Modal title="Ajouter une fiche" onClose={props.onClose}>
      <form class="form-stack" onSubmit={(e) => { e.preventDefault(); if (identification().trim()) props.onAdd(number(), identification()); }}>
        <div class="field">
          <label class="field-label" for="vt-fiche-template">Fiche type</label>
          <select id="vt-fiche-template" class="input select" value={number()} onChange={(e) => setNumber(Number(e.currentTarget.value))}>
            <For each={list}>{(t) => <option value={t.number}>{t.number} {t.title}</option>}</For>
          </select>
          <Show when={chosen() && !chosen()!.known}>
            <p class="field-warning">{LABELS_MISSING}</p>
          </Show>
        </div>
        <div class="field">
          <label class="field-label" for="vt-fiche-identification">Identification *</label>
          <input id="vt-fiche-identification" class="input" maxLength={300} value={identification()} onInput={(e) => setIdentification(e.currentTarget.value)} />
        </div>
        <DialogActions onCancel={props.onClose} submit disabled={!identification().trim()}>
          Ajouter la fiche
        </DialogActions>
      </form>
    </Modal>
  );
}

export function BookDialogs({ s }: { s: BookEditorState }) {
  const {
    reserveFor, book, setReserveFor, change, stamp, dialog, setDialog, validate, issues, setTab, close, next_edition,
    bookLabel, w, confirmation, setConfirmation, trash, part, setPart, exporter, exported, props,
  } = s;
  return (
    <>
      <Show when={reserveFor()}>
        {(target) => (
          <ReserveDialog
            book={book()}
            context={target().context}
            onClose={() => setReserveFor(null)}
            onCreate={(identification, blocking) => {
              const { book: withReserve, reserve } = add_reserve(book(), identification, blocking);
              change(cite_reserve(withReserve, target().fiche, target().op, reserve.number, stamp()));
              setReserveFor(null);
            }}
            onCite={(n) => {
              change(cite_reserve(book(), target().fiche, target().op, n, stamp()));
              setReserveFor(null);
            }}
          />
        )}
      </Show>

      <Show when={dialog() === 'validate'}>
        <Modal title="Valider la préparation" onClose={() => setDialog(null)}>
          <ol>
            <li>Préparation : Terminée</li>
            <li>Exécution : Pointage des fiches</li>
            <li>Clôture : Plus tard</li>
          </ol>
          <p class="dialog-text">
            {book().header.preparation.visa ? 'Le visa déjà inscrit est conservé.' : 'Votre visa et la date seront inscrits dans cette case.'}
          </p>
          <Show when={book().fiches.length === 0}>
            <p class="notice notice-warning">Aucune fiche dans le cahier : les agents n’auront rien à pointer.</p>
          </Show>
          <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void validate()}>
            Valider et passer au pointage
          </DialogActions>
        </Modal>
      </Show>
      <Show when={dialog() === 'close'}>
        <Modal title={issues().length ? 'Clôture impossible pour l’instant' : 'Clôturer le cahier'} onClose={() => setDialog(null)}>
          <Show
            when={issues().length === 0}
            fallback={
              <>
                <p class="dialog-text">{plural(issues().length, 'point à compléter', 'points à compléter')}.</p>
                <ul class="alert-list">
                  <For each={issues().slice(0, 12)}>{(i) => <li>{typeof i === 'string' ? i : JSON.stringify(i)}</li>}</For>
                </ul>
                <div class="dialog-actions">
                  <button type="button" class="button primary" onClick={() => { setTab('fiches'); setDialog(null); }}>Compléter les fiches</button>
                </div>
              </>
            }
          >
            <p class="dialog-text">Toutes les fiches sont pointées et visées.</p>
            <p class="dialog-text">
              {book().reserves.some((r) => !r.lift)
                ? `${plural(book().reserves.filter((r) => !r.lift).length, 'réserve ouverte', 'réserves ouvertes')} : la levée reste possible après la clôture.`
                : 'Aucune réserve ouverte.'}
            </p>
            <p class="dialog-text">Le cahier devient définitif : il ne pourra plus être supprimé, seulement archivé.</p>
            <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void close()}>
              Viser et clôturer
            </DialogActions>
          </Show>
        </Modal>
      </Show>
      <Show when={dialog() === 'edition'}>
        <Modal title="Créer l’édition suivante ?" onClose={() => setDialog(null)}>
          <p class="dialog-text">
            Un nouveau cahier est créé avec l’indice suivant. Il reprend la page de garde, les pièces 1, 2 et 3 et la liste des
            fiches, sans les pointages ni les réserves.
          </p>
          <p class="dialog-text">Cette édition reste inchangée et consultable.</p>
          <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void next_edition()}>
            Créer l’édition suivante
          </DialogActions>
        </Modal>
      </Show>
      <Show when={dialog() === 'trash'}>
        <Modal title={`Mettre ce ${bookLabel().toLowerCase()} à la corbeille ?`} onClose={() => setDialog(null)}>
          <p class="dialog-text">
            Le cahier ne sera plus accessible aux membres du chantier, ni sur ce poste ni sur le serveur. Vous pourrez le
            restaurer pendant 30 jours ; passé ce délai, il sera supprimé définitivement avec ses pointages, ses réserves et
            son historique.
          </p>
          <p class="dialog-text">
            Un cahier clôturé n’est jamais supprimé : il est conservé pendant toute la durée de vie de l’installation ({w().instruction}).
          </p>
          <div class="field">
            <label class="field-label" for="vt-trash-number">Saisissez le numéro du cahier pour confirmer.</label>
            <input id="vt-trash-number" class="input" value={confirmation()} onInput={(e) => setConfirmation(e.currentTarget.value)} />
          </div>
          <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void trash()} danger disabled={!confirmation().trim()}>
            Mettre à la corbeille
          </DialogActions>
        </Modal>
      </Show>
      <Show when={dialog() === 'export'}>
        <Modal title="Exporter le cahier" onClose={() => setDialog(null)}>
          <p class="dialog-text">
            Cahier complet · {plural(book().fiches.length, 'fiche', 'fiches')} · {plural(book().reserves.length, 'réserve', 'réserves')}
          </p>
          <div class="field">
            <label class="field-label" for="vt-export-part">Partie à exporter</label>
            <select id="vt-export-part" class="input select" value={part()} onChange={(e) => setPart(e.currentTarget.value)}>
              <For each={PART_LABELS}>{([key, label]) => <option value={key}>{label}</option>}</For>
              <For each={book().fiches}>
                {(f) => <option value={`fiche:${f.id}`}>Fiche {f.template} · {f.identification}</option>}
              </For>
            </select>
          </div>
          <div class="button-row">
            <button type="button" class="button primary" onClick={() => void exporter('pdf')}>PDF</button>
            <button type="button" class="button secondary" onClick={() => void exporter('xlsx')}>Excel</button>
          </div>
          <Show when={exported()}>
            <p role="status" class="field-hint">{exported()}</p>
          </Show>
        </Modal>
      </Show>
      <Show when={dialog() === 'fiche'}>
        <AddFiche
          kind={kind_of(book())}
          onClose={() => setDialog(null)}
          onAdd={(number, identification) => {
            change({ ...book(), fiches: [...book().fiches, new_fiche(kind_of(book()), number, identification, props.list.me)] });
            setDialog(null);
          }}
        />
      </Show>
    </>
  );
}
