// "Mon travail": the shared work on a book. Members sign statements on operations, the responsible assigns
// work packages, decides between disagreeing statements and takes over what was transmitted. The acts and
// their rules are the core's: this tab reads its collaboration view, builds the acts and shows refusals
// without dropping what was typed.
import { plural } from '../ui/format';
import { For, Show, createMemo, createSignal, onCleanup, onMount } from 'solid-js';
import { message_of } from '../bridge';
import { cahiers } from '../api/cahier_vt';
import { active_members, team_api } from '../api/project_team';
import { BUS, emit, on } from '../events';
import type { Presence } from './presence';
import { Modal } from '../ui/modal';
import { Users } from '../ui/icons';
import { today, type CahierVt } from './model';
import {
  CODES, REASON_MAX, TEXTS, assign_action, assigned_to_other, can_act, candidate_lines, code_label, current_transmission,
  decide_action, entry_of, event_by_id, history_line, is_filtered, lot_line, lot_of, my_lots, open_reserves,
  pending_status, presence_line, presence_on, proposal_text, rejected_line, retainable, retained_text,
  reserve_choice_action, review_count, same_target, shown_lots, shown_targets, statement_action, take_over_action,
  target_key, transmit_action, withdraw_action, type Action, type Code, type Collaboration, type Person, type Signer,
  type TargetEntry,
} from './collaboration';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { TypedInputFailure, WaitingInputs, keep_typed_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';
import type { VtTarget } from '../api/types/cahier_vt';

export { ACT_LABELS, history_line } from './collaboration';
export const WITHDRAWN_TEXT = TEXTS.withdrawn;

// Form rows wrap on a tablet: each field keeps a usable width.
const FIELD = { flex: '1 1 200px' };

const READ_EVERY_MS = 4000;

/** The form of a measure typed before its statement is signed, kept on this device: a measured value is not cheap
 *  to take again. Each signing dialog's under a key of its own, beginning with its book's. */
const MEASURE_FORM = 'cahier_vt-measure';
const measure_key = (bookId: string) => `${bookId}:measure:${crypto.randomUUID()}`;

/** A statement's input as typed before it is signed. */
interface TypedMeasure {
  target: VtTarget;
  code: Code;
  measure: string;
  reserve: string;
}

interface Member {
  id: string;
  name: string;
}

export function SharedWork(props: {
  bookId: string;
  projectId: string;
  book: CahierVt;
  me: string;
  manager: boolean;
  /** The local accounts, offered when the platform's team is not at hand. */
  people: Member[];
  signer: () => Signer;
  /** Saves the book's pending changes; false when they could not be saved. */
  saveFirst: () => Promise<boolean>;
  /** The colleagues at work on the book, told by the book's page (open_presence). */
  presence: Presence;
}) {
  const [view, setView] = createSignal<Collaboration | null>(null);
  const [readError, setReadError] = createSignal('');
  const [actError, setActError] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const presence = () => props.presence.people();
  const presenceFailed = () => props.presence.failed();
  const [members, setMembers] = createSignal<Member[]>(props.people);
  const [reason, setReason] = createSignal('');

  const read = async () => {
    try {
      const next = await cahiers.collaboration(props.bookId);
      // An unchanged view keeps the screen as it is (no list is drawn again under the user's pointer).
      if (JSON.stringify(next) !== JSON.stringify(view())) setView(next);
      setReadError('');
    } catch (failure) {
      // The previous view stays.
      setReadError(message_of(failure));
    }
  };

  const [signing, setSigningState] = createSignal<{ entry: TargetEntry; code: Code; resumed?: DraftEntry<TypedMeasure> } | null>(null);
  // The point being signed is the user's place in the book for the platform.
  const setSigning = (next: { entry: TargetEntry; code: Code; resumed?: DraftEntry<TypedMeasure> } | null) => {
    setSigningState(next);
    props.presence.setSigning(next?.entry.target ?? null);
  };
  // Measures typed and not signed (a reload, a closed tab), offered back above the work, in one tap.
  const waitingMeasures = waiting_inputs<TypedMeasure>([MEASURE_FORM], props.projectId, () => signing() === null);
  const resumeMeasure = (e: DraftEntry<TypedMeasure>) => {
    const entry = view() && entry_of(view()!, e.value.target);
    if (!entry) {
      setActError(`Opération introuvable dans le cahier : la valeur relevée « ${e.value.measure} » reste conservée sur cet appareil.`);
      return;
    }
    setActError('');
    setSigning({ entry, code: e.value.code, resumed: e });
  };

  onMount(() => {
    void read();
    const readTimer = setInterval(() => void read(), READ_EVERY_MS);
    const stop = on(BUS.businessSynced, () => void read());
    onCleanup(() => {
      clearInterval(readTimer);
      stop();
      // Leaving the tab leaves the point being signed.
      props.presence.setSigning(null);
    });
    // The platform's team when it answers with members; the local accounts otherwise.
    void team_api
      .project_team(props.projectId)
      .then((team) => {
        const active = active_members(team);
        if (active.length > 0) setMembers(active.map((m) => ({ id: m.id, name: m.name })));
      })
      .catch(() => undefined);
  });

  const acting = () => can_act(view(), props.book.state, busy());

  /** Sends one act after the book's pending changes; true when the core took it. */
  const act = async (action: Action): Promise<boolean> => {
    if (!acting()) return false;
    setBusy(true);
    setActError('');
    try {
      if (!(await props.saveFirst())) return false;
      setView(await cahiers.act(props.bookId, action));
      emit(BUS.businessChanged);
      return true;
    } catch (failure) {
      // The view keeps its last state and the screen keeps what was typed; nothing is retried.
      setActError(message_of(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="stack" aria-labelledby="vt-work-title">
      <div>
        <p class="eyebrow">{TEXTS.eyebrow}</p>
        <h2 id="vt-work-title" class="section-title">
          <Users size={20} aria-hidden="true" />
          {TEXTS.title}
        </h2>
        <p class="field-hint">{TEXTS.intro}</p>
      </div>
      <FieldError message={readError()} />
      <FieldError message={actError()} testid="vt-act-error" />
      <Show when={view()}>
        {(v) => (
          <Show when={v().enabled} fallback={<p class="notice">{TEXTS.withdrawn}</p>}>
            <Header view={v()} me={props.me} presence={presence()} presenceFailed={presenceFailed()} />
            <Show when={!v().activated}>
              <p class="notice notice-warning">{TEXTS.unconfirmed}</p>
            </Show>
            <Rejected view={v()} />
            <WaitingInputs waiting={waitingMeasures} hidden={signing() !== null} only={(e) => e.key.startsWith(`${props.bookId}:measure:`)} onResume={resumeMeasure} />
            <Show when={props.manager}>
              <Assign view={v()} book={props.book} members={members()} disabled={!acting()} onAssign={(lot) => act(assign_action(v(), lot))} />
            </Show>
            <Lots
              view={v()}
              me={props.me}
              manager={props.manager}
              reason={reason()}
              disabled={!acting()}
              onTransmit={(a) => void act(transmit_action(v(), a))}
              onTakeOver={(a) => void act(take_over_action(v(), a, reason())).then((ok) => ok && setReason(''))}
            />
            <Review
              view={v()}
              me={props.me}
              manager={props.manager}
              reason={reason()}
              onReason={setReason}
              disabled={!acting()}
              onAct={(action) => void act(action).then((ok) => ok && setReason(''))}
            />
            <Operations
              view={v()}
              me={props.me}
              presence={presence()}
              disabled={!acting()}
              onSign={(entry, code) => {
                setActError('');
                setSigning({ entry, code });
              }}
            />
            <details>
              <summary>Historique conservé ({v().events.length} actes)</summary>
              <ul class="record-list">
                <For each={v().events}>{(e) => <li>{history_line(e)}{e.late ? ' · reçu après clôture' : ''}</li>}</For>
              </ul>
            </details>
            <Show when={signing()}>
              {(s) => (
                <SignDialog
                  view={v()}
                  book={props.book}
                  bookId={props.bookId}
                  projectId={props.projectId}
                  resumed={s().resumed}
                  entry={s().entry}
                  code={s().code}
                  signer={props.signer()}
                  colleague={presence().some((p) => p.signing && p.target && same_target(p.target, s().entry.target))}
                  error={actError()}
                  busy={busy()}
                  disabled={!acting()}
                  onClose={() => {
                    setSigning(null);
                    setActError('');
                  }}
                  onSign={async (measure, reserveId, signed) => {
                    const ok = await act(
                      statement_action(v(), s().entry, s().code, props.signer(), {
                        measure,
                        reserveId,
                        date: today(),
                        at: new Date().toISOString(),
                      }),
                    );
                    if (ok) {
                      signed();
                      setSigning(null);
                    }
                  }}
                />
              )}
            </Show>
          </Show>
        )}
      </Show>
    </section>
  );
}

function Header(props: { view: Collaboration; me: string; presence: Person[]; presenceFailed: boolean }) {
  return (
    <>
      <div class="counter-grid">
        <div class="card counter">
          <span class="counter-value">{my_lots(props.view, props.me).length}</span>
          <span class="counter-label">Mes lots</span>
          <span class="field-hint">fiches ou installations attribuées</span>
        </div>
        <div class="card counter">
          <span class="counter-value">{review_count(props.view)}</span>
          <span class="counter-label">Points à vérifier</span>
          <span class="field-hint">décisions du responsable</span>
        </div>
        <div class="card counter">
          <span class="counter-value">{props.view.pending}</span>
          <span class="counter-label">Envoi en attente</span>
          <span class="field-hint">saisies conservées sur cet appareil</span>
        </div>
      </div>
      <p role="status" data-testid="vt-work-status">{pending_status(props.view.pending)}</p>
      <div>
        <h3 class="card-title">Présence en ligne</h3>
        <Show when={!props.presenceFailed} fallback={<p class="field-hint">{TEXTS.presenceFailed}</p>}>
          <ul class="record-list">
            <For each={props.presence}>{(p) => <li>{presence_line(props.view, p)}</li>}</For>
          </ul>
        </Show>
      </div>
    </>
  );
}

function Rejected(props: { view: Collaboration }) {
  return (
    <Show when={props.view.rejectedEvents.length > 0}>
      <div>
        <h3 class="card-title">Saisies non acceptées par le serveur</h3>
        <p class="field-hint">{TEXTS.rejectedHint}</p>
        <details>
          <summary>Consulter les saisies conservées</summary>
          <ul class="record-list">
            <For each={props.view.rejectedEvents}>{(e) => <li>{rejected_line(e)}</li>}</For>
          </ul>
        </details>
      </div>
    </Show>
  );
}

interface Installation {
  id: string;
  label: string;
}

function Assign(props: {
  view: Collaboration;
  book: CahierVt;
  members: Member[];
  disabled: boolean;
  onAssign: (lot: { fiche: string; installation: string | null; assignee: string; assigneeName: string }) => Promise<boolean>;
}) {
  const fiches = () => props.book.fiches.filter((f) => f.kind === 'unit' || f.kind === 'group');
  const [fiche, setFiche] = createSignal('');
  const [installation, setInstallation] = createSignal('');
  const [member, setMember] = createSignal('');
  const installations = () =>
    ((fiches().find((f) => f.id === fiche())?.installations ?? []) as Installation[]).filter((i) => i && i.id);
  const label = (id: string) => {
    const n = props.book.fiches.findIndex((f) => f.id === id);
    const f = props.book.fiches[n];
    return `F${n + 1} · ${f.identification}`;
  };
  const assign = async () => {
    const m = props.members.find((x) => x.id === member());
    if (!m || !fiche()) return;
    // The form keeps its choices after a refusal.
    await props.onAssign({ fiche: fiche(), installation: installation() || null, assignee: m.id, assigneeName: m.name });
  };
  return (
    <fieldset class="fieldset">
      <legend>Attribuer le travail</legend>
      <p class="field-hint">1. Fiche · 2. Périmètre · 3. Membre de l’équipe</p>
      <div class="field-row" style={{ "flex-wrap": "wrap" }}>
        <div class="field" style={FIELD}>
          <label class="field-label" for="vt-assign-fiche">Fiche</label>
          <select id="vt-assign-fiche" class="input select" value={fiche()} onChange={(e) => { setFiche(e.currentTarget.value); setInstallation(''); }}>
            <option value="">—</option>
            <For each={fiches()}>{(f) => <option value={f.id}>{label(f.id)}</option>}</For>
          </select>
        </div>
        <div class="field" style={FIELD}>
          <label class="field-label" for="vt-assign-installation">Installation</label>
          <select id="vt-assign-installation" class="input select" value={installation()} onChange={(e) => setInstallation(e.currentTarget.value)}>
            <option value="">Toute la fiche</option>
            <For each={installations()}>{(i) => <option value={i.id}>{i.label}</option>}</For>
          </select>
        </div>
        <div class="field" style={FIELD}>
          <label class="field-label" for="vt-assign-member">Agent</label>
          <select id="vt-assign-member" class="input select" value={member()} onChange={(e) => setMember(e.currentTarget.value)}>
            <option value="">—</option>
            <For each={props.members}>{(m) => <option value={m.id}>{m.name}</option>}</For>
          </select>
        </div>
      </div>
      <div class="button-row">
        <button type="button" class="button primary" disabled={props.disabled || !fiche() || !member()} onClick={() => void assign()}>
          Attribuer
        </button>
      </div>
    </fieldset>
  );
}

function Lots(props: {
  view: Collaboration;
  me: string;
  manager: boolean;
  reason: string;
  disabled: boolean;
  onTransmit: (a: Collaboration['assignments'][number]) => void;
  onTakeOver: (a: Collaboration['assignments'][number]) => void;
}) {
  const lots = () => shown_lots(props.view, props.me, props.manager);
  return (
    <Show when={lots().length > 0}>
      <div>
        <h3 class="card-title">Lots attribués</h3>
        <ul class="record-list">
          <For each={lots()}>
            {(a) => (
              <li aria-label={`Lot de ${lot_of(a).assigneeName}`}>
                <div>
                  <strong>{lot_of(a).assigneeName}</strong> · {lot_line(props.view, a)}
                </div>
                <div class="button-row">
                  <Show when={lot_of(a).assignee === props.me}>
                    <button
                      type="button"
                      class="button primary"
                      disabled={props.disabled || !!current_transmission(props.view, a)}
                      onClick={() => props.onTransmit(a)}
                    >
                       Terminer et transmettre
                    </button>
                  </Show>
                  <Show when={props.manager}>
                    <button
                      type="button"
                      class="button secondary"
                      disabled={props.disabled || !props.reason.trim()}
                      onClick={() => props.onTakeOver(a)}
                    >
                      Reprendre les saisies reçues
                    </button>
                  </Show>
                </div>
              </li>
            )}
          </For>
        </ul>
      </div>
    </Show>
  );
}

function Review(props: {
  view: Collaboration;
  me: string;
  manager: boolean;
  reason: string;
  onReason: (text: string) => void;
  disabled: boolean;
  onAct: (action: Action) => void;
}) {
  const points = () => props.view.points.filter((p) => p.needsReview);
  const blank = () => !props.reason.trim();
  return (
    <section class="stack" aria-labelledby="vt-review-title">
      <h3 id="vt-review-title" class="card-title">Points à vérifier</h3>
      <div class="field">
        <label class="field-label" for="vt-review-reason">Motif de la décision ou du retrait</label>
        <textarea
          id="vt-review-reason"
          class="input"
          maxLength={REASON_MAX}
          placeholder="Expliquez votre vérification"
          value={props.reason}
          onInput={(e) => props.onReason(e.currentTarget.value)}
        />
      </div>
      <Show when={points().length > 0} fallback={<p class="field-hint">{TEXTS.noDisagreement}</p>}>
        <For each={points()}>
          {(p) => {
            const entry = () => entry_of(props.view, p.target);
            const title = () => (entry() ? `${entry()!.sheet} · ${entry()!.label}` : TEXTS.removedOperation);
            return (
              <article class="card" aria-label={`Point à vérifier ${title()}`}>
                <h4 class="card-title" style={{ margin: 0 }}>{title()}</h4>
                <Show when={p.reason}>
                  <p class="field-hint">{p.reason}</p>
                </Show>
                <ul class="record-list">
                  <For each={p.candidates}>
                    {(id) => {
                      const e = () => event_by_id(props.view, id);
                      return (
                        <Show when={e()}>
                          {(ev) => (
                            <li>
                              <span>
                                <span>{candidate_lines(ev())[0]}</span>
                                <span class="field-hint">{candidate_lines(ev())[1]}</span>
                              </span>
                              <div class="button-row">
                                <Show when={props.manager}>
                                  <button
                                    type="button"
                                    class="button secondary"
                                    disabled={props.disabled || blank() || !retainable(props.view, p, id)}
                                    onClick={() => props.onAct(decide_action(props.view, p, id, props.reason))}
                                  >
                                    Retenir ce constat
                                  </button>
                                </Show>
                                <Show when={ev().event.actor === props.me && !ev().late}>
                                  <button
                                    type="button"
                                    class="button secondary"
                                    disabled={props.disabled || blank()}
                                    onClick={() => props.onAct(withdraw_action(id, props.reason))}
                                  >
                                    Retirer ma proposition
                                  </button>
                                </Show>
                              </div>
                            </li>
                          )}
                        </Show>
                      );
                    }}
                  </For>
                </ul>
                <Show when={props.manager}>
                  <div class="button-row">
                    <button
                      type="button"
                      class="button secondary"
                      disabled={props.disabled || blank()}
                      onClick={() => props.onAct(decide_action(props.view, p, null, props.reason))}
                    >
                      Écarter ces propositions en conservant leur historique
                    </button>
                  </div>
                </Show>
              </article>
            );
          }}
        </For>
      </Show>
      <Show when={props.view.reserveConflicts.length > 0}>
        <h3 class="card-title">Réserve modifiée sur plusieurs appareils</h3>
        <p class="field-hint">{TEXTS.conflictHint}</p>
        <For each={props.view.reserveConflicts}>
          {(c) => (
            <ul class="record-list" aria-label={`Réserve ${c.id}`}>
              <For each={c.heads}>
                {(h) => (
                  <li>
                    {h.event.actorName || TEXTS.unknownAuthor} · {proposal_text(h)}
                    <Show when={props.manager}>
                      <div class="button-row">
                        <button
                          type="button"
                          class="button secondary"
                          disabled={props.disabled || blank()}
                          onClick={() => props.onAct(reserve_choice_action(c, h, props.reason))}
                        >
                          Retenir cette proposition
                        </button>
                      </div>
                    </Show>
                  </li>
                )}
              </For>
            </ul>
          )}
        </For>
      </Show>
    </section>
  );
}

function Operations(props: {
  view: Collaboration;
  me: string;
  presence: Person[];
  disabled: boolean;
  onSign: (entry: TargetEntry, code: Code) => void;
}) {
  const [showOthers, setShowOthers] = createSignal(false);
  const [fiche, setFiche] = createSignal('');
  const [query, setQuery] = createSignal('');
  const filter = () => ({ showOthers: showOthers(), fiche: fiche(), query: query() });
  const rows = createMemo(() => shown_targets(props.view, props.me, filter()));
  const fiches = () => {
    const seen = new Map<string, string>();
    for (const t of props.view.targets) if (!seen.has(t.target.fiche)) seen.set(t.target.fiche, t.sheet.split(' · ').slice(0, 2).join(' · '));
    return [...seen.entries()];
  };
  return (
    <section class="stack" aria-labelledby="vt-ops-title">
      <h3 id="vt-ops-title" class="card-title">Mon travail</h3>
      <div class="field-row" style={{ "flex-wrap": "wrap" }}>
        <label class="checkbox-row" style={{ flex: '1 1 200px', 'align-self': 'end' }}>
          <input type="checkbox" checked={showOthers()} onChange={(e) => setShowOthers(e.currentTarget.checked)} />
          Afficher aussi les autres fiches
        </label>
        <div class="field" style={FIELD}>
          <label class="field-label" for="vt-ops-fiche">Fiche à afficher</label>
          <select id="vt-ops-fiche" class="input select" value={fiche()} onChange={(e) => setFiche(e.currentTarget.value)}>
            <option value="">Toutes les fiches</option>
            <For each={fiches()}>{([id, label]) => <option value={id}>{label}</option>}</For>
          </select>
        </div>
        <div class="field" style={FIELD}>
          <label class="field-label" for="vt-ops-query">Rechercher une opération</label>
          <input id="vt-ops-query" class="input" type="search" placeholder="Tension, repérage…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        </div>
      </div>
      <p class="field-hint" role="status">{plural(rows().length, 'opération', 'opérations')}</p>
      <Show
        when={rows().length > 0}
        fallback={<p class="empty-state">{is_filtered(filter()) ? TEXTS.noFilterMatch : TEXTS.noLot}</p>}
      >
        <div class="table-card">
          <table class="table">
            <thead>
              <tr>
                <th scope="col">Fiche / installation</th>
                <th scope="col">Opération</th>
                <th scope="col">Pointage retenu</th>
                <th scope="col">Saisir mon constat</th>
              </tr>
            </thead>
            <tbody>
              <For each={rows()}>
                {(t) => {
                  const here = () => props.presence.filter((p) => p.target && same_target(p.target, t.target));
                  const other = () => assigned_to_other(props.view, props.me, t.target);
                  return (
                    <tr data-target={target_key(t.target)} aria-label={`${t.sheet} · ${t.label}`}>
                      <td>
                        <div>{t.sheet}</div>
                        <For each={here()}>{(p) => <div class="field-hint">{presence_on(p)}</div>}</For>
                        <Show when={other()}>
                          <div class="field-hint">{other()}</div>
                        </Show>
                      </td>
                      <td>
                        <div>{t.label}</div>
                        <Show when={t.tolerance}>
                          <div class="field-hint">Tolérance : {t.tolerance}</div>
                        </Show>
                      </td>
                      <td data-testid="vt-retained">{retained_text(props.view, t.target)}</td>
                      <td>
                        <Show when={t.applicable} fallback={<span>Non applicable</span>}>
                          <div role="group" aria-label={`Saisir mon constat : ${t.label}`} style={{ display: 'grid', 'grid-template-columns': 'repeat(2, auto)', gap: '4px', 'justify-content': 'start' }}>
                            <For each={CODES}>
                              {(code) => (
                                <button
                                  type="button"
                                  class="button secondary"
                                  title={code_label(code)}
                                  aria-label={`${code} · ${code_label(code)} : ${t.label}`}
                                  disabled={props.disabled}
                                  onClick={() => props.onSign(t, code)}
                                >
                                  {code}
                                </button>
                              )}
                            </For>
                          </div>
                        </Show>
                      </td>
                    </tr>
                  );
                }}
              </For>
            </tbody>
          </table>
        </div>
      </Show>
    </section>
  );
}

function SignDialog(props: {
  view: Collaboration;
  book: CahierVt;
  bookId: string;
  projectId: string;
  /** The measure taken back from the list above the work. */
  resumed?: DraftEntry<TypedMeasure>;
  entry: TargetEntry;
  code: Code;
  signer: Signer;
  colleague: boolean;
  error: string;
  busy: boolean;
  disabled: boolean;
  onClose: () => void;
  /** Signs; `signed` is called once the core took the statement, before the dialog closes. */
  onSign: (measure: string, reserveId: string | null, signed: () => void) => Promise<void>;
}) {
  const [measure, setMeasure] = createSignal(props.resumed?.value.measure ?? '');
  const [reserve, setReserve] = createSignal(props.resumed?.value.reserve ?? '');
  const reserves = () => open_reserves(props.view, props.book);
  const ready = () => !props.disabled && (props.code !== 'R' || !!reserve());
  // The measured value is kept on this device from the first key, until it is signed or let go.
  const key = props.resumed?.key ?? measure_key(props.bookId);
  const typed = keep_typed_input({
    form: MEASURE_FORM,
    projectId: props.projectId,
    key: () => key,
    resumed: props.resumed,
    label: () => `Valeur relevée · ${props.entry.sheet} · ${props.entry.label} · ${measure().trim()}`,
    value: (): TypedMeasure => ({ target: props.entry.target, code: props.code, measure: measure(), reserve: reserve() }),
    dirty: () => measure().trim() !== '',
  });
  return (
    <Modal title="Signer mon constat" onClose={props.onClose} busy={props.busy}>
      <div class="form-stack">
        <p class="dialog-text">{props.entry.sheet} · {props.entry.label}</p>
        <Show when={props.colleague}>
          <p class="notice notice-warning">{TEXTS.colleagueSigning}</p>
        </Show>
        <p class="dialog-text">Code : {props.code} · signé par {props.signer.fullName}, visa {props.signer.visa}</p>
        <Show when={props.entry.measure}>
          <div class="field">
            <label class="field-label" for="vt-sign-measure">Valeur relevée</label>
            <input id="vt-sign-measure" class="input" value={measure()} onInput={(e) => setMeasure(e.currentTarget.value)} />
          </div>
        </Show>
        <Show when={props.code === 'R'}>
          <div class="field">
            <label class="field-label" for="vt-sign-reserve">Choisir une réserve ouverte</label>
            <select id="vt-sign-reserve" class="input select" value={reserve()} onChange={(e) => setReserve(e.currentTarget.value)}>
              <option value="">—</option>
              <For each={reserves()}>{(r) => <option value={r.id}>{r.label}</option>}</For>
            </select>
          </div>
        </Show>
        <FieldError message={props.error} />
        <TypedInputFailure input={typed} />
        <DialogActions onCancel={props.onClose} busy={props.busy} disabled={!ready()} onConfirm={() => void props.onSign(measure(), reserve() || null, () => typed.saved())}>
          Signer et enregistrer sur cet appareil
        </DialogActions>
      </div>
    </Modal>
  );
}
