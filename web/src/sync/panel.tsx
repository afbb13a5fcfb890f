// The synchronisation control of the top bar (central mode): its button, the 5 s tick and the triggers, and the
// dialog with the operations kept here, the conflicts to settle and the reconciliation after a restoration.
import { For, Show, createEffect, createMemo, createSignal, onCleanup, onMount } from 'solid-js';
import RefreshCw from 'lucide-solid/icons/refresh-cw';
import { sync_api, type SyncConflict, type SyncOperation } from '../api/sync';
import { message_of } from '../bridge';
import { BUS, emit } from '../events';
import { flush_pending_saves, flush_protected_entries } from '../registries';
import { Modal } from '../ui/modal';
import { SyncControl, TICK_MS, type SyncState } from './control';
import { differences, shown_value, type Difference } from './diff';
import { TEXTS, button_label, button_name, conflict_title, count_line, kind_label, operation_hint, status_label, technical_summary } from './texts';
import { publish_sync, sync_allowed, sync_online } from './inputs';
import { OnlineWatch } from './wiring';
import '../tools/tools.css';
import './sync.css';

function DifferenceTable(props: { rows: Difference[]; caption: string }) {
  return (
    <div class="table-scroll">
      <table class="table sync-table">
        <caption class="visually-hidden">{props.caption}</caption>
        <thead>
          <tr>
            <th scope="col">Information</th>
            <th scope="col">Sur cet appareil</th>
            <th scope="col">Version synchronisée</th>
          </tr>
        </thead>
        <tbody>
          <For each={props.rows}>
            {(d) => (
              <tr>
                <th scope="row">{d.label}</th>
                <td>{shown_value(d.local)}</td>
                <td>{shown_value(d.remote)}</td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
    </div>
  );
}

function ConflictCard(props: { conflict: SyncConflict; busy: boolean; onChoose: (choice: 'local' | 'remote') => void }) {
  const diffs = createMemo(() =>
    props.conflict.remote ? differences(props.conflict.local?.payload?.data, props.conflict.remote.payload?.data) : [],
  );
  const visible = () => diffs().filter((d) => !d.technical);
  const technical = () => diffs().filter((d) => d.technical);
  return (
    <article class="sync-conflict">
      <h3 class="tool-step-title">{conflict_title(props.conflict)}</h3>
      <Show when={props.conflict.refusal}>
        {(refusal) => (
          <p class="alert alert-amber" role="status">
            {refusal()}
          </p>
        )}
      </Show>
      <Show when={props.conflict.remote} fallback={<p>{TEXTS.noRemote}</p>}>
        {(remote) => (
          <Show when={diffs().length > 0} fallback={<p>{TEXTS.identical}</p>}>
            <p>
              {TEXTS.twoVersions}
              {remote().authorName?.trim() || 'un membre de l’équipe'}.
            </p>
            <Show when={visible().length > 0} fallback={<p>{TEXTS.onlyTechnical}</p>}>
              <DifferenceTable rows={visible()} caption="Différences entre les deux versions" />
            </Show>
            <Show when={technical().length > 0}>
              <details class="sync-details">
                <summary>{technical_summary(technical().length)}</summary>
                <DifferenceTable rows={technical()} caption="Différences techniques" />
              </details>
            </Show>
            <p class="card-note">{TEXTS.wholeDocument}</p>
            <div class="button-row">
              <button
                type="button"
                class="button secondary"
                disabled={props.busy || !!props.conflict.refusal}
                onClick={() => props.onChoose('local')}
              >
                Garder ma version
              </button>
              <button
                type="button"
                class="button primary"
                disabled={props.busy || !!props.conflict.refusal}
                onClick={() => props.onChoose('remote')}
              >
                Garder la version synchronisée
              </button>
            </div>
          </Show>
        )}
      </Show>
    </article>
  );
}

function OperationLine(props: { op: SyncOperation }) {
  return (
    <li class="sync-operation">
      <p>
        <strong>{kind_label(props.op.kind)}</strong> : {status_label(props.op.status)}
      </p>
      <p class="card-note">{operation_hint(props.op)}</p>
      <details class="sync-details">
        <summary>Référence technique</summary>
        <code>{props.op.operationId}</code>
      </details>
    </li>
  );
}

function SyncDialog(props: { state: SyncState; control: SyncControl; onClose: () => void }) {
  const s = () => props.state;
  const busy = () => s().running || s().acting;
  return (
    <Modal title="Synchronisation de vos données" closeLabel="Fermer la synchronisation" onClose={props.onClose} wide>
      <div class="sync-body">
        <p class="eyebrow">CONTINUITÉ DU TRAVAIL</p>
        <p class="card-text">{TEXTS.explanation}</p>
        <div class="sync-actions">
          <button type="button" class="button primary" disabled={busy()} onClick={() => void props.control.run(true)}>
            <RefreshCw size={16} aria-hidden="true" />
            {s().running ? 'Échanges en cours…' : 'Synchroniser maintenant'}
          </button>
          <p class="sync-count">{count_line(s().status)}</p>
        </div>
        <div aria-live="polite">
          <Show when={s().error}>
            <p class="alert alert-red" role="alert">
              {s().error}
            </p>
          </Show>
          <Show when={s().info}>
            <p class={`alert ${s().infoTone === 'warning' ? 'alert-amber' : 'alert-green'}`}>{s().info}</p>
          </Show>
        </div>
        <Show when={s().status.reconciliationRequired > 0}>
          <section class="notice notice-warning" aria-labelledby="sync-reconciliation">
            <h3 class="tool-step-title" id="sync-reconciliation">
              {TEXTS.reconciliationTitle}
            </h3>
            <p>{TEXTS.reconciliation}</p>
            <div>
              <button type="button" class="button secondary" disabled={busy()} onClick={() => void props.control.reconcile()}>
                {TEXTS.reconciliationButton}
              </button>
            </div>
          </section>
        </Show>
        <Show when={s().status.conflicts.length > 0}>
          <section class="sync-conflicts" aria-label="Conflits à résoudre">
            <For each={s().status.conflicts}>
              {(c) => (
                <ConflictCard
                  conflict={c}
                  busy={busy()}
                  onChoose={(choice) => void props.control.choose(c.operationId, choice, c.remote?.revision ?? 0)}
                />
              )}
            </For>
          </section>
        </Show>
        <Show when={s().status.operations.length > 0}>
          <details class="sync-details">
            <summary>État des opérations conservées</summary>
            <ul class="sync-operations">
              <For each={s().status.operations}>{(op) => <OperationLine op={op} />}</For>
            </ul>
          </details>
        </Show>
      </div>
    </Modal>
  );
}

/** The top-bar control; mounted only in central mode, its failure count and timers live and go with it. */
export function SyncButton() {
  const control = new SyncControl({
    now: () => Date.now(),
    status: sync_api.business_sync_status,
    run: sync_api.business_sync_run,
    resolve: sync_api.business_sync_resolve,
    reconcile: sync_api.business_sync_reconcile,
    before: flush_protected_entries,
    flushPending: flush_pending_saves,
    allowed: sync_allowed,
    online: sync_online,
    emit: (name, detail) => emit(name, detail),
    message: message_of,
  });
  const [state, setState] = createSignal<SyncState>(control.state);
  const [open, setOpen] = createSignal(false);
  control.subscribe((s) => {
    setState(s);
    publish_sync(s.status, s.lastFailed, s.pullIncomplete);
  });

  let timer: ReturnType<typeof setInterval> | undefined;
  const listeners: [string, () => void][] = [
    ['online', () => control.on_online()],
    ['focus', () => control.on_check()],
    [BUS.businessChanged, () => control.on_check()],
    [BUS.collaborationRefresh, () => control.on_collaboration_refresh()],
    [BUS.syncNow, () => control.on_sync_now()],
  ];
  onMount(() => {
    for (const [name, f] of listeners) window.addEventListener(name, f);
    void control.tick();
    timer = setInterval(() => void control.tick(), TICK_MS);
  });
  // The workspace passing from offline to online (the browser's network or the central view's answer).
  const watch = new OnlineWatch(() => control.on_back_online());
  createEffect(() => watch.see(sync_online()));
  onCleanup(() => {
    clearInterval(timer);
    for (const [name, f] of listeners) window.removeEventListener(name, f);
    control.dispose();
    publish_sync(null, false, false);
  });

  const label = () => button_label(state().running, state().lastFailed, state().status.operations.length);
  return (
    <>
      <button
        type="button"
        class="sync-button"
        classList={{ 'sync-failed': state().lastFailed, 'sync-running': state().running }}
        aria-label={button_name(label())}
        title={label()}
        data-testid="sync-button"
        onClick={() => {
          setOpen(true);
          void control.refresh();
        }}
      >
        <RefreshCw size={16} aria-hidden="true" class="sync-icon" />
        <span class="sync-label" aria-hidden="true">
          {label()}
        </span>
      </button>
      <Show when={open()}>
        <SyncDialog state={state()} control={control} onClose={() => setOpen(false)} />
      </Show>
    </>
  );
}
