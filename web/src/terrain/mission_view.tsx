// A mission of "Mon travail": its fiches and their progress, the transmission with its reason, the taking over
// of a mission from another device, and the entry of one fiche.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import { missions_api, type Target } from '../api/missions';
import { message_of } from '../bridge';
import { BUS, emit } from '../events';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { entry_for, target_open } from '../missions/rules';
import { sync_online } from '../sync/inputs';
import { local_mode } from '../session/session';
import { FicheEntry } from './fiche_entry';
import {
  REASON_MAX, badge, can_transmit, card_status, fiche_of, needs_reason, pending_mission, progress, slot_text,
  LOCAL_SYNC_LINE, sync_line, target_key, target_label, targets_in, transmit_line, type WorkRow,
} from './rules';
import { takenOver, type MonTravailState } from './work_state';
import { Progress } from './work_list';
import { DialogActions } from '../ui/dialog_actions';
import { InputOffer, TypedInputFailure, keep_typed_input, offered_input } from '../session/form_draft';

/** The reason typed to hand a mission in unfinished, kept on this device under that mission until it is handed in. */
export const TRANSMIT_FORM = 'mission-transmit';

export function MissionView(props: { row: WorkRow; s: MonTravailState }) {
  const { taken, reload, setTaken, setView } = props.s;
  const item = () => props.row.item;
  const listing = () => props.row.work.listing;
  const book = () => props.row.book;
  const isTaken = () => taken().has(item().id);
  const [ackError, setAckError] = createSignal<string | null>(null);
  const targets = () => targets_in(item(), props.row.bookId);
  const open = () => targets().filter(target_open);
  const entryOf = (t: Target) => entry_for(listing().saisies ?? [], item().id, t);
  const progressOf = (t: Target) => {
    const f = fiche_of(book()?.cahier, entryOf(t), t);
    return f ? progress(book()?.cahier, f, t.installation) : { done: 0, total: 0 };
  };
  const titleId = createUniqueId();
  const takeOver = async () => {
    const yes = await confirm('Reprendre cette mission sur cet appareil ?', 'Les saisies non envoyées de l’autre appareil seront refusées.', 'Reprendre');
    if (!yes) return;
    takenOver.add(item().id);
    setTaken(new Set(takenOver));
  };
  const acknowledge = async () => {
    setAckError(null);
    try {
      await missions_api.mission_acknowledge(props.row.work.project.id, item().id);
      emit(BUS.businessChanged);
    } catch (failure) {
      setAckError(message_of(failure));
    }
  };
  return (
    <section class="terrain-mission" aria-labelledby={titleId}>
      <div>
        <button type="button" class="button secondary" data-terrain-back onClick={() => setView({ kind: 'list' })}>
          Retour à mon travail
        </button>
      </div>
      <div class="terrain-mission-head">
        <p class="eyebrow">
          {props.row.work.project.name} · {book()?.cahier.header.title?.trim() || 'Cahier'}
        </p>
        <h2 id={titleId} class="page-title" tabIndex={-1} data-page-heading>
          Mission n° {item().mission.number}
        </h2>
        <p class="terrain-mission-meta">
          <Show when={props.row.slot}>{(slot) => <span>{slot_text(slot())}</span>}</Show>
          <span class={`badge badge-${item().syncError ? 'danger' : 'info'}`}>{badge(listing(), item())}</span>
        </p>
        <p class="terrain-sync-line" role="status">
          {local_mode() ? LOCAL_SYNC_LINE : sync_line(sync_online(), pending_mission(listing(), item()), false)}
        </p>
      </div>
      <Show when={item().syncError}>
        <div class="notice notice-warning" role="alert">
          <span>Refusé par le serveur : {item().syncError}</span>
          <Show when={item().active}>
            <div>
              <button type="button" class="button secondary" onClick={() => void acknowledge()}>
                Compris
              </button>
            </div>
          </Show>
          <Show when={ackError()}>
            <span class="field-error">{ackError()}</span>
          </Show>
        </div>
      </Show>
      <Show when={item().heldElsewhere && !isTaken() && item().mission.state === 'attribuee' && item().active}>
        <div class="notice notice-warning">
          <strong>Ouverte sur un autre appareil</strong>
          <span>
            Vous la lisez seulement ici. Si vous la reprenez sur cet appareil, les saisies que l’autre n’a pas encore envoyées seront refusées.
          </span>
          <div>
            <button type="button" class="button secondary" onClick={() => void takeOver()}>
              Reprendre sur cet appareil
            </button>
          </div>
        </div>
      </Show>
      <Show when={item().mission.instructions?.trim()}>
        <div class="card">
          <h3 class="tool-step-title">Consigne</h3>
          <p class="pre-line">{item().mission.instructions}</p>
        </div>
      </Show>
      <Show when={item().mission.state === 'transmise'}>
        <div class="notice" classList={{ 'notice-warning': !!item().unsent, 'terrain-notice-ok': !item().unsent }}>
          <Show
            when={item().unsent}
            fallback={
              <>
                <strong>Transmise au responsable</strong>
                <span>Tout est bien arrivé. Il lui reste à valider : vous ne modifiez plus ces fiches, sauf s’il vous en renvoie une.</span>
              </>
            }
          >
            <strong>Transmission en attente de réseau</strong>
            <span>Elle partira toute seule dès que l’appareil aura du réseau. Rien n’est perdu.</span>
          </Show>
        </div>
      </Show>
      <ul class="terrain-cards">
        <For each={targets()}>
          {(t) => {
            const entry = () => entryOf(t);
            const f = () => fiche_of(book()?.cahier, entry(), t);
            const p = () => progressOf(t);
            const status = () => card_status(item(), t, p());
            const disabled = () => !f() || !!t.withdrawn;
            return (
              <li>
                <button
                  type="button"
                  class="card terrain-card"
                  disabled={disabled()}
                  onClick={() =>
                    setView({ kind: 'fiche', projectId: props.row.work.project.id, missionId: item().id, bookId: props.row.bookId, key: target_key(t) })
                  }
                >
                  <span class="terrain-row-top">
                    <span class="terrain-row-title">{target_label(book()?.cahier, f(), t)}</span>
                    <span class="badge badge-info">{status()}</span>
                  </span>
                  <Show when={f()}>
                    {(fiche) => (
                      <span class="card-note">
                        {fiche().templateTitle} · {p().done}/{p().total} points
                        {entry()?.unsent ? ' · à envoyer' : ''}
                      </span>
                    )}
                  </Show>
                  <Show when={t.review?.decision === 'a_reprendre' && item().mission.state !== 'transmise'}>
                    <span class="alert alert-amber">À reprendre — {t.review!.reason ?? ''}</span>
                  </Show>
                  <Show when={t.withdrawn}>
                    {(w) => (
                      <span class="alert alert-amber">
                        Retirée par {w().byName}
                        {w().reason ? ` — ${w().reason}` : ''}
                      </span>
                    )}
                  </Show>
                  <Show when={entry()?.syncError}>
                    <span class="alert alert-red">Saisie refusée : {entry()!.syncError}</span>
                  </Show>
                  <Progress done={p().done} total={p().total} label={`Avancement de ${target_label(book()?.cahier, f(), t)}`} />
                </button>
              </li>
            );
          }}
        </For>
      </ul>
      <Show when={can_transmit(item(), isTaken())}>
        {/* Drawn anew for another mission only: its typed reason is that mission's. */}
        <Show when={item().id} keyed>
          {(missionId) => <Transmit row={props.row} s={props.s} missionId={missionId} targets={open} progressOf={progressOf} entryOf={entryOf} />}
        </Show>
      </Show>
    </section>
  );
}

export function Fiche(props: { row: WorkRow; target: Target; s: MonTravailState }) {
  const { taken, wide, reload, setView } = props.s;
  return (
    <Show when={props.row.book}>
      {(book) => (
        <FicheEntry
          projectId={props.row.work.project.id}
          item={props.row.item}
          book={book()}
          target={props.target}
          entry={entry_for(props.row.work.listing.saisies ?? [], props.row.item.id, props.target)}
          takenOver={taken().has(props.row.item.id)}
          online={sync_online() || local_mode()}
          wide={wide()}
          onBack={() => {
            // The mission view shows the entry as the core now holds it.
            void reload();
            setView({ kind: 'mission', projectId: props.row.work.project.id, missionId: props.row.item.id, bookId: props.row.bookId });
          }}
          onSaved={() => void reload()}
        />
      )}
    </Show>
  );
}

/** "Terminer et transmettre" and its dialog: the reason typed there kept on this device from the first key under the
 *  mission, offered back above the button after a reload or a closed tab. */
function Transmit(props: {
  row: WorkRow;
  s: MonTravailState;
  missionId: string;
  targets: () => Target[];
  progressOf: (t: Target) => { done: number; total: number };
  entryOf: (t: Target) => ReturnType<typeof entry_for>;
}) {
  const { reload } = props.s;
  const book = () => props.row.book;
  const projectId = props.row.work.project.id;
  const [dialog, setDialog] = createSignal(false);
  const [motif, setMotif] = createSignal('');
  const [sending, setSending] = createSignal(false);
  const [transmitError, setTransmitError] = createSignal<string | null>(null);
  const reason = () => needs_reason(props.targets().map(props.progressOf));
  const motifId = createUniqueId();
  // The mission has one reason at a time: while it waits, it is what the dialog opens on, never typed over.
  const offered = offered_input<string>(TRANSMIT_FORM, projectId, props.missionId);
  const typed = keep_typed_input({
    form: TRANSMIT_FORM,
    projectId,
    key: () => props.missionId,
    label: () => `Mission n° ${props.row.item.mission.number} · ${motif().trim()}`,
    value: motif,
    dirty: () => motif().trim() !== '',
    held: offered.holding,
  });
  const open = () => {
    const waiting = offered.offer();
    if (waiting && !motif().trim()) {
      offered.taken();
      typed.taken(waiting.key);
      setMotif(waiting.value);
    }
    setDialog(true);
  };
  const transmit = async () => {
    setSending(true);
    setTransmitError(null);
    try {
      await missions_api.mission_transmit(projectId, props.missionId, motif().trim());
      typed.saved();
      setDialog(false);
      await reload();
    } catch (failure) {
      setTransmitError(message_of(failure));
    } finally {
      setSending(false);
    }
  };
  // A reason taken back becomes the typed one, whichever offer it came from.
  const take = (v: string, key: string) => {
    typed.taken(key);
    setMotif(v);
  };
  return (
    <>
      <Show when={!dialog() && !motif().trim()}>
        <InputOffer
          offered={offered}
          revision={0}
          onResume={(v, e) => {
            take(v, e.key);
            setDialog(true);
          }}
        />
      </Show>
      <div class="terrain-bottom">
        <button type="button" class="button primary button-block" onClick={open}>
          Terminer et transmettre
        </button>
      </div>
      <Show when={dialog()}>
        <Modal title="Terminer et transmettre" onClose={() => setDialog(false)} busy={sending()}>
          <div class="form-stack">
            <p>
              Après la transmission, vous ne modifiez plus ces fiches, sauf si le responsable vous les renvoie. Sans réseau, l’envoi part dès qu’il
              revient.
            </p>
            <ul class="terrain-transmit">
              <For each={props.targets()}>
                {(t) => (
                  <li>
                    <span>{target_label(book()?.cahier, fiche_of(book()?.cahier, props.entryOf(t), t), t)}</span>
                    <strong>{transmit_line(props.progressOf(t))}</strong>
                  </li>
                )}
              </For>
            </ul>
            <InputOffer
              offered={offered}
              revision={0}
              onResume={(v, e) => take(v, e.key)}
            />
            <TypedInputFailure input={typed} />
            <Show when={reason()}>
              <div class="field">
                <label class="field-label" for={motifId}>
                  Tout n’est pas rempli : indiquez pourquoi
                </label>
                <textarea
                  id={motifId}
                  class="input"
                  rows={3}
                  required
                  maxLength={REASON_MAX}
                  placeholder="Ex. : armoire consignée, accès impossible"
                  readOnly={offered.holding()}
                  value={motif()}
                  onInput={(e) => setMotif(e.currentTarget.value)}
                />
              </div>
            </Show>
            <Show when={transmitError()}>
              <p class="field-error" role="alert">
                {transmitError()}
              </p>
            </Show>
            <DialogActions
              onCancel={() => setDialog(false)}
              cancel="Continuer à remplir"
              busy={sending()}
              disabled={(reason() && !motif().trim()) || offered.holding()}
              onConfirm={() => void transmit()}
            >
              Transmettre
            </DialogActions>
          </div>
        </Modal>
      </Show>
    </>
  );
}
