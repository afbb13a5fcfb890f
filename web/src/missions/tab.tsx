// The "Missions" tab of a VT book: the manager entrusts fiches to an agent, plans the slot, validates or
// sends back what was transmitted; the agent fills the fiches entrusted to him and transmits them.
import { For, Show, createMemo, createSignal, onCleanup, onMount, untrack, type ComponentProps } from 'solid-js';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { message_of } from '../bridge';
import { user } from '../session/session';
import { BUS, emit, on } from '../events';
import { missions_api, type Mission, type MissionItem, type MissionListing, type Target } from '../api/missions';
import { planning_api, event_of } from '../api/planning';
import { team_api, active_members } from '../api/project_team';
import { RESULT_LABELS, operations_of, today, type Fiche } from '../cahier_vt/model';
import type { BookSlots } from '../cahier_vt/slots';
import {
  AGENT_TEXT, MANAGER_TEXT, MISSION_STATE_LABELS, OTHER_DEVICE_TEXT, UNBOUND_MESSAGE, display_state, entry_for, merge_entry,
  merge_message, slot_check, slot_event_id, target_open, withdraw_target, withdrawal_reason_problem, add_targets, send_back_problem, with_state,
} from './rules';
import { FieldError, Notice, ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import { InputOffer, TypedInputFailure, WaitingInputs, keep_typed_input, kept_input, offered_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

const now_text = () => new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');

/** The reasons typed to send a mission's fiche back or to withdraw it, kept on this device under that fiche of that
 *  mission until the mission is saved with them. */
export const SEND_BACK_FORM = 'mission-send-back';
export const WITHDRAW_FORM = 'mission-withdraw';
export const mission_target_key = (missionId: string, t: Target) => `${missionId}:${t.cahierId}:${t.fiche}:${t.installation ?? ''}`;

/** A reason as typed (and, for a withdrawal, whether the agent's entry goes into the book). */
interface TypedReason {
  reason: string;
  keep?: boolean;
}

/** What the book hands its missions tab (its slot). */
export type MissionsTabProps = ComponentProps<BookSlots['MissionsTab']>;

/** Missions are available on a workstation bound to the platform (the core says so with the list); a list that
 * cannot be read shows the tab, which tells why. */
export async function missions_available(projectId: string): Promise<boolean> {
  try {
    return !!(await missions_api.mission_list(projectId)).bound;
  } catch {
    return true;
  }
}

export function MissionsTab(props: MissionsTabProps) {
  const s = create_missions_tab(props);
  const { listing, manager, error, note, mine, listFailure, reload } = s;
  return (
    <section class="stack" aria-labelledby="vt-missions-title">
      <h2 id="vt-missions-title" class="section-title">Missions</h2>
      <ReadFailed what="Missions non lues" message={listFailure()} onRetry={() => void reload()} testid="missions-read-failed" />
      <Show when={listing()} fallback={<Show when={!listFailure()}><p class="card-text" role="status">Chargement des missions…</p></Show>}>
        <Show when={listing()!.bound} fallback={<p class="notice">{UNBOUND_MESSAGE}</p>}>
          <p class="eyebrow">TRAVAIL TERRAIN</p>
          <p class="card-text">{manager() ? MANAGER_TEXT : AGENT_TEXT}</p>
          <MissionCreate s={s} />
          <FieldError message={error()} />
          <Notice message={note()} testid="mission-note" />
          <UnreadableRows rows={listing()!.unreadable} one="mission illisible" many="missions illisibles" testid="missions-unreadable" />
          <Show when={mine().length === 0 && (listing()!.unreadable ?? []).length === 0}><p class="empty-state">Aucune mission sur ce cahier.</p></Show>
          <MissionCards s={s} />
        </Show>
      </Show>
    </section>
  );
}

export function create_missions_tab(props: MissionsTabProps) {
  const [listing, setListing] = createSignal<MissionListing | null>(null);
  const [agents, setAgents] = createSignal<{ id: string; name: string }[]>([]);
  const [teamNote, setTeamNote] = createSignal<string | null>(null);
  const [ticked, setTicked] = createSignal<Set<string>>(new Set());
  const [agent, setAgent] = createSignal('');
  const [instructions, setInstructions] = createSignal('');
  // The instructions of the mission being prepared, kept on this device from the first key and put back after a reload.
  const keptInstructions = kept_input({
    form: 'mission-instructions',
    projectId: props.project.id,
    key: `${props.bookId}:instructions`,
    label: () => `Consignes de mission · ${instructions().trim()}`,
    value: instructions,
    empty: '',
    set: setInstructions,
  });
  const [error, setError] = createSignal<string | null>(null);
  const [note, setNote] = createSignal<string | null>(null);
  const [slotFor, setSlotFor] = createSignal<{ item: MissionItem; day: string; from: string; to: string; eventId: string | null; revision: number } | null>(null);
  const [entry, setEntry] = createSignal<{ item: MissionItem; target: Target; fiche: Fiche } | null>(null);
  // `resumed`: opened on its reason taken back from the card; opened anew, a reason waiting for that fiche is offered.
  const [withdrawFor, setWithdrawFor] = createSignal<{ item: MissionItem; target: Target; reason: string; keep: boolean; resumed?: boolean } | null>(null);
  const [sendBack, setSendBack] = createSignal<{ item: MissionItem; target: Target; reason: string; resumed?: boolean } | null>(null);
  const [busy, setBusy] = createSignal(false);
  // Reasons typed and not saved (a reload, a closed tab), offered back on their mission's card.
  const waiting = waiting_inputs<TypedReason>([SEND_BACK_FORM, WITHDRAW_FORM], props.project.id, () => sendBack() === null && withdrawFor() === null);
  const targetOf = (m: MissionItem, e: DraftEntry<TypedReason>) => m.mission.targets.find((t) => mission_target_key(m.id, t) === e.key);
  const resumeReason = (m: MissionItem, e: DraftEntry<TypedReason> & { form: string }) => {
    const target = targetOf(m, e);
    if (!target) return;
    setError(null);
    if (e.form === SEND_BACK_FORM) setSendBack({ item: m, target, reason: e.value.reason, resumed: true });
    else setWithdrawFor({ item: m, target, reason: e.value.reason, keep: e.value.keep ?? true, resumed: true });
  };
  // The card's own waiting reasons, but the one whose form is open.
  const waitingOf = (m: MissionItem) => (e: DraftEntry<TypedReason> & { form: string }) => {
    if (!targetOf(m, e)) return false;
    const open = e.form === SEND_BACK_FORM ? sendBack() : withdrawFor();
    return !open || mission_target_key(open.item.id, open.target) !== e.key;
  };

  // The list that could not be read is told in its place; an earlier one stays shown beside the toast.
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      setListing(await missions_api.mission_list(props.project.id));
      setListFailure(null);
    } catch (failure) {
      if (listing()) toast_failure(failure);
      else setListFailure(message_of(failure));
    }
  };
  onMount(async () => {
    await reload();
    try {
      setAgents(active_members(await team_api.project_team(props.project.id)).map((m) => ({ id: m.id, name: m.name })));
    } catch (failure) {
      setTeamNote(`Équipe du chantier : ${message_of(failure)}`);
      setAgents(props.people);
    }
  });
  const off = [on(BUS.businessSynced, () => void reload()), on(BUS.businessChanged, () => void reload())];
  onCleanup(() => off.forEach((f) => f()));

  const me = () => listing()?.me ?? '';
  const manager = () => !!listing()?.manager;
  const mine = createMemo(() =>
    (listing()?.missions ?? []).filter((m) => m.mission.targets.some((t) => t.cahierId === props.bookId)),
  );
  const fiche = (id: string) => props.book.fiches.find((f) => f.id === id);
  const ficheName = (id: string) => {
    const f = fiche(id);
    return f ? `Fiche ${f.template} · ${f.templateTitle}${f.identification ? ` · ${f.identification}` : ''}` : id;
  };
  const entrusted = (ficheId: string) => mine().some((m) => m.mission.state !== 'annulee' && m.mission.targets.some((t) => t.fiche === ficheId && target_open(t)));
  const saisies = () => listing()?.saisies ?? [];
  const stateOf = (m: MissionItem) =>
    display_state(m.mission, saisies().some((s) => s.saisie.missionId === m.id), !!m.unsent);
  const fullName = () => `${user()?.firstName ?? ''} ${user()?.lastName ?? ''}`.trim();

  const create = async () => {
    if (ticked().size === 0) return setError('Cochez au moins une fiche.');
    const who = agents().find((a) => a.id === agent());
    if (!who) return setError('Choisissez un agent.');
    setError(null);
    // The book's pending edits go first: once entrusted, a fiche no longer takes the manager's changes.
    if (!(await props.saveFirst())) return;
    const at = now_text();
    const mission: Mission = {
      number: 0, assignee: who.id, assigneeName: who.name, instructions: instructions().trim() || undefined,
      targets: [...ticked()].map((f) => ({ cahierId: props.bookId, fiche: f })), state: 'attribuee', createdBy: me(),
      createdByName: fullName(), createdAt: at, updatedAt: at,
    };
    setBusy(true);
    try {
      await missions_api.mission_save(props.project.id, null, mission);
      setTicked(new Set<string>());
      setInstructions('');
      await reload();
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  const openSlot = async (item: MissionItem) => {
    const id = slot_event_id(item.id);
    let existing: { id: string; revision: number; start: string; end: string } | null = null;
    try {
      const l = await planning_api.planning_list(props.project.id);
      const e = l.items.find((i) => i.id === id);
      if (e) existing = { id: e.id, revision: e.revision, start: e.event.start, end: e.event.end };
    } catch {
      // a new slot then
    }
    setSlotFor({
      item, eventId: existing?.id ?? null, revision: existing?.revision ?? 0,
      day: existing?.start.slice(0, 10) ?? '', from: existing?.start.slice(11, 16) || '08:00', to: existing?.end.slice(11, 16) || '12:00',
    });
  };

  const saveSlot = async () => {
    const s = slotFor()!;
    const problem = slot_check(s.day, s.from, s.to);
    if (problem) return setError(problem);
    setError(null);
    const at = now_text();
    const event = event_of({
      kind: 'intervention', title: `Mission n° ${s.item.mission.number}`, start: `${s.day}T${s.from}`, end: `${s.day}T${s.to}`, allDay: false,
      assignees: [{ account: s.item.mission.assignee, name: s.item.mission.assigneeName }], cahierId: props.bookId,
      notes: s.item.mission.instructions ?? '', createdBy: me(), createdAt: at, updatedBy: me(), updatedAt: at,
    });
    try {
      await planning_api.planning_save(props.project.id, s.eventId, s.revision, event, s.eventId ? undefined : s.item.id);
      setSlotFor(null);
      setNote(`Créneau de la mission n° ${s.item.mission.number} enregistré au planning.`);
    } catch (failure) {
      setError(message_of(failure));
    }
  };

  const cancelMission = async (item: MissionItem) => {
    if (!(await confirm(`Annuler la mission n° ${item.mission.number}`, 'Les fiches ne sont plus confiées à l’agent.', 'Annuler la mission', true))) return;
    try {
      await missions_api.mission_save(props.project.id, item.id, with_state(item.mission, 'annulee', now_text()));
    } catch (failure) {
      toast_failure(failure);
      return;
    }
    // The mission is cancelled; its planning slot follows, and a failure there is told, not passed over.
    try {
      const l = await planning_api.planning_list(props.project.id);
      const e = l.items.find((i) => i.id === slot_event_id(item.id));
      if (e && !e.event.cancelled) await planning_api.planning_save(props.project.id, e.id, e.revision, { ...e.event, cancelled: true, cancelReason: 'Mission annulée' });
    } catch (failure) {
      toast_failure(failure);
    }
    await reload();
  };

  const purge = async (item: MissionItem) => {
    if (!(await confirm(`Supprimer définitivement la mission n° ${item.mission.number}`, undefined, 'Supprimer', true))) return;
    try {
      await missions_api.mission_purge(item.id);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const review = async (item: MissionItem, target: Target, decision: 'validee' | 'a_reprendre', reason = '', saved?: () => void) => {
    if (decision === 'a_reprendre') {
      const problem = send_back_problem(reason);
      if (problem) return setError(problem);
    }
    if (!(await props.saveFirst())) return;
    const why = reason.trim();
    const targets = item.mission.targets.map((t) =>
      t === target ? { ...t, review: { by: me(), byName: fullName(), at: now_text(), decision, ...(why ? { reason: why } : {}) } } : t,
    );
    const state = decision === 'a_reprendre' ? 'attribuee' : item.mission.state;
    setBusy(true);
    try {
      await missions_api.mission_save(props.project.id, item.id, with_state({ ...item.mission, targets }, state, now_text()));
      saved?.();
      setError(null);
      setSendBack(null);
      if (decision === 'a_reprendre') setNote(`Fiche renvoyée à ${item.mission.assigneeName}.`);
      if (decision === 'validee') {
        const e = entry_for(saisies(), item.id, target);
        if (e) {
          const merged = merge_entry(props.book, { fiche: e.saisie.fiche, reserves: e.saisie.reserves });
          props.onMerged(merged.book);
          setNote(merge_message(merged.skipped) ?? `Fiche validée : le travail de ${item.mission.assigneeName} est entré dans le cahier.`);
        }
      }
      await reload();
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };

  // The ticked fiches entrusted to the agent of a mission still assigned, after its other fiches.
  const addTargets = async (item: MissionItem) => {
    if (ticked().size === 0) return setError('Cochez au moins une fiche.');
    if (!(await props.saveFirst())) return;
    const mission = add_targets(item.mission, props.bookId, [...ticked()], now_text());
    const count = mission.targets.length - item.mission.targets.length;
    if (count === 0) return setError(`Ces fiches figurent déjà dans la mission n° ${item.mission.number}.`);
    setBusy(true);
    try {
      await missions_api.mission_save(props.project.id, item.id, mission);
      setError(null);
      setTicked(new Set<string>());
      setNote(`${count} fiche${count > 1 ? 's' : ''} ajoutée${count > 1 ? 's' : ''} à la mission n° ${item.mission.number}.`);
      await reload();
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  // A fiche taken back from the agent: final; the agent's entry, when there is one, goes into the book only
  // when the manager keeps it.
  const withdraw = async (saved: () => void) => {
    const w = withdrawFor();
    if (!w) return;
    const problem = withdrawal_reason_problem(w.reason);
    if (problem) return setError(problem);
    if (!(await props.saveFirst())) return;
    const e = entry_for(saisies(), w.item.id, w.target);
    const mission = withdraw_target(w.item.mission, w.target, { by: me(), byName: fullName() }, now_text(), w.reason, w.keep, !!e);
    setBusy(true);
    try {
      await missions_api.mission_save(props.project.id, w.item.id, mission);
      saved();
      setError(null);
      setWithdrawFor(null);
      let text = `Fiche retirée de la mission n° ${w.item.mission.number}.`;
      if (e && w.keep) {
        const merged = merge_entry(props.book, { fiche: e.saisie.fiche, reserves: e.saisie.reserves });
        props.onMerged(merged.book);
        text = merge_message(merged.skipped) ?? `${text} Le travail de ${w.item.mission.assigneeName} est entré dans le cahier.`;
      }
      setNote(text);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };

  const openEntry = (item: MissionItem, target: Target) => {
    const stored = entry_for(saisies(), item.id, target);
    const base = stored?.saisie.fiche ?? fiche(target.fiche);
    if (!base) return;
    setEntry({ item, target, fiche: JSON.parse(JSON.stringify(base)) as Fiche });
  };

  const point = (opId: string, value: string) => {
    const e = entry()!;
    const records = { ...(e.fiche.records ?? {}) };
    if (!value) delete records[opId];
    else {
      const visa = ((user()?.firstName?.[0] ?? '') + (user()?.lastName ?? '').slice(0, 2)).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase();
      records[opId] = { value, name: (user()?.lastName ?? '').toUpperCase(), date: today(), visa, signedBy: me(), signedName: fullName(), signedAt: now_text() };
    }
    setEntry({ ...e, fiche: { ...e.fiche, records } });
  };

  const saveEntry = async (): Promise<boolean> => {
    const e = entry()!;
    try {
      await missions_api.mission_saisie_save(props.project.id, e.item.id, e.target.cahierId, e.target.installation ?? null, e.fiche, []);
      setNote('Saisie enregistrée.');
      await reload();
      return true;
    } catch (failure) {
      toast_failure(failure);
      return false;
    }
  };

  const transmit = async (item: MissionItem) => {
    if (entry() && !(await saveEntry())) return;
    try {
      await missions_api.mission_transmit(props.project.id, item.id, '');
      setEntry(null);
      setNote(`Mission n° ${item.mission.number} transmise.`);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const acknowledge = async (item: MissionItem) => {
    try {
      await missions_api.mission_acknowledge(props.project.id, item.id);
      emit(BUS.businessChanged);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  // A mission the server refused and never knew is removed from this workstation; one it knows is cancelled.
  const discard = async (item: MissionItem) => {
    const text = 'Le serveur a refusé cette mission : elle est retirée de ce poste. Les fiches redeviennent disponibles.';
    if (!(await confirm(`Abandonner la mission n° ${item.mission.number}`, text, 'Abandonner la mission', true))) return;
    try {
      await missions_api.mission_discard(props.project.id, item.id);
      emit(BUS.businessChanged);
      await reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  return {
    props, listing, listFailure, reload, manager, error, note, mine, teamNote, entrusted, ticked, setTicked, ficheName, agent, setAgent,
    agents, instructions, setInstructions, keptInstructions, busy, create, stateOf, acknowledge, discard, me, openEntry, review, transmit,
    openSlot, cancelMission, purge, slotFor, setSlotFor, saveSlot, entry, point, saveEntry, withdrawFor, setWithdrawFor,
    withdraw, saisies, addTargets, sendBack, setSendBack, waiting, waitingOf, resumeReason,
  };
}

export type MissionsTabState = ReturnType<typeof create_missions_tab>;

function MissionCreate({ s }: { s: MissionsTabState }) {
  const {
    manager, teamNote, props, entrusted, ticked, setTicked, ficheName, agent, setAgent, agents, instructions,
    setInstructions, keptInstructions, busy, create,
  } = s;
  return (
    <Show when={manager()}>
      <fieldset class="fieldset">
        <legend>Confier des fiches</legend>
        <Show when={teamNote()}><p class="field-hint">{teamNote()}</p></Show>
        <ul class="stack" aria-label="Fiches à confier">
          <For each={props.book.fiches}>
            {(f) => (
              <li>
                <label class="checkbox-row">
                  <input type="checkbox" disabled={entrusted(f.id)} checked={ticked().has(f.id)} onChange={(e) => {
                    const s = new Set(ticked());
                    if (e.currentTarget.checked) s.add(f.id);
                    else s.delete(f.id);
                    setTicked(s);
                  }} />
                  {ficheName(f.id)}{entrusted(f.id) ? ' · déjà confiée' : ''}
                </label>
              </li>
            )}
          </For>
        </ul>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="mission-agent">Agent</label>
            <select id="mission-agent" class="input select" value={agent()} onChange={(e) => setAgent(e.currentTarget.value)}>
              <option value="">Choisir un agent</option>
              <For each={agents()}>{(a) => <option value={a.id}>{a.name}</option>}</For>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="mission-instructions">Consignes</label>
            <input id="mission-instructions" class="input" value={instructions()} onInput={(e) => setInstructions(e.currentTarget.value)} />
            <FieldError message={keptInstructions.readFailure()} />
            <TypedInputFailure input={keptInstructions} />
          </div>
        </div>
        <button type="button" class="button primary" disabled={busy()} onClick={() => void create()}>Confier les fiches</button>
      </fieldset>
    </Show>
  );
}

function MissionCards({ s }: { s: MissionsTabState }) {
  const {
    mine, stateOf, acknowledge, discard, me, props, ficheName, openEntry, manager, busy, review, transmit, openSlot,
    cancelMission, purge, slotFor, setSlotFor, saveSlot, entry, point, saveEntry, withdrawFor, setWithdrawFor, withdraw,
    saisies, addTargets, ticked, sendBack, setSendBack, waiting, waitingOf, resumeReason,
  } = s;
  return (
    <For each={mine()}>
      {(m) => (
        <article class="card" aria-label={`Mission n° ${m.mission.number}`}>
          <h3 class="card-title">
            Mission n° {m.mission.number} · {m.mission.assigneeName} <span class="badge" data-testid="mission-state">{MISSION_STATE_LABELS[stateOf(m)]}</span>
          </h3>
          <Show when={m.mission.instructions}><p class="card-text">{m.mission.instructions}</p></Show>
          <WaitingInputs waiting={waiting} hidden={!manager()} only={waitingOf(m)} onResume={(e) => resumeReason(m, e)} />
          <Show when={m.syncError}>
            <p class="notice">Refusé par le serveur : {m.syncError}</p>
            <button type="button" class="button secondary" onClick={() => void acknowledge(m)}>J’ai compris</button>
            <Show when={manager()}>
              <button type="button" class="button danger" onClick={() => void discard(m)}>Abandonner la mission n° {m.mission.number}</button>
            </Show>
          </Show>
          <Show when={m.heldElsewhere && m.mission.assignee === me()}><p class="notice">{OTHER_DEVICE_TEXT}</p></Show>
          <ul class="stack">
            <For each={m.mission.targets.filter((t) => t.cahierId === props.bookId)}>
              {(t) => (
                <li class="toolbar">
                  <span>{ficheName(t.fiche)}</span>
                  <Show when={t.review}>{(r) => <span class="badge">{r().decision === 'validee' ? 'Validée' : 'À reprendre'}</span>}</Show>
                  <Show when={m.mission.assignee === me() && target_open(t) && m.mission.state === 'attribuee'}>
                    <button type="button" class="button secondary" onClick={() => openEntry(m, t)}>Remplir la fiche</button>
                  </Show>
                  <Show when={manager() && m.mission.state === 'transmise' && target_open(t)}>
                    <button type="button" class="button primary" disabled={busy()} onClick={() => void review(m, t, 'validee')}>Valider</button>
                    <button type="button" class="button secondary" disabled={busy()} onClick={() => setSendBack({ item: m, target: t, reason: '' })}>Renvoyer</button>
                  </Show>
                  <Show when={t.withdrawn}>{(w) => <span class="badge">Retirée{w().reason ? ` · ${w().reason}` : ''}</span>}</Show>
                  <Show when={manager() && m.mission.state !== 'annulee' && target_open(t)}>
                    <button type="button" class="button secondary" disabled={busy()} onClick={() => setWithdrawFor({ item: m, target: t, reason: '', keep: true })}>Retirer la fiche</button>
                  </Show>
                </li>
              )}
            </For>
          </ul>
          <div class="button-row">
            <Show when={m.mission.assignee === me() && m.mission.state === 'attribuee'}>
              <button type="button" class="button primary" onClick={() => void transmit(m)}>Terminer et transmettre</button>
            </Show>
            <Show when={manager() && m.mission.state === 'attribuee' && ticked().size > 0}>
              <button type="button" class="button secondary" disabled={busy()} onClick={() => void addTargets(m)}>
                Ajouter les fiches cochées à la mission n° {m.mission.number}
              </button>
            </Show>
            <Show when={manager() && m.mission.state !== 'annulee'}>
              <button type="button" class="button secondary" onClick={() => void openSlot(m)}>Ajouter cette mission au planning</button>
              <button type="button" class="button danger" onClick={() => void cancelMission(m)}>Annuler la mission n° {m.mission.number}</button>
            </Show>
            <Show when={manager() && m.mission.state === 'annulee'}>
              <button type="button" class="button danger" onClick={() => void purge(m)}>Supprimer définitivement la mission n° {m.mission.number}</button>
            </Show>
          </div>
          <Show when={open_key(sendBack(), m)} keyed>
            {(key) => <SendBackForm s={s} m={m} draftKey={key} />}
          </Show>
          <Show when={open_key(withdrawFor(), m)} keyed>
            {(key) => <WithdrawForm s={s} m={m} draftKey={key} />}
          </Show>
          <Show when={slotFor()?.item.id === m.id}>
            <fieldset class="fieldset">
              <legend>{slotFor()!.eventId ? 'Modifier le créneau' : 'Créneau de la mission'}</legend>
              <div class="field-row three">
                <div class="field">
                  <label class="field-label" for="slot-day">Jour</label>
                  <input id="slot-day" type="date" class="input" value={slotFor()!.day} onInput={(e) => setSlotFor({ ...slotFor()!, day: e.currentTarget.value })} />
                </div>
                <div class="field">
                  <label class="field-label" for="slot-from">Début</label>
                  <input id="slot-from" type="time" class="input" value={slotFor()!.from} onInput={(e) => setSlotFor({ ...slotFor()!, from: e.currentTarget.value })} />
                </div>
                <div class="field">
                  <label class="field-label" for="slot-to">Fin</label>
                  <input id="slot-to" type="time" class="input" value={slotFor()!.to} onInput={(e) => setSlotFor({ ...slotFor()!, to: e.currentTarget.value })} />
                </div>
              </div>
              <button type="button" class="button primary" onClick={() => void saveSlot()}>Enregistrer le créneau</button>
            </fieldset>
          </Show>
          <Show when={entry()?.item.id === m.id}>
            <fieldset class="fieldset">
              <legend>Saisie · {ficheName(entry()!.target.fiche)}</legend>
              <Show when={operations_of(entry()!.fiche).length === 0}><p class="field-hint">Aucune opération sur cette fiche.</p></Show>
              <For each={operations_of(entry()!.fiche)}>
                {(op) => (
                  <div class="field-row">
                    <label class="field-label" for={`entry-${op.id}`}>{op.label}</label>
                    <select id={`entry-${op.id}`} class="input select" value={entry()!.fiche.records?.[op.id]?.value ?? ''} onChange={(e) => point(op.id, e.currentTarget.value)}>
                      <option value="">—</option>
                      <For each={['C', 'NA', 'NC']}>{(c) => <option value={c}>{RESULT_LABELS[c]}</option>}</For>
                    </select>
                  </div>
                )}
              </For>
              <button type="button" class="button secondary" onClick={() => void saveEntry()}>Enregistrer la saisie</button>
            </fieldset>
          </Show>
        </article>
      )}
    </For>
  );
}



/** The draft key of the form open on this mission's card, if one is: a form opened on another fiche is drawn anew. */
const open_key = (open: { item: MissionItem; target: Target } | null, m: MissionItem) => (open?.item.id === m.id ? mission_target_key(m.id, open.target) : null);

/**
 * The reason typed in the form opened under `key`: the form's text lives in the tab, which outlives a card drawn anew
 * from a list read again; a form closed, or opened on another fiche, changes nothing of it.
 */
function typed_reason<T extends { item: MissionItem; target: Target; reason: string; keep?: boolean }>(open: () => T | null, key: string) {
  return createMemo<TypedReason>(
    (last) => {
      const o = open();
      return o && mission_target_key(o.item.id, o.target) === key ? { reason: o.reason, ...(o.keep === undefined ? {} : { keep: o.keep }) } : last;
    },
    { reason: '' },
  );
}

/** "Renvoyer la fiche à l’agent": its reason kept on this device from the first key, under that fiche of that mission. */
function SendBackForm(props: { s: MissionsTabState; m: MissionItem; draftKey: string }) {
  const { busy, review, sendBack, setSendBack, ficheName } = props.s;
  const m = props.m;
  const b = () => sendBack()!;
  const sendBackReason = typed_reason(sendBack, props.draftKey);
  const offered = offered_input<TypedReason>(SEND_BACK_FORM, props.s.props.project.id, untrack(() => sendBack()?.resumed) ? null : props.draftKey);
  const typed = keep_typed_input({
    form: SEND_BACK_FORM,
    projectId: props.s.props.project.id,
    key: () => props.draftKey,
    resumed: untrack(() => sendBack()?.resumed) ? { key: props.draftKey, value: untrack(sendBackReason), revision: 0, label: '', savedAt: '' } : null,
    held: offered.holding,
    label: () => `Motif du renvoi · Mission n° ${m.mission.number} · ${sendBackReason().reason.trim()}`,
    value: sendBackReason,
    dirty: () => sendBackReason().reason.trim() !== '',
  });
  return (
    <Show when={sendBack()}>
      <fieldset class="fieldset">
        <legend>Renvoyer la fiche à l’agent</legend>
        <p class="card-text">{ficheName(b().target.fiche)} repart chez {m.mission.assigneeName}, qui lit votre motif.</p>
        <div class="field">
          <InputOffer
            offered={offered}
            revision={0}
            onResume={(v, e) => {
              typed.taken(e.key);
              setSendBack({ ...b(), reason: v.reason });
            }}
          />
          <label class="field-label" for="send-back-reason">Motif du renvoi</label>
          <textarea id="send-back-reason" class="input" rows={2} maxLength={2000} readOnly={offered.holding()} value={b().reason}
            onInput={(e) => setSendBack({ ...b(), reason: e.currentTarget.value })} />
          <TypedInputFailure input={typed} />
        </div>
        <div class="button-row">
          <button type="button" class="button primary" disabled={busy() || offered.holding()}
            onClick={() => void review(m, b().target, 'a_reprendre', b().reason, typed.saved)}>Renvoyer la fiche</button>
          <button type="button" class="button secondary" onClick={() => setSendBack(null)}>Annuler le renvoi</button>
        </div>
      </fieldset>
    </Show>
  );
}

/** "Retirer la fiche de la mission": its reason and choice kept on this device from the first key, under that fiche of
 *  that mission. */
function WithdrawForm(props: { s: MissionsTabState; m: MissionItem; draftKey: string }) {
  const { busy, withdraw, withdrawFor, setWithdrawFor, ficheName, saisies } = props.s;
  const m = props.m;
  const w = () => withdrawFor()!;
  const withdrawalReason = typed_reason(withdrawFor, props.draftKey);
  const offered = offered_input<TypedReason>(WITHDRAW_FORM, props.s.props.project.id, untrack(() => withdrawFor()?.resumed) ? null : props.draftKey);
  const typed = keep_typed_input({
    form: WITHDRAW_FORM,
    projectId: props.s.props.project.id,
    key: () => props.draftKey,
    resumed: untrack(() => withdrawFor()?.resumed) ? { key: props.draftKey, value: untrack(withdrawalReason), revision: 0, label: '', savedAt: '' } : null,
    held: offered.holding,
    label: () => `Motif du retrait · Mission n° ${m.mission.number} · ${withdrawalReason().reason.trim()}`,
    value: withdrawalReason,
    dirty: () => withdrawalReason().reason.trim() !== '',
  });
  return (
    <Show when={withdrawFor()}>
      <fieldset class="fieldset">
        <legend>Retirer la fiche de la mission</legend>
        <p class="card-text">{ficheName(w().target.fiche)} ne sera plus confiée à {m.mission.assigneeName}. Le retrait est définitif.</p>
        <div class="field">
          <InputOffer
            offered={offered}
            revision={0}
            onResume={(v, e) => {
              typed.taken(e.key);
              setWithdrawFor({ ...w(), reason: v.reason, keep: v.keep ?? true });
            }}
          />
          <label class="field-label" for="withdraw-reason">Motif du retrait</label>
          <textarea id="withdraw-reason" class="input" rows={2} maxLength={2000} readOnly={offered.holding()} value={w().reason}
            onInput={(e) => setWithdrawFor({ ...w(), reason: e.currentTarget.value })} />
          <TypedInputFailure input={typed} />
        </div>
        <Show when={entry_for(saisies(), m.id, w().target)}>
          <label class="checkbox-row">
            <input type="checkbox" checked={w().keep} disabled={offered.holding()} onChange={(e) => setWithdrawFor({ ...w(), keep: e.currentTarget.checked })} />
            Reporter dans le cahier la saisie de {m.mission.assigneeName}
          </label>
        </Show>
        <div class="button-row">
          <button type="button" class="button danger" disabled={busy() || offered.holding()} onClick={() => void withdraw(typed.saved)}>Confirmer le retrait</button>
          <button type="button" class="button secondary" onClick={() => setWithdrawFor(null)}>Garder la fiche dans la mission</button>
        </div>
      </fieldset>
    </Show>
  );
}
