// "Décharges batteries": the project's discharge tests, imported from bench files or read live from the
// serial bench, with their dossier and curve PDFs.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { ArrowLeft } from '../ui/icons';
import { listen, message_of, shell } from '../bridge';
import { BUS, CORE_EVENTS, emit, on } from '../events';
import { is_open, type Project } from '../api/studio';
import { battery_api, type BatteryDoc, type BatteryItem } from '../api/battery';
import {
  AUTOSAVE_WARNING, LiveAutosave, LiveRecorder, decode_frame, duration_text, parse_bench_file, summary, write_bench_file, type Frame,
  type Recording,
} from './bench';
import { MAX_RECORDINGS, curve_pdf, dossier_pdf, main_recording, new_test, test_file_base } from './doc';

export default function BatteryPanel(props: { project: Project; onBack: () => void }) {
  const [items, setItems] = createSignal<BatteryItem[] | null>(null);
  const [canEdit, setCanEdit] = createSignal(false);
  const [editing, setEditing] = createSignal<{ item: BatteryItem | null; doc: BatteryDoc } | null>(null);
  const [note, setNote] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      const l = await battery_api.battery_test_list(props.project.id);
      setItems(l.items);
      setCanEdit(l.canEdit && is_open(props.project.status));
    } catch (failure) {
      setItems((old) => old ?? []);
      toast_failure(failure);
    }
  };
  onMount(() => void reload());
  const off = on(BUS.businessSynced, () => void reload());
  onCleanup(off);

  const fromFiles = async (files: FileList | null) => {
    if (!files || files.length === 0) return;
    const recordings: Recording[] = [];
    const problems: string[] = [];
    for (const f of [...files]) {
      try {
        recordings.push(parse_bench_file(f.name, new Uint8Array(await f.arrayBuffer())));
      } catch (e) {
        problems.push((e as Error).message);
      }
    }
    if (problems.length) setNote(problems.join(' '));
    if (recordings.length === 0) return;
    setEditing({ item: null, doc: new_test(props.project, props.project.details.post ?? '', recordings) });
  };

  return (
    <section class="page" aria-labelledby="battery-title">
      <div class="page-back">
        <button type="button" class="button secondary" onClick={props.onBack}><ArrowLeft size={16} aria-hidden="true" /> {props.project.name}</button>
      </div>
      <PageHeader id="battery-title" title="Décharges batterie" subtitle="Essais d’autonomie : fichiers du banc, lecture en direct, dossier et courbe." />
      <Show when={canEdit()}>
        <div class="toolbar">
          <label class="button primary" for="bench-files">Depuis un fichier du banc</label>
          <input id="bench-files" class="visually-hidden" type="file" accept=".txt" multiple onChange={(e) => void fromFiles(e.currentTarget.files)} />
          <button type="button" class="button secondary" onClick={() => setEditing({ item: null, doc: new_test(props.project, props.project.details.post ?? '', []) })}>Nouvel essai</button>
        </div>
      </Show>
      <Show when={note()}><p class="notice" role="status" data-testid="battery-note">{note()}</p></Show>
      <Show when={items()} fallback={<p class="card-text" role="status">Chargement des essais…</p>}>
        <Show when={items()!.length > 0} fallback={<p class="empty-state">Aucun essai de décharge sur ce chantier.</p>}>
          <ul class="stack" aria-label="Essais de décharge">
            <For each={items()!}>
              {(i) => (
                <li class="card toolbar">
                  <button type="button" class="link-button" onClick={() => setEditing({ item: i, doc: structuredClone(i.doc) })}>{String(i.doc.titre ?? 'Essai')} · {String(i.doc.date ?? '')}</button>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
      <Show when={editing()}>
        {(e) => <BatteryEditor project={props.project} item={e().item} doc={e().doc} canEdit={canEdit()} onDone={async (m) => { setEditing(null); if (m) setNote(m); await reload(); }} />}
      </Show>
    </section>
  );
}

function BatteryEditor(props: { project: Project; item: BatteryItem | null; doc: BatteryDoc; canEdit: boolean; onDone: (m?: string) => Promise<void> }) {
  const [doc, setDoc] = createSignal<BatteryDoc>(props.doc);
  const [item, setItem] = createSignal<BatteryItem | null>(props.item);
  const [busy, setBusy] = createSignal(false);
  const [note, setNote] = createSignal<string | null>(null);
  const [live, setLive] = createSignal(false);
  const set = (patch: Record<string, unknown>) => setDoc({ ...doc(), ...patch });
  const s = (k: string) => String(doc()[k] ?? '');
  const recordings = () => (doc().enregistrements as Recording[] | undefined) ?? [];

  const save = async (localOnly = false): Promise<boolean> => {
    setBusy(true);
    try {
      const saved = await battery_api.battery_test_save(props.project.id, item()?.id ?? null, item()?.revision ?? 0, doc(), localOnly);
      setItem(saved);
      emit(BUS.batteryTestsChanged, { id: saved.id });
      setNote(localOnly ? 'Essai enregistré sur ce poste — envoyé au serveur à la fin de la décharge.' : 'Essai de décharge enregistré.');
      return true;
    } catch (failure) {
      toast_failure(failure);
      return false;
    } finally {
      setBusy(false);
    }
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
      const bytes = kind === 'curve' ? await curve_pdf(doc()) : await dossier_pdf(doc());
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
        problems.push((e as Error).message);
      }
    }
    setNote(problems.join(' ') || null);
    const all = [...recordings(), ...added].slice(0, MAX_RECORDINGS);
    set({ enregistrements: all, principal: doc().principal ?? all[0]?.id ?? null });
  };
  const field = (k: string, l: string) => (
    <div class="field">
      <label class="field-label" for={`bt-${k}`}>{l}</label>
      <input id={`bt-${k}`} class="input" readOnly={!props.canEdit} value={s(k)} onInput={(e) => set({ [k]: e.currentTarget.value })} />
    </div>
  );

  return (
    <Modal title={s('titre') || 'Essai de décharge'} onClose={() => void props.onDone()} busy={busy() || live()} wide>
      <div class="form-stack">
        <div class="field-row three">{field('titre', 'Titre')}{field('poste', 'Poste')}{field('reference', 'Référence')}</div>
        <div class="field-row three">{field('capacite', 'Capacité (Ah)')}{field('iMca', 'Courant MCA (A)')}{field('temperature', 'Température (°C)')}</div>
        <fieldset class="fieldset">
          <legend>Enregistrements du banc</legend>
          <For each={recordings()}>
            {(r) => {
              const sum = summary(r);
              return (
                <div class="card" data-testid="bench-recording">
                  <p><strong>{r.fichier}</strong> · {r.points.length} point(s){r.ignorees ? ` · ${r.ignorees} ligne(s) ignorée(s)` : ''}</p>
                  <p class="card-text">Durée {duration_text(sum.duration)} · capacité mesurée {sum.measured.toFixed(1)} Ah · recalculée {sum.recalculated.toFixed(1)} Ah · {sum.end}</p>
                </div>
              );
            }}
          </For>
          <Show when={props.canEdit && recordings().length < MAX_RECORDINGS}>
            <label class="button secondary" for="bench-more">Ajouter un fichier du banc</label>
            <input id="bench-more" class="visually-hidden" type="file" accept=".txt" multiple onChange={(e) => void addFiles(e.currentTarget.files)} />
          </Show>
        </fieldset>
        <Show when={props.canEdit}>
          <LiveBench doc={doc()} onRecording={(r) => {
            const others = recordings().filter((x) => x.id !== r.id);
            set({ enregistrements: [...others, r].slice(-MAX_RECORDINGS), principal: doc().principal ?? r.id });
          }} onRunning={setLive} saveLocal={() => save(true)} />
        </Show>
        <Show when={note()}><p class="notice" role="status" data-testid="battery-doc-note">{note()}</p></Show>
        <div class="dialog-actions">
          <Show when={props.canEdit}>
            <button type="button" class="button primary" disabled={busy() || live()} onClick={() => void save()}>Enregistrer</button>
            <Show when={item()}><button type="button" class="button danger" disabled={busy() || live()} onClick={() => void remove()}>Supprimer</button></Show>
          </Show>
          <button type="button" class="button secondary" disabled={busy() || !main_recording(doc())} onClick={() => void file('curve')}>Courbe PDF</button>
          <button type="button" class="button secondary" disabled={busy()} onClick={() => void file('dossier')}>Dossier PDF</button>
        </div>
      </div>
    </Modal>
  );
}

/** The live reading of the serial bench: frames into a recording, autosaved while it runs. */
function LiveBench(props: { doc: BatteryDoc; onRecording: (r: Recording) => void; onRunning: (on: boolean) => void; saveLocal: () => Promise<boolean> }) {
  const [ports, setPorts] = createSignal<string[]>([]);
  const [port, setPort] = createSignal(localStorage.getItem('quentrovia-banc-port') ?? '');
  const [state, setState] = createSignal<'idle' | 'connected'>('idle');
  const [frame, setFrame] = createSignal<Frame | null>(null);
  const [points, setPoints] = createSignal(0);
  const [capture, setCapture] = createSignal<string | null>(null);
  const [awake, setAwake] = createSignal<boolean | null>(null);
  const [alert, setAlert] = createSignal<{ title: string; text: string } | null>(null);
  const [warning, setWarning] = createSignal<string | null>(null);
  const [closeAsked, setCloseAsked] = createSignal(false);
  const [lastFrameAt, setLastFrameAt] = createSignal(0);
  const [now, setNow] = createSignal(Date.now());
  const recorder = new LiveRecorder();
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
    localStorage.setItem('quentrovia-banc-port', port());
    unlisten.push(await listen<{ frame: string; at: number }>(CORE_EVENTS.batteryFrame, (p) => {
      setLastFrameAt(Date.now());
      const f = decode_frame(p.frame);
      if (!f) return;
      setFrame(f);
      const added = recorder.frame(f, p.at || Date.now());
      if (recorder.recording && added) {
        setPoints(recorder.recording.points.length);
        props.onRecording({ ...recorder.recording, points: recorder.recording.points });
      }
      if (recorder.recording) void autosave.tick(Date.now(), recorder.finished);
    }));
    unlisten.push(await listen<{ error?: string }>(CORE_EVENTS.batteryClosed, (p) => {
      recorder.interrupted();
      setState('idle');
      props.onRunning(false);
      if (p?.error) setAlert({ title: 'Lecture du banc interrompue', text: `${p.error} Rebranchez l’adaptateur USB du câble, puis cliquez sur « Reprendre » : la courbe continue là où elle s’est arrêtée.` });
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
        if (state() === 'connected' && Date.now() - lastFrameAt() > 15_000 && !alert()) {
          setAlert({ title: 'Le banc ne répond plus', text: `Aucune mesure depuis ${duration_text((Date.now() - lastFrameAt()) / 1000)}. Câble RS232 débranché ou banc éteint : rebranchez le câble, vissé côté banc et côté poste. La lecture reprend seule dès la prochaine mesure.` });
          void shell('window.request_user_attention', {}).catch(() => {});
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
          {frame() ? `${frame()!.stateText} · ${frame()!.voltage.toFixed(1)} V · ${frame()!.current} A · ${points()} point(s)` : 'En attente de la première mesure…'}
          {' · '}dernière mesure il y a {Math.max(0, Math.round((now() - lastFrameAt()) / 1000))} s
        </p>
        <p class="field-hint">Le poste rouvre la liaison toutes les 20 s ; la durée reprendra à la prochaine mesure. Vérifiez que le banc est allumé et que le câble RS232 est bien vissé côté banc.</p>
        <p class="field-hint">{awake() ? 'Mise en veille du poste bloquée pendant la lecture (gestionnaire de session).' : 'Veille non bloquée : laissez le poste sur secteur et désactivez la mise en veille'}</p>
      </Show>
      <Show when={capture()}><p class="field-hint">Dernière capture : {capture()!.replace(/\.bin$/, '.txt')} (journal horodaté, à envoyer par mail pour contrôler le décodage)</p></Show>
      <Show when={warning()}><p class="field-error" role="alert">{warning()}</p></Show>
      <Show when={alert()}>
        {(a) => (
          <div class="notice" role="alert">
            <strong>{a().title}</strong> {a().text}
            <button type="button" class="button secondary" onClick={() => setAlert(null)}>OK</button>
          </div>
        )}
      </Show>
      <Show when={closeAsked()}>
        <Modal title="Décharge en cours de lecture" onClose={() => setCloseAsked(false)}>
          <p>Le banc est encore lu par le poste. Fermer l’application arrête l’enregistrement (les mesures déjà reçues sont sauvegardées).</p>
          <div class="dialog-actions">
            <button type="button" class="button secondary" onClick={() => setCloseAsked(false)}>Continuer la lecture</button>
            <button type="button" class="button danger" onClick={async () => { await autosave.tick(Date.now(), true); await battery_api.battery_live_quit(); }}>Arrêter et quitter</button>
          </div>
        </Modal>
      </Show>
    </fieldset>
  );
}
