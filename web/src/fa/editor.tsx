// One anomaly sheet: its fields, its reserve reminders, closing and cancelling, its PDF and its mail
// draft. Opened from the register and from a reserve of a VT book.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { message_of, ui_failure } from '../bridge';
import { user } from '../session/session';
import { emit, BUS } from '../events';
import { fa_api, type FaItem, type FaSheet } from '../api/fiches_anomalie';
import {
  NO_RECIPIENTS_MESSAGE,
  CANCEL_MESSAGE, INDICE_MAX, STATUS_LABELS, SUBJECT_MAX, after_sending, as_book_holds, cancel_sheet, close_sheet, fa_label, french_date, normalise,
  reopened_text, reserve_reminders, sheet_file_name, type Signer,
} from './rules';
import { sheet_pdf } from './pdf';
import { VT_INSTALLATION_TYPES } from './installations';
import { FieldError, ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import type { UnreadableRow } from '../api/types/unreadable';
import { PrintButton } from '../pdf/print_action';
import { Action, DialogActions } from '../ui/dialog_actions';
import { InputOffer, TypedInputFailure, keep_typed_input, kept_input, offered_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

export interface FaContext {
  project: { id: string; name: string; number: string };
  postes: { name: string; centres: string[] }[];
  /** The failure of the postes' read, told under their choice. */
  postesFailure?: string | null;
  /** The postes whose stored fields do not read: named under the choice, which cannot offer them. */
  postesUnreadable?: readonly UnreadableRow[];
  /** The failure of the books' read: the reserves' state and the signatures are not known then. */
  booksFailure?: string | null;
  canManage: boolean;
  signer: Signer;
  me: string;
  /** The open state of a reserve of a book, when known. */
  reserveOpen?: (cahierId: string, reserveId: string) => boolean | null;
  signatureOf?: (sheet: FaSheet) => string | null;
  photosOf?: (sheet: FaSheet) => Promise<{ url: string; caption: string }[]>;
  logo?: string | null;
}

export function today_text(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** The sheet's PDF: what it holds now, as its book holds it and as a save would keep it. */
export async function sheet_bytes(ctx: FaContext, sheet: FaSheet): Promise<Uint8Array> {
  const now = normalise(as_book_holds(sheet, reserve_open(ctx, sheet)).sheet);
  return sheet_pdf({
    sheet: now, project: ctx.project, logo: ctx.logo ?? null, signature: ctx.signatureOf?.(sheet) ?? null,
    photos: ctx.photosOf ? await ctx.photosOf(sheet) : [],
  });
}

/** Whether the book still holds the sheet's reserve open; null when the sheet has none or its book is not known. */
export function reserve_open(ctx: FaContext, sheet: FaSheet): boolean | null {
  return sheet.reserve ? ctx.reserveOpen?.(sheet.reserve.cahierId, sheet.reserve.reserveId) ?? null : null;
}

/** The form of an anomaly sheet's kept input among the drafts of this device. */
export const FA_DRAFT_FORM = 'fa';
/** The form of a closure's or a cancellation's text kept before it is signed. */
const FA_ACT_DRAFT_FORM = 'fa-act';

export function FaEditor(props: {
  ctx: FaContext;
  item: FaItem | null;
  sheet: FaSheet;
  /** The kept input the editor opens with (taken back from the register's list): `sheet` is its value. */
  draft?: DraftEntry<FaSheet>;
  /** A note shown on opening (photos of the reserve joined to the sheet). */
  notice?: string;
  onSaved: (item: FaItem) => void;
  onClose: () => void;
}) {
  // Opened as its book holds it now: a raised repair whose reserve was reopened is one no longer.
  const held = as_book_holds(props.sheet, reserve_open(props.ctx, props.sheet));
  const [sheet, setSheet] = createSignal<FaSheet>(held.sheet);
  const [item, setItem] = createSignal<FaItem | null>(props.item);
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [note, setNote] = createSignal<string | null>(held.reopened ? reopened_text(props.sheet.reserve!.reserveNumber) : props.notice ?? null);
  const [closing, setClosing] = createSignal<{ observation: string; date: string } | null>(null);
  const [cancelling, setCancelling] = createSignal<string | null>(null);
  // The closure's observation and the cancellation's reason, typed before they are signed: kept on this device from
  // the first key and put back when the sheet opens again.
  const keptClosing = kept_input<{ observation: string; date: string } | null>({
    form: FA_ACT_DRAFT_FORM,
    projectId: props.ctx.project.id,
    key: `${props.item?.id ?? 'new'}:closing`,
    label: () => `Clôture de ${fa_label(sheet())}`,
    value: closing,
    empty: null,
    set: setClosing,
  });
  const keptCancelling = kept_input<string | null>({
    form: FA_ACT_DRAFT_FORM,
    projectId: props.ctx.project.id,
    key: `${props.item?.id ?? 'new'}:cancelling`,
    label: () => `Annulation de ${fa_label(sheet())}`,
    value: cancelling,
    empty: null,
    set: setCancelling,
  });
  const set = (patch: Partial<FaSheet>) => setSheet({ ...sheet(), ...patch });
  const frozen = () => sheet().status === 'cloturee' || sheet().status === 'annulee';
  const contentFrozen = () => frozen() || (!!item() && props.item?.fa.status !== 'a_envoyer');
  // A saved sheet opened from its card with input kept for it offers that input first, and waits for the answer.
  const offered = offered_input<FaSheet>(FA_DRAFT_FORM, props.ctx.project.id, props.draft ? null : props.item?.id ?? null,
    () => props.ctx.canManage && !frozen(), (v) => JSON.stringify(normalise(v)) !== JSON.stringify(normalise(held.sheet)));
  const editable = () => props.ctx.canManage && !frozen() && !offered.holding();
  const centres = () => props.ctx.postes.find((p) => p.name === sheet().poste)?.centres ?? [];
  const changed = () => !item() || JSON.stringify(normalise(sheet())) !== JSON.stringify(normalise(item()!.fa));
  const reserveOpen = () => reserve_open(props.ctx, sheet());
  // What is typed is kept on this device from the first key: the register offers it back after a reload.
  const opened = JSON.stringify(normalise(held.sheet));
  const typed = keep_typed_input({
    form: FA_DRAFT_FORM,
    projectId: props.ctx.project.id,
    id: () => item()?.id ?? null,
    resumed: props.draft,
    label: () => `${fa_label(sheet())}${sheet().subject.trim() ? ` · ${sheet().subject.trim()}` : ''}`,
    value: sheet,
    dirty: () => (item() ? changed() : JSON.stringify(normalise(sheet())) !== opened),
    revision: () => item()?.revision ?? 0,
    editable: () => props.ctx.canManage && !frozen(),
    held: offered.holding,
  });
  const resume = (v: FaSheet, e: DraftEntry<FaSheet>) => {
    typed.taken(e.key);
    setSheet(v);
  };

  const save = async (next: FaSheet = sheet()): Promise<FaItem | null> => {
    if (!next.subject.trim()) {
      setError('Renseignez l’objet de la FA.');
      return null;
    }
    setError(null);
    setBusy(true);
    try {
      const saved = await fa_api.fa_save(props.ctx.project.id, item()?.id ?? null, item()?.revision ?? 0, normalise(next));
      typed.saved();
      setItem(saved);
      setSheet(saved.fa);
      emit(BUS.faChanged, { ids: [saved.id] });
      props.onSaved(saved);
      return saved;
    } catch (failure) {
      setError(message_of(failure));
      return null;
    } finally {
      setBusy(false);
    }
  };

  // "Enregistrer" says what it did, under the number the register gave.
  const save_by_hand = async () => {
    const saved = await save();
    if (saved) setNote(`${fa_label(saved.fa)} enregistrée.`);
  };

  const pdf = async () => {
    const it = item() ?? (await save());
    if (!it) return;
    setBusy(true);
    try {
      const bytes = await sheet_bytes(props.ctx, sheet());
      const path = await fa_api.fa_save_pdf(it.id, Array.from(bytes), sheet_file_name(sheet(), props.ctx.project.number));
      if (path) setNote(`PDF enregistré : ${path}`);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };

  // Printed as its PDF is saved: a new sheet is saved first, so that it prints with its number.
  const printBytes = async () => {
    const it = item() ?? (await save());
    if (!it) return null;
    return sheet_bytes(props.ctx, sheet());
  };

  const send = async () => {
    // As the register does: no draft for nobody. The recipients are read as the project holds them now.
    try {
      const recipients = (await fa_api.fa_list(props.ctx.project.id)).settings?.recipients?.trim() ?? '';
      if (!recipients) {
        setError(NO_RECIPIENTS_MESSAGE);
        return;
      }
    } catch (failure) {
      toast_failure(failure);
      return;
    }
    setError(null);
    let it = item();
    if (!it || changed()) it = await save();
    if (!it) return;
    setBusy(true);
    try {
      const withSent = sheet().sent ? sheet() : { ...sheet(), sent: { ...props.ctx.signer, date: today_text(), account: props.ctx.me } };
      const bytes = await sheet_bytes(props.ctx, withSent);
      await fa_api.fa_mail_draft(it.id, Array.from(bytes), sheet_file_name(withSent, props.ctx.project.number), `${props.ctx.signer.name}\n${props.ctx.signer.function}`);
      setNote('Brouillon ouvert dans ta messagerie');
    } catch (failure) {
      setBusy(false);
      toast_failure(failure);
      return;
    }
    setBusy(false);
    if (!(await confirm('Le mail est parti ?', 'Confirmez une fois le brouillon envoyé depuis votre messagerie.', 'Le mail est parti'))) return;
    await save(after_sending(sheet(), props.ctx.signer, today_text(), props.ctx.me));
  };

  const doClose = async () => {
    const c = closing()!;
    const next = close_sheet(sheet(), c.observation, c.date, props.ctx.signer, props.ctx.me);
    if (typeof next === 'string') {
      setError(next);
      return;
    }
    setClosing(null);
    const saved = await save(next);
    if (saved) {
      const reminders = reserve_reminders(saved.fa, reserveOpen(), true);
      if (reminders.length) setNote(reminders[0]);
    }
  };

  const doCancel = async () => {
    const next = cancel_sheet(sheet(), cancelling() ?? '');
    if (typeof next === 'string') {
      setError(next);
      return;
    }
    setCancelling(null);
    await save(next);
  };

  const field = (key: keyof FaSheet, label: string, o: { max?: number; area?: boolean; frozen?: boolean } = {}) => {
    const id = `fa-${String(key)}`;
    const ro = () => !editable() || (o.frozen ?? contentFrozen());
    return (
      <div class="field">
        <label class="field-label" for={id}>{label}</label>
        {o.area ? (
          <textarea id={id} class="input" rows={3} readOnly={ro()} value={String(sheet()[key] ?? '')} onInput={(e) => set({ [key]: e.currentTarget.value } as Partial<FaSheet>)} />
        ) : (
          <input id={id} class="input" maxLength={o.max} readOnly={ro()} value={String(sheet()[key] ?? '')} onInput={(e) => set({ [key]: e.currentTarget.value } as Partial<FaSheet>)} />
        )}
      </div>
    );
  };

  return (
    <Modal title={item() ? fa_label(sheet()) : `Nouvelle ${fa_label(sheet())}`} onClose={props.onClose} busy={busy()} wide>
      <div class="form-stack">
        <p class="toolbar">
          <span class="badge" data-testid="fa-status">{STATUS_LABELS[sheet().status] ?? sheet().status}</span>
          <Show when={sheet().blocking}><span class="badge badge-danger">Bloquante</span></Show>
          <Show when={sheet().reserve}>{(r) => <span class="badge badge-info">Réserve R{r().reserveNumber} · {r().cahierTitle}</span>}</Show>
        </p>
        <InputOffer offered={offered} revision={item()?.revision ?? 0} onResume={resume} />
        <For each={reserve_reminders(sheet(), reserveOpen(), false)}>{(t) => <p class="notice">{t}</p>}</For>
        <ReadFailed what="Cahiers VT non lus : l’état des réserves et les signatures ne sont pas repris" message={props.ctx.booksFailure} testid="fa-books-failed" />
        {field('subject', 'Objet *', { max: SUBJECT_MAX })}
        {field('description', 'Description', { area: true })}
        {field('proposals', 'Propositions', { area: true })}
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="fa-poste">Poste</label>
            <select id="fa-poste" class="input select" disabled={!editable() || contentFrozen()} value={sheet().poste} onChange={(e) => set({ poste: e.currentTarget.value, centre: '' })}>
              <Show when={!props.ctx.postes.some((p) => p.name === sheet().poste)}><option value={sheet().poste}>{sheet().poste || 'Choisir un poste'}</option></Show>
              <For each={props.ctx.postes}>{(p) => <option value={p.name}>{p.name}</option>}</For>
            </select>
            <ReadFailed what="Postes du chantier non lus" message={props.ctx.postesFailure} testid="fa-postes-failed" />
            <UnreadableRows rows={props.ctx.postesUnreadable} one="poste illisible, non proposé" many="postes illisibles, non proposés" testid="fa-postes-unreadable" />
          </div>
          <div class="field">
            <label class="field-label" for="fa-centre">Centre</label>
            <select id="fa-centre" class="input select" disabled={!editable() || contentFrozen()} value={sheet().centre} onChange={(e) => set({ centre: e.currentTarget.value })}>
              <option value="">Aucun centre</option>
              {/* A centre the sheet holds that its poste does not list (the book's location, on a raised sheet) is shown as held. */}
              <Show when={sheet().centre && !centres().includes(sheet().centre)}><option value={sheet().centre}>{sheet().centre}</option></Show>
              <For each={centres()}>{(c) => <option value={c}>{c}</option>}</For>
            </select>
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="fa-installation">Type d’installation</label>
            <select id="fa-installation" class="input select" disabled={!editable() || contentFrozen()} value={sheet().installation} onChange={(e) => set({ installation: e.currentTarget.value })}>
              <option value="">Non renseigné</option>
              <For each={VT_INSTALLATION_TYPES}>{(t) => <option value={t}>{t}</option>}</For>
            </select>
          </div>
          {field('installationName', 'Nom de l’installation')}
        </div>
        <div class="field-row">
          {field('referenceDocs', 'Documents de référence')}
          {field('indice', 'Indice', { max: INDICE_MAX })}
          {field('orderNumber', 'N° de commande')}
        </div>
        <div class="button-row">
          <label class="checkbox-row">
            <input type="checkbox" disabled={!editable() || contentFrozen()} checked={sheet().blocking} onChange={(e) => set({ blocking: e.currentTarget.checked })} /> Bloquante
          </label>
          <label class="checkbox-row">
            <input type="checkbox" disabled={!editable() || contentFrozen()} checked={sheet().reprise} onChange={(e) => set({ reprise: e.currentTarget.checked })} /> Reprise déjà réalisée par nos équipes
          </label>
        </div>
        <Show when={item() && sheet().status !== 'a_envoyer'}>
          <fieldset class="fieldset">
            <legend>Retour de la MOE</legend>
            <div class="field-row">
              <div class="field">
                <label class="field-label" for="fa-ack-name">Accusé de réception : nom</label>
                <input id="fa-ack-name" class="input" readOnly={!editable()} value={sheet().acknowledged?.name ?? ''} onInput={(e) => set({ acknowledged: { name: e.currentTarget.value, function: sheet().acknowledged?.function ?? '', date: sheet().acknowledged?.date ?? '' } })} />
              </div>
              <div class="field">
                <label class="field-label" for="fa-ack-date">Date de l’accusé</label>
                <input id="fa-ack-date" type="date" class="input" readOnly={!editable()} value={sheet().acknowledged?.date ?? ''} onInput={(e) => set({ acknowledged: { name: sheet().acknowledged?.name ?? '', function: sheet().acknowledged?.function ?? '', date: e.currentTarget.value } })} />
              </div>
            </div>
            <div class="field">
              <label class="field-label" for="fa-decision">Décision MOE</label>
              <textarea id="fa-decision" class="input" rows={2} readOnly={!editable()} value={sheet().decision?.decision ?? ''} onInput={(e) => set({ decision: { ...(sheet().decision ?? {}), decision: e.currentTarget.value } })} />
            </div>
          </fieldset>
        </Show>
        <Show when={sheet().closure}>{(c) => <p class="card-text">Clôture : {c().observation} — {c().signature.name} · {french_date(c().signature.date)}</p>}</Show>
        <Show when={sheet().status === 'annulee'}><p class="card-text">Annulée : {sheet().cancelReason}</p></Show>
        <Show when={closing()}>
          {(c) => (
            <fieldset class="fieldset">
              <legend>Clôturer la FA</legend>
              <div class="field">
                <label class="field-label" for="fa-close-obs">Observation de clôture</label>
                <input id="fa-close-obs" class="input" value={c().observation} onInput={(e) => setClosing({ ...c(), observation: e.currentTarget.value })} />
              </div>
              <div class="field">
                <label class="field-label" for="fa-close-date">Date de clôture</label>
                <input id="fa-close-date" type="date" class="input" value={c().date} onInput={(e) => setClosing({ ...c(), date: e.currentTarget.value })} />
              </div>
              <button type="button" class="button primary" disabled={busy()} onClick={() => void doClose()}>Confirmer la clôture</button>
            </fieldset>
          )}
        </Show>
        <Show when={cancelling() !== null}>
          <fieldset class="fieldset">
            <legend>Annuler la FA</legend>
            <div class="field">
              <label class="field-label" for="fa-cancel-reason">Motif d’annulation</label>
              <input id="fa-cancel-reason" class="input" placeholder={CANCEL_MESSAGE} value={cancelling() ?? ''} onInput={(e) => setCancelling(e.currentTarget.value)} />
            </div>
            <button type="button" class="button danger" disabled={busy()} onClick={() => void doCancel()}>Confirmer l’annulation</button>
          </fieldset>
        </Show>
        <FieldError message={error()} />
        <TypedInputFailure input={typed} />
        <TypedInputFailure input={keptClosing} />
        <TypedInputFailure input={keptCancelling} />
        <FieldError message={keptClosing.readFailure() ?? keptCancelling.readFailure()} />
        <Show when={note()}><p class="field-hint" role="status">{note()}</p></Show>
        <DialogActions
          actions={
            <>
              <Show when={editable()}>
                <Action disabled={busy()} onClick={() => void save_by_hand()}>Enregistrer</Action>
                <Action tone="secondary" disabled={busy()} onClick={() => void send()}>Envoyer à la MOE</Action>
                <Show when={item()}>
                  <Action tone="secondary" disabled={busy()} onClick={() => setClosing({ observation: sheet().closure?.observation ?? '', date: today_text() })}>Clôturer</Action>
                  <Action tone="secondary" disabled={busy()} onClick={() => setCancelling('')}>Annuler la FA</Action>
                </Show>
              </Show>
              <Action tone="secondary" disabled={busy()} onClick={() => void pdf()}>PDF</Action>
              <PrintButton make={printBytes} fileName={() => sheet_file_name(sheet(), props.ctx.project.number)} disabled={busy()} />
            </>
          }
        />
      </div>
    </Modal>
  );
}

export function failure_text(failure: unknown): string {
  return message_of(failure ?? ui_failure(''));
}
