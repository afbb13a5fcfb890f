// The editor of a planning event: its kind, title and times, the repetitions of a new one, the place, the
// assignees and the links (VT book, anomaly sheets), the conflict check, and the cancellation and deletion.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import type { Assignee, PlanningEvent, PlanningItem } from '../api/planning';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { DAY, date_minutes, date_text, span_of, time_minutes, time_text } from './dates';
import {
  KINDS, REPEATS, check_event, conflicts_of, errors_summary, is_leave, kind_of, occurrences, shift_days,
  type FieldErrors, type Repeat,
} from './rules';
import { Action, DialogActions } from '../ui/dialog_actions';
import type { Links, Member } from './planning_state';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import { split_records } from '../api/projects';
import { InputOffer, TypedInputFailure, keep_typed_input, offered_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

/** The form of an event's kept input among the drafts of this device. */
export const PLANNING_DRAFT_FORM = 'planning';

export interface EventEditorProps {
  projectId: string;
  item: PlanningItem | null;
  event: PlanningEvent;
  /** The kept input the editor opens with (taken back from the planning's list): `event` is its value. */
  draft?: DraftEntry<PlanningEvent>;
  manager: boolean;
  members: Member[];
  links: Links;
  items: PlanningItem[];
  onClose: () => void;
  onDuplicate: (e: PlanningEvent) => void;
  /** Asks again the listings of the links that could not be read. */
  onRetryLinks?: () => void;
  save: (item: PlanningItem | null, events: PlanningEvent[]) => Promise<boolean>;
}

export function EventEditor(props: EventEditorProps) {
  const s = create_event_editor(props);
  const { title, busy, submit, errors, typed, offered, resume } = s;
  return (
    <Modal title={title()} onClose={props.onClose} busy={busy()} wide>
      <form class="form-stack planning-editor" onSubmit={submit} noValidate>
        <Show when={Object.keys(errors()).length > 0}>
          <p class="field-error" role="alert">
            {errors_summary(errors())}
          </p>
        </Show>
        <InputOffer offered={offered} revision={props.item?.revision ?? 0} onResume={resume} />
        <TypedInputFailure input={typed} />
        <EventKindAndTimes s={s} />
        <EventPlaceAndPeople s={s} />
        <EventEnd s={s} />
      </form>
    </Modal>
  );
}

export function create_event_editor(props: EventEditorProps) {
  const uid = createUniqueId();
  const [e, setE] = createSignal<PlanningEvent>(structuredClone(props.event));
  const [repeat, setRepeat] = createSignal<Repeat>('none');
  const [until, setUntil] = createSignal('');
  const [errors, setErrors] = createSignal<FieldErrors>({});
  const [busy, setBusy] = createSignal(false);
  const [cancelling, setCancelling] = createSignal(false);
  const locked = () => !props.manager || !!props.item?.event.deleted;
  // What is typed is kept on this device from the first key: the planning offers it back after a reload. Taken
  // back, it is compared with the event as saved, not with itself.
  const opened = JSON.stringify(props.item?.event ?? props.event);
  // A saved event opened with input kept for it offers that input first, and waits for the answer.
  const offered = offered_input<PlanningEvent>(PLANNING_DRAFT_FORM, props.projectId, props.draft ? null : props.item?.id ?? null,
    () => !locked(), (v) => JSON.stringify(v) !== opened);
  const readOnly = () => locked() || offered.holding();
  const typed = keep_typed_input({
    form: PLANNING_DRAFT_FORM,
    projectId: props.projectId,
    id: () => props.item?.id ?? null,
    resumed: props.draft,
    label: () => e().title.trim() || 'Événement sans intitulé',
    value: e,
    dirty: () => JSON.stringify(e()) !== opened,
    revision: () => props.item?.revision ?? 0,
    editable: () => !locked(),
    held: offered.holding,
  });
  const resume = (v: PlanningEvent, d: DraftEntry<PlanningEvent>) => {
    typed.taken(d.key);
    setE(structuredClone(v));
  };
  const update = (f: (x: PlanningEvent) => void) => {
    const next = structuredClone(e());
    f(next);
    setE(next);
  };
  // A record whose stored fields do not read is not offered (its name is not known): it is named under the choice.
  const readRecords = () => split_records(props.links.records);
  const postes = () => readRecords().records.filter((r) => r.kind === 'installation');
  const bases = () => readRecords().records.filter((r) => r.kind === 'site');
  const place = () => e().posteId ? `p:${e().posteId}` : e().baseId ? `b:${e().baseId}` : '';
  const conflictsOf = (account: string) => {
    const probe: PlanningItem = { id: props.item?.id ?? '__new__', revision: 0, changed: false, event: { ...e(), assignees: e().assignees.filter((a) => a.account === account) } };
    return conflicts_of(probe, props.items, props.links.habilitations).length > 0;
  };

  // Changing the start keeps the duration; a leave kind is all-day, on dates only.
  const setStart = (text: string) =>
    update((x) => {
      const old = span_of(x);
      x.start = text;
      const s = x.allDay ? date_minutes(text) : time_minutes(text);
      if (old && s !== null) {
        const length = old.end - old.start;
        x.end = x.allDay ? date_text(s + Math.max(length, DAY) - DAY) : time_text(s + length);
      }
    });
  const setAllDay = (on: boolean) =>
    update((x) => {
      if (on === x.allDay) return;
      x.allDay = on;
      x.start = on ? x.start.slice(0, 10) : `${x.start.slice(0, 10)}T08:00`;
      x.end = on ? x.end.slice(0, 10) : `${x.end.slice(0, 10)}T12:00`;
    });
  const setKind = (kind: string) =>
    update((x) => {
      x.kind = kind;
      if (is_leave(x) && !x.allDay) {
        x.allDay = true;
        x.start = x.start.slice(0, 10);
        x.end = x.end.slice(0, 10);
      }
    });
  const setEnd = (text: string) =>
    update((x) => {
      x.end = text;
    });

  const submit = async (ev: Event) => {
    ev.preventDefault();
    const found = check_event(e(), props.item ? 'none' : repeat(), until());
    setErrors(found);
    const first = Object.keys(found)[0];
    if (first) {
      requestAnimationFrame(() => (document.getElementById(`${uid}-${first}`) as HTMLElement | null)?.focus());
      return;
    }
    const events = props.item ? [e()] : occurrences(e().start, repeat(), until()).map((n) => shift_days(e(), n));
    setBusy(true);
    try {
      if (await props.save(props.item, events)) {
        typed.saved();
        props.onClose();
      }
    } finally {
      setBusy(false);
    }
  };
  const act = async (change: (x: PlanningEvent) => void) => {
    const next = structuredClone(e());
    change(next);
    setBusy(true);
    try {
      if (await props.save(props.item, [next])) {
        typed.saved();
        props.onClose();
      }
    } finally {
      setBusy(false);
    }
  };
  const error = (key: keyof FieldErrors) => (
    <Show when={errors()[key]}>
      <p class="field-error" id={`${uid}-${key}-error`}>
        {errors()[key]}
      </p>
    </Show>
  );
  const described = (key: keyof FieldErrors) => (errors()[key] ? `${uid}-${key}-error` : undefined);
  const title = () => (props.item ? (locked() ? 'Événement' : 'Modifier l’événement') : 'Nouvel événement');
  return {
    props, title, busy, submit, errors, typed, offered, resume, readOnly, e, setKind, uid, described, update, error, setAllDay, setStart,
    setEnd, repeat, setRepeat, until, setUntil, place, postes, bases, readRecords, conflictsOf, cancelling, setCancelling, act,
  };
}

export type EventEditorState = ReturnType<typeof create_event_editor>;

function EventKindAndTimes({ s }: { s: EventEditorState }) {
  const {
    readOnly, e, setKind, uid, errors, described, update, error, setAllDay, setStart, setEnd, props, repeat,
    setRepeat, until, setUntil,
  } = s;
  return (
    <>
      <fieldset class="field" disabled={readOnly()}>
        <legend class="field-label">Type</legend>
        <div class="kind-buttons">
          <For each={KINDS}>
            {(k) => (
              <button type="button" class="button" classList={{ primary: kind_of(e().kind).id === k.id, secondary: kind_of(e().kind).id !== k.id }} aria-pressed={kind_of(e().kind).id === k.id} onClick={() => setKind(k.id)}>
                <span class="kind-dot" style={{ background: k.colour }} aria-hidden="true" /> {k.label}
              </button>
            )}
          </For>
        </div>
      </fieldset>
      <div class="field">
        <label class="field-label" for={`${uid}-title`}>
          Intitulé *
        </label>
        <input id={`${uid}-title`} class="input" maxLength={300} value={e().title} readOnly={readOnly()} aria-invalid={!!errors().title} aria-describedby={described('title')} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.title = v)); }} />
        {error('title')}
      </div>
      <label class="switch-row">
        <input type="checkbox" checked={e().allDay} disabled={readOnly()} onChange={(x) => setAllDay(x.currentTarget.checked)} /> Toute la journée
      </label>
      <div class="field-row">
        <div class="field">
          <label class="field-label" for={`${uid}-start`}>
            Début *
          </label>
          <input id={`${uid}-start`} class="input" type={e().allDay ? 'date' : 'datetime-local'} step={900} value={e().start} readOnly={readOnly()} aria-invalid={!!errors().start} aria-describedby={described('start')} onInput={(x) => setStart(x.currentTarget.value)} />
          {error('start')}
        </div>
        <div class="field">
          <label class="field-label" for={`${uid}-end`}>
            Fin *
          </label>
          <input id={`${uid}-end`} class="input" type={e().allDay ? 'date' : 'datetime-local'} step={900} value={e().end} readOnly={readOnly()} aria-invalid={!!errors().end} aria-describedby={described('end')} onInput={(x) => setEnd(x.currentTarget.value)} />
          {error('end')}
        </div>
      </div>
      <Show when={!props.item && !readOnly()}>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for={`${uid}-repeat`}>
              Répéter
            </label>
            <select id={`${uid}-repeat`} class="input select" value={repeat()} onChange={(x) => setRepeat(x.currentTarget.value as Repeat)}>
              <For each={REPEATS}>{(r) => <option value={r.id}>{r.label}</option>}</For>
            </select>
          </div>
          <Show when={repeat() !== 'none'}>
            <div class="field">
              <label class="field-label" for={`${uid}-until`}>
                Jusqu’au
              </label>
              <input id={`${uid}-until`} class="input" type="date" value={until()} aria-invalid={!!errors().until} aria-describedby={described('until')} onInput={(x) => setUntil(x.currentTarget.value)} />
              {error('until')}
            </div>
          </Show>
        </div>
      </Show>
    </>
  );
}

function EventPlaceAndPeople({ s }: { s: EventEditorState }) {
  const { uid, readOnly, place, update, postes, bases, e, described, props, conflictsOf, error } = s;
  return (
    <>
      <div class="field-row">
        <div class="field">
          <label class="field-label" for={`${uid}-place`}>
            Poste ou base
          </label>
          <select
            id={`${uid}-place`}
            class="input select"
            disabled={readOnly()}
            value={place()}
            onChange={(x) => {
              const v = x.currentTarget.value;
              update((y) => {
                y.posteId = null;
                y.baseId = null;
                if (v.startsWith('p:')) {
                  const p = postes().find((r) => r.id === v.slice(2));
                  y.posteId = p?.id ?? null;
                  y.baseId = p?.parentId ?? null;
                  if (p) y.location = [p.fields.name, p.fields.commune].filter(Boolean).join(', ');
                } else if (v.startsWith('b:')) y.baseId = v.slice(2);
              });
            }}
          >
            <option value="">—</option>
            <For each={postes()}>{(p) => <option value={`p:${p.id}`}>{p.fields.name || 'Poste sans nom'}</option>}</For>
            <For each={bases()}>{(b) => <option value={`b:${b.id}`}>{b.fields.name}</option>}</For>
          </select>
          <UnreadableRows rows={s.readRecords().unreadable} one="poste ou base illisible, non proposé" many="postes ou bases illisibles, non proposés" testid="planning-records-unreadable" />
        </div>
        <div class="field">
          <label class="field-label" for={`${uid}-location`}>
            Lieu
          </label>
          <input id={`${uid}-location`} class="input" maxLength={300} value={e().location} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.location = v)); }} />
        </div>
      </div>
      <fieldset class="field" disabled={readOnly()} aria-describedby={described('assignees')}>
        <legend class="field-label">Agents *</legend>
        <div class="assignee-list" id={`${uid}-assignees`} tabIndex={-1}>
          <For each={props.members} fallback={<p class="card-text">Aucun membre dans l’équipe du chantier.</p>}>
            {(m) => {
              const checked = () => e().assignees.some((a) => a.account === m.id);
              return (
                <label class="check-row" classList={{ conflicted: checked() && conflictsOf(m.id) }}>
                  <input
                    type="checkbox"
                    checked={checked()}
                    onChange={(x) => {
                      const on = x.currentTarget.checked;
                      update((y) => {
                        y.assignees = on ? [...y.assignees, { account: m.id, name: m.name } as Assignee] : y.assignees.filter((a) => a.account !== m.id);
                      });
                    }}
                  />
                  {m.name}
                  <Show when={checked() && conflictsOf(m.id)}>
                    <span class="badge badge-warning">À vérifier</span>
                  </Show>
                </label>
              );
            }}
          </For>
        </div>
        {error('assignees')}
      </fieldset>
      <For each={props.links.failures}>
        {(f) => <ReadFailed what={`${f.what} non lus`} message={f.message} onRetry={props.onRetryLinks} />}
      </For>
      <div class="field-row">
        <div class="field">
          <label class="field-label" for={`${uid}-book`}>
            Cahier VT
          </label>
          <select id={`${uid}-book`} class="input select" disabled={readOnly()} value={e().cahierId ?? ''} onChange={(x) => { const v = x.currentTarget.value; update((y) => (y.cahierId = v || null)); }}>
            <option value="">—</option>
            <For each={props.links.books}>{(b) => <option value={b.id}>{b.title}</option>}</For>
          </select>
        </div>
        <Show when={props.links.fas.length > 0}>
          <fieldset class="field" disabled={readOnly()}>
            <legend class="field-label">Fiches d’anomalie</legend>
            <For each={props.links.fas}>
              {(f) => (
                <label class="check-row">
                  <input type="checkbox" checked={e().faIds.includes(f.id)} onChange={(x) => { const on = x.currentTarget.checked; update((y) => (y.faIds = on ? [...y.faIds, f.id] : y.faIds.filter((k) => k !== f.id))); }} />
                  {f.label}
                </label>
              )}
            </For>
          </fieldset>
        </Show>
      </div>
      <div class="field-row">
        <div class="field">
          <label class="field-label" for={`${uid}-authorization`}>
            Autorisation
          </label>
          <input id={`${uid}-authorization`} class="input" maxLength={300} value={e().authorization} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.authorization = v)); }} />
        </div>
        <div class="field">
          <label class="field-label" for={`${uid}-contact`}>
            Contact sur place
          </label>
          <input id={`${uid}-contact`} class="input" maxLength={300} value={e().contact} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.contact = v)); }} />
        </div>
      </div>
      <div class="field">
        <label class="field-label" for={`${uid}-equipment`}>
          Matériel
        </label>
        <textarea id={`${uid}-equipment`} class="input" rows={2} maxLength={8000} value={e().equipment} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.equipment = v)); }} />
      </div>
      <div class="field">
        <label class="field-label" for={`${uid}-notes`}>
          Consignes et notes
        </label>
        <textarea id={`${uid}-notes`} class="input" rows={3} maxLength={8000} value={e().notes} readOnly={readOnly()} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.notes = v)); }} />
      </div>
    </>
  );
}

function EventEnd({ s }: { s: EventEditorState }) {
  const { e, props, cancelling, uid, update, setCancelling, act, busy, readOnly } = s;
  return (
    <>
      <Show when={e().cancelled && props.item?.event.cancelled}>
        <p class="card-text">Annulé : {e().cancelReason || 'sans motif'}</p>
      </Show>
      <Show when={cancelling()}>
        <div class="field">
          <label class="field-label" for={`${uid}-reason`}>
            Motif de l’annulation
          </label>
          <textarea id={`${uid}-reason`} class="input" rows={2} maxLength={8000} placeholder="Coupure refusée, météo…" value={e().cancelReason} onInput={(x) => { const v = x.currentTarget.value; update((y) => (y.cancelReason = v)); }} />
          <DialogActions onCancel={() => setCancelling(false)} cancel="Ne pas annuler" onConfirm={() => void act((x) => (x.cancelled = true))} danger disabled={busy()}>
            Confirmer l’annulation
          </DialogActions>
        </div>
      </Show>
      <DialogActions
        actions={
          <>
            <Show when={props.item && !readOnly()}>
              <Show
                when={props.item!.event.cancelled}
                fallback={
                  <Action tone="secondary" disabled={busy()} onClick={() => setCancelling(true)}>
                    Annuler l’événement
                  </Action>
                }
              >
                <Action tone="secondary" disabled={busy()} onClick={() => void act((x) => { x.cancelled = false; x.cancelReason = ''; })}>
                  Rétablir
                </Action>
              </Show>
              <Action tone="secondary" disabled={busy()} onClick={() => props.onDuplicate(e())}>
                Dupliquer
              </Action>
              <Action
                tone="danger"
                disabled={busy()}
                onClick={async () => {
                  const ok = await confirm('Supprimer l’événement ?', `« ${e().title} » sera retiré du planning de toute l’équipe.`, 'Supprimer', true);
                  if (ok) await act((x) => (x.deleted = true));
                }}
              >
                Supprimer
              </Action>
            </Show>
            <Action tone="secondary" onClick={props.onClose} disabled={busy()}>
              Retour au planning
            </Action>
            <Show when={!readOnly()}>
              <Action submit disabled={busy()}>
                {busy() ? 'Enregistrement…' : 'Enregistrer'}
              </Action>
            </Show>
          </>
        }
      />
    </>
  );
}

