// "Décharges batteries": the project's discharge tests, imported from bench files or read live from the
// serial bench, with their dossier and curve PDFs.
import { For, Index, Show, createEffect, createSignal, on, onCleanup, onMount } from 'solid-js';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { calendar_date, decimal, plural } from '../ui/format';
import { PrintButton } from '../pdf/print_action';
import { PreviewButton } from '../pdf/print_preview';
import { listen, message_of } from '../bridge';
import { BUS, CORE_EVENTS, emit } from '../events';
import { register_editor_save } from '../registries';
import { register_leave_guard, type LeaveQuestion } from '../nav/leave_guard';
import type { Project } from '../api/studio';
import { battery_api, type BatteryDoc, type BatteryItem } from '../api/battery';
import {
  AUTOSAVE_WARNING, LiveAutosave, LiveRecorder, decode_frame, duration_text, expected_floating, first_number, flagged_elements, hourly_alert, ints_prompt, mca_settings, mca_timeline,
  parse_bench_file, summary, write_bench_file, type Frame, type Recording,
} from './bench';
import { BATTERY_SAVE_RUNNING, DOSSIER_DESCRIPTION, FULL_CHARGE_HINT, MAX_RECORDINGS, charge_not_full, regime_hint, curve_pdf, dossier_pdf, main_recording, new_test, palier_for_hour, palier_title, test_file_base } from './doc';
import { PanelCards, PanelHead, panel_records } from '../ui/project_panel';
import { FieldError, Notice } from '../ui/alerts';
import { logo_source } from '../ui/logo';
import { DossierOptions } from './dossier_options';
import { Action, DialogActions } from '../ui/dialog_actions';
import { AlarmSound, BenchAlarms } from './alarm';
import './battery.css';
import { InputOffer, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

/** The form of a battery test's kept input among the drafts of this device. */
const BATTERY_DRAFT_FORM = 'battery-test';

export default function BatteryPanel(props: { project: Project; onBack: () => void }) {
  const { items, unreadable, canEdit, reload, failure: readFailure } = panel_records(() => props.project, battery_api.battery_test_list);
  const [editing, setEditing] = createSignal<{ item: BatteryItem | null; doc: BatteryDoc; draft?: DraftEntry<BatteryDoc> } | null>(null);
  const [note, setNote] = createSignal<string | null>(null);
  // Tests typed and not saved (a reload, a closed tab), offered back above the list.
  const waiting = waiting_inputs<BatteryDoc>([BATTERY_DRAFT_FORM], props.project.id, () => editing() === null);

  const fromFiles = async (files: FileList | null) => {
    if (!files || files.length === 0) return;
    const recordings: Recording[] = [];
    const problems: string[] = [];
    for (const f of [...files]) {
      try {
        recordings.push(parse_bench_file(f.name, new Uint8Array(await f.arrayBuffer())));
      } catch (e) {
        problems.push(message_of(e));
      }
    }
    if (problems.length) setNote(problems.join(' '));
    if (recordings.length === 0) return;
    setEditing({ item: null, doc: new_test(props.project, props.project.details.post ?? '', recordings) });
  };

  return (
    <section class="page" aria-labelledby="battery-title">
      <PanelHead project={props.project} onBack={props.onBack} id="battery-title" title="Décharges batterie" subtitle="Essais d’autonomie : fichiers du banc, lecture en direct, dossier et courbe." />
      <Show when={canEdit()}>
        <div class="toolbar">
          <label class="button primary" for="bench-files">Depuis un fichier du banc</label>
          <input id="bench-files" class="visually-hidden" type="file" accept=".txt" multiple onChange={(e) => void fromFiles(e.currentTarget.files)} />
          <button type="button" class="button secondary" onClick={() => setEditing({ item: null, doc: new_test(props.project, props.project.details.post ?? '', []) })}>Nouvel essai</button>
        </div>
      </Show>
      <Notice message={note()} testid="battery-note" />
      <WaitingInputs waiting={waiting} hidden={!canEdit() || editing() !== null} onResume={(e) => setEditing({ item: (items() ?? []).find((i) => i.id === e.key) ?? null, doc: e.value, draft: e })} />
      <PanelCards items={items()} failure={readFailure()} onRetry={() => void reload()} unreadable={unreadable()}
        unreadableWords={{ one: 'essai de décharge illisible', many: 'essais de décharge illisibles' }} loading="Chargement des essais…" empty="Aucun essai de décharge sur ce chantier." label="Essais de décharge"
        title={(i) => `${String(i.doc.titre ?? 'Essai')} · ${calendar_date(String(i.doc.date ?? ''))}`} onOpen={(i) => setEditing({ item: i, doc: structuredClone(i.doc) })} />
      <Show when={editing()}>
        {(e) => <BatteryEditor project={props.project} item={e().item} doc={e().doc} draft={e().draft} canEdit={canEdit()} onDone={async (m) => { setEditing(null); if (m) setNote(m); await reload(); }} />}
      </Show>
    </section>
  );
}

function BatteryEditor(props: {
  project: Project; item: BatteryItem | null; doc: BatteryDoc; draft?: DraftEntry<BatteryDoc>; canEdit: boolean; onDone: (m?: string) => Promise<void>;
}) {
  const [doc, setDoc] = createSignal<BatteryDoc>(props.doc);
  const [item, setItem] = createSignal<BatteryItem | null>(props.item);
  const [busy, setBusy] = createSignal(false);
  const [note, setNote] = createSignal<string | null>(null);
  const [live, setLive] = createSignal(false);
  const [palierAt, setPalierAt] = createSignal(0);
  const set = (patch: Record<string, unknown>) => setDoc({ ...doc(), ...patch });
  const s = (k: string) => String(doc()[k] ?? '');
  const recordings = () => (doc().enregistrements as Recording[] | undefined) ?? [];

  // The test as last saved (none for a new test): what the editor holds beyond it is unsaved, a kept input taken
  // back included.
  const [savedText, setSavedText] = createSignal<string | null>(props.item ? JSON.stringify(props.item.doc) : null);
  // A saved test opened from its card with input kept for it offers that input first, and waits for the answer.
  const offered = offered_input<BatteryDoc>(BATTERY_DRAFT_FORM, props.project.id, props.draft ? null : props.item?.id ?? null,
    () => props.canEdit, (v) => JSON.stringify(v) !== savedText());
  const canEdit = () => props.canEdit && !offered.holding();
  const [saving, setSaving] = createSignal(false);
  const send = async (localOnly: boolean) => {
    const sent = doc();
    setBusy(true);
    setSaving(true);
    try {
      const saved = await battery_api.battery_test_save(props.project.id, item()?.id ?? null, item()?.revision ?? 0, sent, localOnly);
      setItem(saved);
      setSavedText(JSON.stringify(sent));
      emit(BUS.batteryTestsChanged, { id: saved.id });
      setNote(localOnly ? 'Essai enregistré sur ce poste — envoyé au serveur à la fin de la décharge.' : 'Essai de décharge enregistré.');
    } finally {
      setSaving(false);
      setBusy(false);
    }
  };
  const save = async (localOnly = false): Promise<boolean> => {
    try {
      await send(localOnly);
      return true;
    } catch (failure) {
      toast_failure(failure);
      return false;
    }
  };
  // A synchronisation first saves what is typed here; during a live reading the test stays on this workstation.
  onCleanup(register_editor_save({
    editable: () => props.canEdit,
    dirty: () => savedText() !== JSON.stringify(doc()),
    saving,
    save: () => send(live()),
    running: BATTERY_SAVE_RUNNING,
  }));
  // Closing with input unsaved asks first: a new test's imported points would be lost with it.
  const opened = JSON.stringify(props.doc);
  const unsaved = () =>
    props.canEdit && (item() ? savedText() !== JSON.stringify(doc()) : !!props.draft || recordings().length > 0 || JSON.stringify(doc()) !== opened);
  const question = (): LeaveQuestion => {
    if (item()) return { title: 'Fermer sans enregistrer ?', message: 'Les modifications de cet essai seront perdues.', confirm: 'Fermer sans enregistrer', cancel: 'Rester sur l’essai' };
    const n = recordings().reduce((sum, r) => sum + r.points.length, 0);
    const points = n > 0 ? ` : ${n > 1 ? `ses ${n} points importés seront perdus` : 'son point importé sera perdu'}` : ' : il sera perdu';
    return { title: 'Abandonner le nouvel essai ?', message: `L’essai n’a pas encore été enregistré${points}.`, confirm: 'Abandonner l’essai', cancel: 'Rester sur l’essai' };
  };
  // What is typed is kept on this device from the first key: a reload or a closed tab offers it back above the list.
  const typed = keep_typed_input({
    form: BATTERY_DRAFT_FORM,
    projectId: props.project.id,
    id: () => item()?.id ?? null,
    resumed: props.draft,
    label: () => `${s('titre') || 'Essai'} · ${calendar_date(s('date'))}`,
    value: doc,
    dirty: unsaved,
    revision: () => item()?.revision ?? 0,
    held: offered.holding,
  });
  const resume = (v: BatteryDoc, e: DraftEntry<BatteryDoc>) => {
    typed.taken(e.key);
    setDoc(v);
  };
  // Saved: nothing is left to keep.
  createEffect(on(savedText, () => typed.saved(), { defer: true }));
  onCleanup(register_leave_guard({ dirty: unsaved, question, discard: () => typed.saved() }));
  const close = async () => {
    if (unsaved()) {
      const q = question();
      if (!(await confirm(q.title, q.message, q.confirm, true, q.cancel))) return;
      typed.saved();
    }
    await props.onDone();
  };
  const remove = async () => {
    if (!item() || !(await confirm('Supprimer cet essai ?', undefined, 'Supprimer', true))) return;
    try {
      await battery_api.battery_test_delete(props.project.id, item()!.id, item()!.revision);
      emit(BUS.batteryTestsChanged, { id: item()!.id });
      await props.onDone('Essai supprimé.');
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const file = async (kind: 'curve' | 'dossier') => {
    setBusy(true);
    try {
      const logo = await chosen_logo();
      const bytes = kind === 'curve' ? await curve_pdf(doc(), logo) : await dossier_pdf(doc(), logo);
      const base = test_file_base(doc(), props.project.name);
      const path = await battery_api.battery_test_save_file(props.project.id, Array.from(bytes), kind === 'curve' ? `${base} - Courbe de décharge.pdf` : `${base}.pdf`);
      if (path) setNote(kind === 'curve' ? `PDF enregistré : ${path}` : `Dossier PDF enregistré : ${path}`);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  const addFiles = async (files: FileList | null) => {
    const added: Recording[] = [];
    const problems: string[] = [];
    for (const f of [...(files ?? [])]) {
      try {
        added.push(parse_bench_file(f.name, new Uint8Array(await f.arrayBuffer())));
      } catch (e) {
        problems.push(message_of(e));
      }
    }
    setNote(problems.join(' ') || null);
    const all = [...recordings(), ...added].slice(0, MAX_RECORDINGS);
    set({ enregistrements: all, principal: doc().principal ?? all[0]?.id ?? null });
  };
  // The chosen logo as a picture; one that cannot be read prints without.
  const chosen_logo = async () => (typeof doc().logoHash === 'string' && doc().logoHash ? logo_source(doc().logoHash as string) : null);
  const dossier = async () => dossier_pdf(doc(), await chosen_logo());
  const field = (k: string, l: string) => (
    <div class="field">
      <label class="field-label" for={`bt-${k}`}>{l}</label>
      <input id={`bt-${k}`} class="input" readOnly={!canEdit()} value={s(k)} onInput={(e) => set({ [k]: e.currentTarget.value })} />
    </div>
  );

  return (
    <Modal title={s('titre') || 'Essai de décharge'} onClose={() => void close()} busy={busy() || live()} wide>
      <div class="form-stack">
        <InputOffer offered={offered} revision={item()?.revision ?? 0} onResume={resume} />
        <div class="field-row three">{field('titre', 'Titre')}{field('poste', 'Poste')}{field('reference', 'Référence')}</div>
        <div class="field-row three">{field('capacite', 'Capacité (Ah)')}{field('iMca', 'Courant MCA (A)')}{field('temperature', 'Température (°C)')}</div>
        <div class="field-row three">{field('cnMca', 'Capacité programmée au MCA (Ah)')}{field('cpPct', 'Seuil CP (% de Cn)')}{field('iTotal', 'Courant total (A)')}</div>
        <div class="field-row three">
          <div class="stack">
            {field('etatInitial', 'État de charge avant l’essai (%)')}
            <p class={charge_not_full(doc()) ? 'field-error' : 'field-hint'} data-testid="battery-charge-hint">{FULL_CHARGE_HINT}</p>
          </div>
          <div class="stack">
            {field('regime', 'Régime')}
            <Show when={regime_hint(doc())}>{(h) => <p class="field-hint" data-testid="battery-regime-hint">{h()}</p>}</Show>
          </div>
          {field('iBanc', 'Courant banc (A)')}
        </div>
        <div class="field-row three">
          <div class="field">
            <label class="field-label" for="battery-mode">Mode d’essai</label>
            <select id="battery-mode" class="input select" value={s('modeEssai') || 'coupure'} disabled={!canEdit()} onChange={(e) => set({ modeEssai: e.currentTarget.value })}>
              <option value="coupure">Coupure secteur</option>
              <option value="modules">Modules (alarme B puis INTS)</option>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="battery-seuil-b">Seuil de l’alarme B</label>
            <select id="battery-seuil-b" class="input select" value={s('seuilB') || '3cn'} disabled={!canEdit()} onChange={(e) => set({ seuilB: e.currentTarget.value })}>
              <option value="3cn">3 % de Cn</option>
              <option value="6cp">6 % de CP</option>
            </select>
          </div>
        </div>
        <Show when={mca_settings(doc()) && main_recording(doc())}>
          <table class="table" aria-label="Alarmes attendues au MCA" data-testid="mca-timeline">
            <thead><tr><th scope="col">Alarme</th><th scope="col">D’après la courbe</th><th scope="col">Théorique</th></tr></thead>
            <tbody>
              <For each={mca_timeline(main_recording(doc())!.points, mca_settings(doc())!)}>
                {(a) => (
                  <tr>
                    <td>{a.label}</td>
                    <td>{a.at === null ? 'non atteinte' : duration_text(a.at)}</td>
                    <td>{a.theoretical === null ? '—' : duration_text(a.theoretical)}</td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </Show>
        <ElementVoltages doc={doc()} canEdit={canEdit()} chosen={palierAt()} onChoose={setPalierAt} onChange={(paliers) => set({ paliers })} />
        <fieldset class="fieldset" id="bt-recordings" tabIndex={-1}>
          <legend>Enregistrements du banc</legend>
          <For each={recordings()}>
            {(r) => {
              const sum = summary(r);
              return (
                <div class="card" data-testid="bench-recording">
                  <p><strong>{r.fichier}</strong> · {plural(r.points.length, 'point', 'points')}{r.ignorees ? ` · ${plural(r.ignorees, 'ligne ignorée', 'lignes ignorées')}` : ''}</p>
                  <p class="card-text">Durée {duration_text(sum.duration)} · capacité mesurée {decimal(sum.measured, 1)} Ah · recalculée {decimal(sum.recalculated, 1)} Ah · {sum.end}</p>
                </div>
              );
            }}
          </For>
          <Show when={canEdit() && recordings().length < MAX_RECORDINGS}>
            <label class="button secondary" for="bench-more">Ajouter un fichier du banc</label>
            <input id="bench-more" class="visually-hidden" type="file" accept=".txt" multiple onChange={(e) => void addFiles(e.currentTarget.files)} />
          </Show>
        </fieldset>
        <Show when={canEdit()}>
          <LiveBench doc={doc()} onRecording={(r) => {
            const others = recordings().filter((x) => x.id !== r.id);
            set({ enregistrements: [...others, r].slice(-MAX_RECORDINGS), principal: doc().principal ?? r.id });
          }} onRunning={setLive} saveLocal={() => save(true)} onOpenVoltages={(hour) => {
            // The hour's palier is chosen, the section brought into view and its first element ready to type.
            const at = palier_for_hour((doc().paliers as Palier[] | undefined) ?? [], hour);
            if (at !== null) setPalierAt(at);
            requestAnimationFrame(() => {
              const section = document.getElementById('bt-voltages');
              section?.scrollIntoView({ block: 'start' });
              section?.querySelector<HTMLInputElement>('.matrix-row input')?.focus();
            });
          }} />
        </Show>
        <DossierOptions doc={doc()} projectLogo={props.project.details?.logoHash} canEdit={canEdit()} set={set} />
        <Notice message={note()} testid="battery-doc-note" />
        <p class="field-hint">{DOSSIER_DESCRIPTION}</p>
        <DialogActions
          actions={
            <>
              <Show when={canEdit()}>
                <Action disabled={busy() || live()} onClick={() => void save()}>Enregistrer</Action>
                <Show when={item()}><Action tone="danger" disabled={busy() || live()} onClick={() => void remove()}>Supprimer</Action></Show>
              </Show>
              <Action tone="secondary" disabled={busy() || !main_recording(doc())} onClick={() => void file('curve')}>Courbe PDF</Action>
              <Action tone="secondary" disabled={busy()} onClick={() => void file('dossier')}>Dossier PDF</Action>
              <PreviewButton make={dossier} fileName={() => `${test_file_base(doc(), props.project.name)}.pdf`} number={props.project.number} disabled={busy()} />
              <PrintButton make={dossier} fileName={() => `${test_file_base(doc(), props.project.name)}.pdf`} disabled={busy() || live()} />
            </>
          }
        />
      </div>
    </Modal>
  );
}

type Branch = { id: string; label: string; elements: number };
type Palier = { id: string; titre: string; ubat: Record<string, string>; valeurs: Record<string, string[]> };

/** The element voltages of each palier and branch: outliers against the branch median flagged, totals, floating. */
function ElementVoltages(props: { doc: BatteryDoc; canEdit: boolean; chosen: number; onChoose: (at: number) => void; onChange: (paliers: Palier[]) => void }) {
  const paliers = () => (props.doc.paliers as Palier[] | undefined) ?? [];
  const branches = () => (props.doc.batteries as Branch[] | undefined) ?? [];
  const chosen = () => props.chosen;
  const setChosen = (at: number) => props.onChoose(at);
  const palier = () => paliers()[Math.min(chosen(), Math.max(0, paliers().length - 1))];
  const values = (b: Branch) => {
    const v = palier()?.valeurs?.[b.id] ?? [];
    return Array.from({ length: b.elements }, (_, i) => v[i] ?? '');
  };
  const put = (b: Branch, i: number, value: string) => {
    const p = palier();
    if (!p) return;
    const next = values(b);
    next[i] = value;
    props.onChange(paliers().map((x) => (x.id === p.id ? { ...x, valeurs: { ...x.valeurs, [b.id]: next } } : x)));
  };
  const total = (b: Branch) => {
    const nums = values(b).map(first_number);
    return nums.every((n) => n !== null) ? (nums as number[]).reduce((a, n) => a + n, 0) : null;
  };
  const floating = (b: Branch) =>
    expected_floating(b.elements, first_number(props.doc.uFloatElt), first_number(props.doc.coefT), first_number(props.doc.temperature));
  return (
    <Show when={palier()}>
      <fieldset class="fieldset" id="bt-voltages">
        <legend>Tensions des éléments</legend>
        <div class="field">
          <label class="field-label" for="bt-palier">Palier</label>
          <select id="bt-palier" class="input select" value={chosen()} onChange={(e) => setChosen(Number(e.currentTarget.value))}>
            <For each={paliers()}>{(p, i) => <option value={i()}>{palier_title(p.titre)}</option>}</For>
          </select>
        </div>
        <For each={branches()}>
          {(b) => {
            const flags = () => flagged_elements(values(b));
            return (
              <div class="stack" role="group" aria-label={`${b.label} · ${palier_title(palier()!.titre)}`}>
                <p class="card-text">
                  <strong>{b.label}</strong> · {b.elements} éléments
                  {total(b) === null ? ' · total à relever' : ` · total ${decimal(total(b)!, 2)} V`}
                  {chosen() === 0 ? ` · floating attendu ${decimal(floating(b), 2)} V` : ''}
                </p>
                <div class="matrix-row">
                  {/* By index, kept as typed: the cell typed in stays on screen while its value changes. */}
                  <Index each={values(b)}>
                    {(v, i) => (
                      <label class={`matrix-cell${flags()[i] ? ' flagged' : ''}`}>
                        <span class="field-hint">É{i + 1}</span>
                        <input class="input" inputMode="decimal" readOnly={!props.canEdit} value={v()} aria-label={`${b.label} élément ${i + 1}`}
                          aria-invalid={flags()[i] ? 'true' : undefined} onInput={(e) => put(b, i, e.currentTarget.value)} />
                      </label>
                    )}
                  </Index>
                </div>
                <Show when={flags().some(Boolean)}>
                  <p class="field-error">Écart de plus de 5 % avec la médiane de la branche : vérifiez les éléments signalés.</p>
                </Show>
              </div>
            );
          }}
        </For>
      </fieldset>
    </Show>
  );
}

/** The live reading of the serial bench: frames into a recording, autosaved while it runs. */
function LiveBench(props: {
  doc: BatteryDoc; onRecording: (r: Recording) => void; onRunning: (on: boolean) => void; saveLocal: () => Promise<boolean>;
  onOpenVoltages: (hour: number) => void;
}) {
  const [ports, setPorts] = createSignal<string[]>([]);
  const [port, setPort] = createSignal(localStorage.getItem('quentrovia-banc-port') ?? '');
  const [state, setState] = createSignal<'idle' | 'connected'>('idle');
  const [frame, setFrame] = createSignal<Frame | null>(null);
  const [points, setPoints] = createSignal(0);
  const [capture, setCapture] = createSignal<string | null>(null);
  const [awake, setAwake] = createSignal<boolean | null>(null);
  const [alert, setAlert] = createSignal<{ title: string; text: string; toCurve?: boolean } | null>(null);
  const [warning, setWarning] = createSignal<string | null>(null);
  const [closeAsked, setCloseAsked] = createSignal(false);
  const [lastFrameAt, setLastFrameAt] = createSignal(0);
  const since = () => Math.max(0, Math.round((now() - lastFrameAt()) / 1000));
  const [now, setNow] = createSignal(Date.now());
  const [elapsed, setElapsed] = createSignal(0);
  const [hourSeen, setHourSeen] = createSignal(0);
  const [intsDone, setIntsDone] = createSignal(false);
  const recorder = new LiveRecorder();
  const hourly = () => {
    const h = hourly_alert(elapsed());
    return h && h.hour > hourSeen() ? h : null;
  };
  const ints = () => {
    const settings = mca_settings(props.doc);
    const r = recorder.recording;
    return settings && r && !intsDone() && state() === 'connected' ? ints_prompt(r.points, settings, elapsed()) : null;
  };
  // Each alert is heard when it shows; the link's and the INTS cut's again every 30 s until dismissed.
  const sound = new AlarmSound();
  const alarms = new BenchAlarms(() => sound.ring());
  createEffect(() => alarms.set('link', alert()?.title ?? null, true, Date.now()));
  createEffect(() => alarms.set('ints', ints() ? 'ints' : null, true, Date.now()));
  createEffect(() => alarms.set('hour', hourly() ? String(hourly()!.hour) : null, false, Date.now()));
  // The alerts outlive the link (an interrupted reading is idle): their own clock, for the screen's life.
  const alarmClock = setInterval(() => alarms.tick(Date.now()), 1000);
  onCleanup(() => {
    clearInterval(alarmClock);
    sound.close();
  });
  let silenceTold = 0;
  let unlisten: (() => void)[] = [];
  let ticker: ReturnType<typeof setInterval> | undefined;

  const autosave = new LiveAutosave(
    async () => {
      const r = recorder.recording;
      if (!r) return;
      await battery_api.battery_live_autosave(r.fichier.replace(/\.txt$/, ''), write_bench_file(r));
    },
    (n, failure) => setWarning(`${AUTOSAVE_WARNING} (${n} échecs de suite : ${message_of(failure)})`),
    () => setWarning(null),
  );

  onMount(async () => {
    try {
      const list = (await battery_api.battery_ports()).map((p) => p.name);
      setPorts(list);
      if (!port() || !list.includes(port())) setPort(list[0] ?? port());
    } catch (failure) {
      toast_failure(failure);
    }
  });

  const stopListening = () => {
    unlisten.forEach((u) => u());
    unlisten = [];
    clearInterval(ticker);
  };

  const start = async () => {
    sound.prepare();
    localStorage.setItem('quentrovia-banc-port', port());
    unlisten.push(await listen<{ frame: string; at: number }>(CORE_EVENTS.batteryFrame, (p) => {
      setLastFrameAt(Date.now());
      const f = decode_frame(p.frame);
      if (!f) return;
      setFrame(f);
      const added = recorder.frame(f, p.at || Date.now());
      if (recorder.recording && added) {
        setPoints(recorder.recording.points.length);
        setElapsed(recorder.recording.points[recorder.recording.points.length - 1][0]);
        props.onRecording({ ...recorder.recording, points: recorder.recording.points });
      }
      if (recorder.recording) void autosave.tick(Date.now(), recorder.finished);
    }));
    unlisten.push(await listen<{ error?: string }>(CORE_EVENTS.batteryClosed, (p) => {
      recorder.interrupted();
      setState('idle');
      props.onRunning(false);
      if (p?.error) setAlert({ title: 'Lecture du banc interrompue', text: `${p.error} Rebranchez l’adaptateur USB du câble, puis cliquez sur « Reprendre » : la courbe continue là où elle s’est arrêtée.`, toCurve: true });
    }));
    unlisten.push(await listen(CORE_EVENTS.batteryCloseRequested, () => setCloseAsked(true)));
    try {
      const r = (await battery_api.battery_live_start(port())) as { capture?: string; awake?: boolean } | null;
      setCapture(r?.capture ?? null);
      setAwake(r?.awake ?? null);
      setState('connected');
      setLastFrameAt(Date.now());
      props.onRunning(true);
      ticker = setInterval(() => {
        setNow(Date.now());
        // Told once per silence: dismissed, it shows again only after the bench has spoken once more.
        if (state() === 'connected' && Date.now() - lastFrameAt() > 15_000 && !alert() && lastFrameAt() !== silenceTold) {
          silenceTold = lastFrameAt();
          setAlert({ title: 'Le banc ne répond plus', text: `Aucune mesure depuis ${duration_text((Date.now() - lastFrameAt()) / 1000)}. Câble RS232 débranché ou banc éteint : rebranchez le câble, vissé côté banc et côté poste. La lecture reprend seule dès la prochaine mesure.` });
        }
      }, 1000);
    } catch (failure) {
      stopListening();
      toast_failure(failure);
    }
  };

  const stop = async () => {
    try {
      await battery_api.battery_live_stop();
    } catch (failure) {
      toast_failure(failure);
    }
    if (recorder.recording) await autosave.tick(Date.now(), true);
    // A later "Reprendre" is a reconnection: its first frame sets the time again from the curve and the bench.
    recorder.interrupted();
    stopListening();
    setState('idle');
    props.onRunning(false);
    await props.saveLocal();
  };
  onCleanup(() => {
    if (state() === 'connected') void battery_api.battery_live_stop().catch(() => {});
    stopListening();
  });

  return (
    <fieldset class="fieldset" aria-label="Lecture en direct du banc">
      <legend>Lecture en direct du banc</legend>
      <p class="field-hint">Brancher le banc au poste (câble RS232, adaptateur USB) pour suivre la décharge en direct.</p>
      <div class="field-row">
        <div class="field">
          <label class="field-label" for="bench-port">Port série</label>
          <input id="bench-port" class="input" list="bench-ports" value={port()} disabled={state() === 'connected'} onInput={(e) => setPort(e.currentTarget.value)} />
          <datalist id="bench-ports"><For each={ports()}>{(p) => <option value={p} />}</For></datalist>
        </div>
        <Show when={state() === 'idle'} fallback={<button type="button" class="button secondary" onClick={() => void stop()}>Arrêter la lecture</button>}>
          <button type="button" class="button primary" disabled={!port()} onClick={() => void start()}>{recorder.recording ? 'Reprendre' : 'Lire le banc'}</button>
        </Show>
      </div>
      <Show when={state() === 'connected'}>
        <p class="bench-status" role="status" data-testid="bench-status">
          {/* Before any measure, the time counts from the opening of the link, never from a measure that did not come. */}
          {frame()
            ? `${frame()!.stateText} · ${decimal(frame()!.voltage, 1)} V · ${String(frame()!.current).replace('.', ',')} A · ${plural(points(), 'point', 'points')} · dernière mesure il y a ${since()} s`
            : `En attente de la première mesure… · liaison ouverte il y a ${since()} s`}
        </p>
        <p class="field-hint">Le poste rouvre la liaison toutes les 20 s ; la durée reprendra à la prochaine mesure. Vérifiez que le banc est allumé et que le câble RS232 est bien vissé côté banc.</p>
        <p class="field-hint">{awake() ? 'Mise en veille du poste bloquée pendant la lecture (gestionnaire de session).' : 'Veille non bloquée : laissez le poste sur secteur et désactivez la mise en veille'}</p>
      </Show>
      <Show when={capture()}><p class="field-hint">Dernière capture : {capture()!.replace(/\.bin$/, '.txt')} (journal horodaté, à envoyer par mail pour contrôler le décodage)</p></Show>
      <FieldError message={warning()} />
      <Show when={ints()}>
        {(text) => (
          <div class="notice" role="alert" data-testid="bench-ints">
            <strong>Coupez le secteur : ouvrez l’INTS</strong> {text()}
            <button type="button" class="button secondary" onClick={() => setIntsDone(true)}>C’est fait</button>
          </div>
        )}
      </Show>
      <Show when={hourly()}>
        {(h) => (
          <div class="notice" role="alert" data-testid="bench-hourly">
            <strong>{h().title}</strong> {h().text}
            <button type="button" class="button primary" onClick={() => { const hour = h().hour; setHourSeen(hour); props.onOpenVoltages(hour); }}>Ouvrir les tensions des éléments</button>
            <button type="button" class="button secondary" onClick={() => setHourSeen(h().hour)}>OK</button>
          </div>
        )}
      </Show>
      <Show when={alert()}>
        {(a) => (
          <div class="notice" role="alert">
            <strong>{a().title}</strong> {a().text}
            <Show when={a().toCurve}>
              <button type="button" class="button primary" onClick={() => {
                const curve = document.getElementById('bt-recordings');
                curve?.scrollIntoView({ block: 'start' });
                curve?.focus();
              }}>Aller à la courbe du banc</button>
            </Show>
            <button type="button" class="button secondary" onClick={() => setAlert(null)}>OK</button>
          </div>
        )}
      </Show>
      <Show when={closeAsked()}>
        <Modal title="Décharge en cours de lecture" onClose={() => setCloseAsked(false)}>
          <p>Le banc est encore lu par le poste. Fermer l’application arrête l’enregistrement (les mesures déjà reçues sont sauvegardées).</p>
          <DialogActions onCancel={() => setCloseAsked(false)} cancel="Continuer la lecture" onConfirm={async () => { await autosave.tick(Date.now(), true); await battery_api.battery_live_quit(); }} danger>
            Arrêter et quitter
          </DialogActions>
        </Modal>
      </Show>
    </fieldset>
  );
}
