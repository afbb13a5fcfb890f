// The project's anomaly-sheet register ("Fiches d’anomalie"): two registers by origin, filters and
// counters, the MOE settings, batch mailing with its cover, and the "Suivi FA" workbook import and export.
import { For, Show, createMemo, createSignal, onCleanup, onMount } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { ArrowLeft } from '../ui/icons';
import { message_of } from '../bridge';
import { user } from '../session/session';
import { BUS, emit, on } from '../events';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { is_open as project_open, studio, type Project } from '../api/studio';
import { split_records } from '../api/projects';
import type { UnreadableRow } from '../api/types/unreadable';
import { cahiers, type BookView } from '../api/cahier_vt';
import { fa_api, type FaItem, type FaListing, type FaSheet } from '../api/fiches_anomalie';
import { read_centres, sort_postes } from '../ui/record_rules';
import {
  FILTERS, NO_RECIPIENTS_MESSAGE, STATUS_LABELS, after_sending, as_book_holds, batch_body, batch_register, batch_subject, counters, cover_file_name,
  REPRISES_NOTE, fa_label, import_message, reprise_line, matches_filter, matches_query, origin_of, register_of, save_in_turn, selectable, sender_signature,
  sheet_file_name, stopped_batch_message, to_chase, type Register,
} from './rules';
import { cover_pdf } from './pdf';
import { FA_DRAFT_FORM, FaEditor, reserve_open, sheet_bytes, today_text, type FaContext } from './editor';
import { Notice, ReadFailed } from '../ui/alerts';
import { UnreadableRows, counted } from '../ui/unreadable';
import { TypedInputFailure, WaitingInputs, kept_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';
import { DialogActions } from '../ui/dialog_actions';
import './fa.css';
import { Tabs } from '../ui/tabs';

export function signer_of(): { name: string; function: string } {
  const u = user();
  return { name: `${u?.firstName ?? ''} ${(u?.lastName ?? '').toUpperCase()}`.trim(), function: 'Responsable VT' };
}

/** What the sheet screens need of the project: postes with their centres, books, logo. */
export function useFaContext(project: Project) {
  const [postes, setPostes] = createSignal<{ name: string; centres: string[] }[]>([]);
  const [books, setBooks] = createSignal<BookView[]>([]);
  // A read that failed is told in the editor where its result stands: the postes offered, the books' reserves.
  const [postesFailure, setPostesFailure] = createSignal<string | null>(null);
  // A poste whose stored fields do not read is not offered (its name is not known) but named under the choice.
  const [postesUnreadable, setPostesUnreadable] = createSignal<UnreadableRow[]>([]);
  const [booksFailure, setBooksFailure] = createSignal<string | null>(null);
  const load = async () => {
    try {
      const records = await studio.list_project_records(project.id);
      const read = split_records(records.filter((r) => r.kind === 'installation'));
      setPostes(sort_postes(read.records).map((r) => ({
        name: (r.fields.name ?? '').trim(), centres: read_centres(r.fields.centres).map((c) => c.n),
      })));
      setPostesUnreadable(read.unreadable);
      setPostesFailure(null);
    } catch (failure) {
      setPostesFailure(message_of(failure));
    }
    try {
      setBooks((await cahiers.list(project.id)).items);
      setBooksFailure(null);
    } catch (failure) {
      setBooksFailure(message_of(failure));
    }
  };
  const context = (canManage: boolean, me: string): FaContext => ({
    project: { id: project.id, name: project.name, number: project.number },
    postes: postes(),
    postesFailure: postesFailure(),
    postesUnreadable: postesUnreadable(),
    booksFailure: booksFailure(),
    canManage: canManage && project_open(project.status) && user()?.role !== 'reader',
    signer: signer_of(),
    me,
    reserveOpen: (cahierId, reserveId) => {
      const b = books().find((x) => x.id === cahierId);
      const r = b?.cahier.reserves.find((x) => x.id === reserveId);
      return r ? !r.lift : null;
    },
    signatureOf: (sheet) => sender_signature(sheet.sent, books().map((b) => ({ id: b.id, cahier: b.cahier })), sheet.reserve?.cahierId ?? null),
    photosOf: async (sheet) => {
      const out: { url: string; caption: string }[] = [];
      let n = 0;
      for (const id of sheet.photos ?? []) {
        try {
          const url = await cahiers.photo(id);
          if (url) out.push({ url, caption: `Photo ${++n} — réserve R${sheet.reserve?.reserveNumber ?? ''}` });
        } catch {
          // a photo not on this workstation is left out
        }
      }
      return out;
    },
  });
  return { load, context, postes, postesUnreadable, books };
}

export default function FaPanel(props: { project: Project; onBack: () => void }) {
  const [listing, setListing] = createSignal<FaListing | null>(null);
  const [register, setRegister] = createSignal<Register>('vt');
  const [filter, setFilter] = createSignal('all');
  const [poste, setPoste] = createSignal('');
  const [blockingOnly, setBlockingOnly] = createSignal(false);
  const [query, setQuery] = createSignal('');
  const [selected, setSelected] = createSignal<Set<string>>(new Set());
  const [editing, setEditing] = createSignal<{ item: FaItem | null; sheet: FaSheet; draft?: DraftEntry<FaSheet> } | null>(null);
  const [settings, setSettings] = createSignal<{ recipients: string; orderNumber: string } | null>(null);
  // The settings typed in their dialog and not saved: kept on this device from the first key, the dialog open again
  // with them after a reload.
  const keptSettings = kept_input<{ recipients: string; orderNumber: string } | null>({
    form: 'fa-settings',
    projectId: props.project.id,
    key: 'settings',
    label: () => 'Envoi des FA du chantier',
    value: settings,
    empty: null,
    set: setSettings,
  });
  const [busy, setBusy] = createSignal(false);
  const [note, setNote] = createSignal<string | null>(null);
  const ctx = useFaContext(props.project);

  // A register that could not be read is told in its place, not shown as one with no sheet.
  const [readFailure, setReadFailure] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      setListing(await fa_api.fa_list(props.project.id));
      setReadFailure(null);
    } catch (failure) {
      setReadFailure(message_of(failure));
    }
  };
  // Sheets typed and not saved (a reload, a closed tab), offered back above the register.
  const waiting = waiting_inputs<FaSheet>([FA_DRAFT_FORM], props.project.id, () => editing() === null);
  const resumeInput = async (e: DraftEntry<FaSheet>) => {
    // A saved sheet's input is taken back onto that sheet: the register is read first when it is not yet.
    if (!listing()) await reload();
    await ctx.load();
    setEditing({ item: all().find((i) => i.id === e.key) ?? null, sheet: e.value, draft: e });
  };
  onMount(() => {
    void reload();
    void ctx.load();
  });
  // The books change with a synchronisation too: a reserve reopened elsewhere is read before a sheet is shown or sent.
  const off = [on(BUS.businessSynced, () => { void reload(); void ctx.load(); }), on(BUS.faChanged, () => void reload())];
  const open_sheet = async (i: FaItem) => {
    await ctx.load();
    setEditing({ item: i, sheet: i.fa });
  };
  onCleanup(() => off.forEach((f) => f()));

  const canManage = () => !!listing()?.canManage && project_open(props.project.status) && user()?.role !== 'reader';
  const context = () => ctx.context(!!listing()?.canManage, (listing() as { me?: string } | null)?.me ?? user()?.id ?? '');
  const all = () => listing()?.items ?? [];
  const inRegister = createMemo(() => all().filter((i) => register_of(i.fa) === register()));
  const reprises = createMemo(() => (listing()?.reprises ?? []).filter((r) => register_of(r.fa) === register()));
  const shown = createMemo(() =>
    inRegister()
      .filter((i) => matches_filter(i.fa, filter()) && matches_query(i.fa, query()) && (!poste() || i.fa.poste === poste()) && (!blockingOnly() || i.fa.blocking))
      .sort((a, b) => a.fa.number - b.fa.number),
  );
  const count = createMemo(() => counters(inRegister().map((i) => i.fa)));
  // An unreadable sheet may be of either register: the counts made without it are floors, and no register says
  // it has none.
  const unreadable = () => listing()?.unreadable ?? [];
  const shownCount = (n: number) => (listing() ? counted(n, unreadable().length) : '—');
  const recipients = () => listing()?.settings?.recipients?.trim() ?? '';
  const toggle = (id: string) => {
    const s = new Set(selected());
    if (s.has(id)) s.delete(id);
    else s.add(id);
    setSelected(s);
  };
  const picked = () => all().filter((i) => selected().has(i.id));

  const newSheet = (): FaSheet => ({
    number: listing()?.nextNumbers?.[register()] ?? 1, status: 'a_envoyer', origin: origin_of(register()),
    orderNumber: listing()?.settings?.orderNumber ?? '', poste: ctx.postes().length === 1 && ctx.postesUnreadable().length === 0 ? ctx.postes()[0].name : '', centre: '',
    installation: '', installationName: '', referenceDocs: '', indice: '', subject: '', description: '', proposals: '', blocking: false,
    reprise: false, createdBy: context().me, createdAt: new Date().toISOString().replace(/\.\d{3}Z$/, 'Z'), cancelReason: '',
  });

  const sendBatch = async () => {
    if (!recipients()) {
      setNote(NO_RECIPIENTS_MESSAGE);
      setSettings({ recipients: '', orderNumber: listing()?.settings?.orderNumber ?? '' });
      return;
    }
    await ctx.load();
    const c = context();
    // Each sheet as its book holds it now: a raised repair whose reserve was reopened is sent as a sheet to decide.
    const items = picked().sort((a, b) => a.fa.number - b.fa.number).map((i) => ({ ...i, fa: as_book_holds(i.fa, reserve_open(c, i.fa)).sheet }));
    const reg = batch_register(items.map((i) => i.fa));
    if ('error' in reg) {
      setNote(reg.error);
      return;
    }
    const chase = items.every((i) => i.fa.status === 'envoyee');
    const date = today_text();
    const sheets = items.map((i) => (chase ? i.fa : { ...i.fa, sent: i.fa.sent ?? { ...c.signer, date, account: c.me } }));
    setBusy(true);
    let drafts: unknown;
    try {
      const files = [{ name: cover_file_name(reg.register, props.project.number, date, chase), bytes: Array.from(await cover_pdf(sheets, c.project, date, chase)) }];
      for (const s of sheets) files.push({ name: sheet_file_name(s, props.project.number), bytes: Array.from(await sheet_bytes(c, s)) });
      drafts = await fa_api.fa_mail_batch(props.project.id, files, batch_subject(sheets, props.project.number, chase), batch_body(sheets, props.project, c.signer, chase));
    } catch (failure) {
      setBusy(false);
      toast_failure(failure);
      return;
    }
    setBusy(false);
    const n = Array.isArray(drafts) ? drafts.length : 1;
    setNote(`${n} brouillon${n > 1 ? 's' : ''} ouvert${n > 1 ? 's' : ''}`);
    if (!(await confirm('Le mail est parti ?', 'Relis et envoie le brouillon depuis ta messagerie, puis confirme ici.', 'Le mail est parti'))) return;
    if (chase) {
      setNote(`Relance de ${items.length} FA préparée.`);
      setSelected(new Set<string>());
      return;
    }
    setBusy(true);
    const result = await save_in_turn(items, async (i) => {
      await fa_api.fa_save(props.project.id, i.id, i.revision, after_sending(i.fa, c.signer, date, c.me));
    });
    setBusy(false);
    if (result.saved.length) emit(BUS.faChanged, { ids: result.saved.map((i) => i.id) });
    setSelected(new Set<string>());
    if (result.failure) {
      setNote(stopped_batch_message(result.saved.map((i) => i.fa), result.failed!.fa, message_of(result.failure)));
    } else {
      const repairs = items.some((i) => i.fa.reprise);
      setNote(`${items.length} FA passées « Envoyée » le ${date.split('-').reverse().join('/')}${repairs ? ' (reprises : « Clôturée »)' : ''}`);
    }
    await reload();
  };

  const importExcel = async () => {
    const path = await choose_file(FILE_DIALOGS.anomalyRegister);
    if (!path) return;
    try {
      setNote(import_message(await fa_api.fa_import_excel(props.project.id, path)));
      emit(BUS.faChanged, {});
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const exportExcel = async () => {
    try {
      const path = await fa_api.fa_export_excel(props.project.id, register());
      if (path) setNote(`Suivi exporté : ${path}`);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const saveSettings = async () => {
    const s = settings()!;
    try {
      await fa_api.fa_settings_save(props.project.id, s.recipients, s.orderNumber);
      setSettings(null);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const postes = () => [...new Set(inRegister().map((i) => i.fa.poste).filter(Boolean))].sort();

  return (
    <section class="page" aria-labelledby="fa-title">
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack}><ArrowLeft size={16} aria-hidden="true" /> {props.project.name}</button>
      </div>
      <PageHeader id="fa-title" title="Fiches d’anomalie" subtitle={recipients() ? `MOE : ${recipients()}` : 'destinataires MOE à renseigner'} />
      <Tabs
        look="buttons"
        label="Registres"
        tabs={[{ id: 'vt' as Register, label: 'FA VT' }, { id: 'controles' as Register, label: 'FA contrôles' }]}
        selected={register()}
        onSelect={(key) => {
          setRegister(key);
          setSelected(new Set<string>());
        }}
      />
      <p class="counters" data-testid="fa-counters">
        <span><strong>{shownCount(count().open)}</strong> en cours</span>
        <span title="Sans accusé de réception depuis plus de 15 jours"><strong>{shownCount(count().chase)}</strong> à relancer</span>
        <span><strong>{shownCount(count().blocking)}</strong> bloquante{count().blocking > 1 ? 's' : ''}</span>
      </p>
      <Show when={canManage()}>
        <div class="toolbar" role="group" aria-label="Actions du registre">
          <button type="button" class="button primary" disabled={busy()} onClick={() => setEditing({ item: null, sheet: newSheet() })}>Nouvelle FA</button>
          <button type="button" class="button primary" disabled={busy() || picked().length === 0} onClick={() => void sendBatch()}>
            Envoyer à la MOE ({picked().length})
          </button>
          <button type="button" class="button secondary" onClick={() => setSettings({ recipients: recipients(), orderNumber: listing()?.settings?.orderNumber ?? '' })}>Envoi des FA du chantier</button>
          <button type="button" class="button secondary" onClick={() => void importExcel()}>Reprendre un suivi Excel</button>
          <button type="button" class="button secondary" onClick={() => void exportExcel()}>Exporter le suivi</button>
        </div>
      </Show>
      <Notice message={note()} testid="fa-note" />
      <ReadFailed what="Registre des FA non lu" message={readFailure()} onRetry={() => void reload()} testid="fa-read-failed" />
      <WaitingInputs waiting={waiting} onResume={(e) => void resumeInput(e)} hidden={!canManage()} />
      <div class="toolbar">
        <label class="visually-hidden" for="fa-filter">Filtrer par statut</label>
        <select id="fa-filter" class="input select" value={filter()} onChange={(e) => setFilter(e.currentTarget.value)}>
          <For each={FILTERS}>{([v, l]) => <option value={v}>{l} ({shownCount(inRegister().filter((i) => matches_filter(i.fa, v)).length)})</option>}</For>
        </select>
        <label class="visually-hidden" for="fa-poste-filter">Filtrer par poste</label>
        <select id="fa-poste-filter" class="input select" value={poste()} onChange={(e) => setPoste(e.currentTarget.value)}>
          <option value="">Tous les postes</option>
          <For each={postes()}>{(p) => <option value={p}>{p}</option>}</For>
        </select>
        <label class="checkbox-row"><input type="checkbox" checked={blockingOnly()} onChange={(e) => setBlockingOnly(e.currentTarget.checked)} /> Bloquantes seulement</label>
        <label class="visually-hidden" for="fa-search">Rechercher une FA</label>
        <input id="fa-search" class="input" type="search" placeholder="Numéro, objet, installation…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
      </div>
      <UnreadableRows rows={unreadable()} one="FA illisible" many="FA illisibles" testid="fa-unreadable" />
      <Show when={listing()} fallback={<Show when={!readFailure()}><p class="card-text" role="status">Chargement des FA…</p></Show>}>
        <Show when={inRegister().length > 0 || unreadable().length > 0} fallback={
          <p class="empty-state">
            {register() === 'vt'
              ? 'Aucune FA VT sur ce chantier. Créez-en une depuis une réserve d’un cahier VT (bouton « Créer une FA »), ou reprenez votre tableau « Suivi FA » existant : la numérotation continuera.'
              : 'Aucune FA contrôles sur ce chantier. Créez-en une depuis une réserve d’un cahier de contrôles (bouton « Créer une FA ») : elles sont numérotées à part, à partir de 1.'}
          </p>
        }>
          <ul class="stack" aria-label="Fiches d’anomalie">
            <For each={shown()}>
              {(i) => (
                <li class="card fa-row">
                  <Show when={canManage() && selectable(i.fa)}>
                    <input type="checkbox" aria-label={`Sélectionner ${fa_label(i.fa)}`} checked={selected().has(i.id)} onChange={() => toggle(i.id)} />
                  </Show>
                  <button type="button" class="link-button" onClick={() => void open_sheet(i)}>{fa_label(i.fa)}</button>
                  <span class="badge">{STATUS_LABELS[i.fa.status] ?? i.fa.status}</span>
                  <Show when={i.fa.blocking}><span class="badge badge-danger">Bloquante</span></Show>
                  <Show when={to_chase(i.fa)}><span class="badge badge-warning">À relancer</span></Show>
                  <span>{i.fa.poste}</span>
                  <span class="card-text">{i.fa.subject}</span>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
      <Show when={reprises().length > 0}>
        <section class="card" aria-label="Reprises en attente" data-testid="fa-reprises">
          <h2 class="card-title">Reprises en attente ({reprises().length})</h2>
          <p class="card-text">{REPRISES_NOTE}</p>
          <ul class="stack">
            <For each={reprises()}>{(r) => <li>{reprise_line(r.fa)}</li>}</For>
          </ul>
        </section>
      </Show>
      <Show when={editing()}>
        {(e) => <FaEditor ctx={context()} item={e().item} sheet={e().sheet} draft={e().draft} onSaved={() => void reload()} onClose={() => setEditing(null)} />}
      </Show>
      <Show when={settings()}>
        {(s) => (
          <Modal title="Envoi des FA du chantier" onClose={() => setSettings(null)}>
            <div class="form-stack">
              <div class="field">
                <label class="field-label" for="fa-recipients">Destinataires MOE</label>
                <input id="fa-recipients" class="input" value={s().recipients} onInput={(e) => setSettings({ ...s(), recipients: e.currentTarget.value })} />
              </div>
              <div class="field">
                <label class="field-label" for="fa-order">N° de commande</label>
                <input id="fa-order" class="input" maxLength={100} value={s().orderNumber} onInput={(e) => setSettings({ ...s(), orderNumber: e.currentTarget.value })} />
              </div>
              <TypedInputFailure input={keptSettings} />
              <DialogActions onConfirm={() => void saveSettings()}>Enregistrer</DialogActions>
            </div>
          </Modal>
        )}
      </Show>
    </section>
  );
}
