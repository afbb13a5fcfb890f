// The desk scanner of relay labels: a camera (or a photo) read frame after frame, or a hand scanner typing
// its codes; each reading is checked against the current one, merged, announced with the scan sound and
// looked up in the NS1 catalogue. The owner decides what saving a reading does.
import { For, Show, createSignal, onCleanup, onMount, type JSX } from 'solid-js';
import { Modal } from '../ui/modal';
import { message_of } from '../bridge';
import { read_image, read_photo } from './barcodes';
import {
  accept_reading, code_label, code_state, date_label, empty_reading, read_label_text, reading_from_ocr, track_codes,
  type LabelReading, type SeenCode,
} from './labels';
import { close_scan_sound, play_scan_sound, prepare_scan_sound } from './sound';
import { FieldError } from '../ui/alerts';
import { label_ocr, type Lookup } from './catalogue';
import { Action, DialogActions } from '../ui/dialog_actions';
export type { Lookup } from './catalogue';

export const CAMERA_KEY = 'cahier-vt-camera';
const CAMERA_FAILED =
  'Caméra indisponible : autorisez la caméra pour Quentrovia Studio (Réglages Système › Confidentialité › Caméra), ou importez une photo.';
const NO_BARCODE = 'Aucun code-barres lisible : rapprochez-vous de l’étiquette, ou utilisez la lecture OCR.';
const NOT_RECOGNISED = 'Code non reconnu. Scannez le code du relais ou la date à 6 chiffres du carton.';
const HAND_HINT =
  'Scannette en mode clavier (USB ou Bluetooth), suffixe Entrée ou Tabulation. Scannez le relais, puis le code date du carton si disponible. Fonctionne sans réseau.';
const DATE_MISSING = 'Date de fabrication absente : sur le matériel, elle est sur la vignette « Réception » → « Lire par OCR ».';

export function lookup_text(l: Lookup): string {
  switch (l.kind) {
    case 'single':
      return `Catalogue NS1 : repère ${l.marker} · ${l.designation}`;
    case 'several':
      return 'Plusieurs repères NS1 correspondent : renseignez le repère dans la fiche pour choisir.';
    case 'none':
      return 'Aucune correspondance exacte dans le catalogue NS1. Le repère et la désignation restent à renseigner.';
    default:
      return 'Catalogue NS1 indisponible : complétez le repère et la désignation manuellement.';
  }
}

export function ScannerDialog(props: {
  title?: string;
  projectId?: string | null;
  lookup: (symbol: string) => Promise<Lookup>;
  actionLabel: string;
  onAction: (reading: LabelReading) => void;
  onClose: () => void;
  /** Above the sources: what the reading is for (the owner's choice of line). */
  top?: JSX.Element;
  /** Under the reading: the owner's checks of it. */
  side?: (reading: LabelReading, found: Lookup | null) => JSX.Element;
  /** In place of the action button: the owner's saving buttons, given a way to clear the reading. */
  actions?: (reading: LabelReading, found: Lookup | null, clear: () => void) => JSX.Element;
}) {
  const [source, setSource] = createSignal<'camera' | 'hand'>('camera');
  const [reading, setReading] = createSignal<LabelReading>(empty_reading());
  const [status, setStatus] = createSignal('');
  const [cameraError, setCameraError] = createSignal<string | null>(null);
  const [devices, setDevices] = createSignal<MediaDeviceInfo[]>([]);
  const [device, setDevice] = createSignal(localStorage.getItem(CAMERA_KEY) ?? '');
  const [found, setFound] = createSignal<Lookup | null>(null);
  const [handText, setHandText] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  let video!: HTMLVideoElement;
  let overlay!: HTMLCanvasElement;
  let stream: MediaStream | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let applying = false;
  let frame = 0;
  let codes = new Map<string, SeenCode>();
  let lastImage: HTMLCanvasElement | null = null;
  const refreshTimers: ReturnType<typeof setTimeout>[] = [];

  const offer = async (incoming: LabelReading) => {
    const outcome = accept_reading(reading(), incoming);
    if (outcome.kind === 'ignored') return;
    setStatus(outcome.message);
    if (outcome.kind !== 'merged') return;
    setReading(outcome.reading);
    void play_scan_sound();
    if (outcome.reading.symbol) {
      try {
        setFound(await props.lookup(outcome.reading.symbol));
      } catch {
        setFound({ kind: 'unavailable' });
      }
    }
  };

  const list_devices = async () => {
    try {
      const all = await navigator.mediaDevices.enumerateDevices();
      setDevices(all.filter((d) => d.kind === 'videoinput'));
    } catch {
      setDevices([]);
    }
  };

  const stop_camera = () => {
    clearTimeout(timer);
    stream?.getTracks().forEach((t) => t.stop());
    stream = null;
  };

  const open_stream = (deviceId: string) =>
    navigator.mediaDevices.getUserMedia({
      audio: false,
      video: {
        width: { ideal: 1920 },
        height: { ideal: 1080 },
        ...(deviceId ? { deviceId: { exact: deviceId } } : { facingMode: { ideal: 'environment' } }),
      },
    });

  const start_camera = async () => {
    stop_camera();
    setCameraError(null);
    try {
      try {
        stream = await open_stream(device());
      } catch (e) {
        if (!device()) throw e;
        stream = await open_stream('');
      }
      video.srcObject = stream;
      await video.play().catch(() => undefined);
      void list_devices();
      timer = setTimeout(tick, 300);
    } catch {
      setCameraError(CAMERA_FAILED);
    }
  };

  const draw_overlay = () => {
    const ctx = overlay?.getContext('2d');
    if (!ctx || !lastImage) return;
    overlay.width = lastImage.width;
    overlay.height = lastImage.height;
    ctx.clearRect(0, 0, overlay.width, overlay.height);
    ctx.lineWidth = 4;
    ctx.font = '24px sans-serif';
    for (const c of codes.values()) {
      const state = code_state(c, frame);
      ctx.strokeStyle = state === 'ok' ? '#1f9d55' : state === 'seen' ? '#f39721' : state === 'lost' ? '#9aa5b1' : '#5a6f8c';
      ctx.beginPath();
      c.points.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
      ctx.closePath();
      ctx.stroke();
      ctx.fillStyle = ctx.strokeStyle;
      const p = c.points[0];
      if (p) ctx.fillText(code_label(c.text), p.x, Math.max(24, p.y - 8));
    }
  };

  const tick = async () => {
    if (!stream) return;
    if (!applying && video.videoWidth > 0) {
      applying = true;
      try {
        const result = await read_image(video, video.videoWidth, video.videoHeight);
        frame += 1;
        lastImage = result.canvas;
        codes = track_codes(codes, result.codes, frame, performance.now());
        draw_overlay();
        if (result.reading.symbol || result.reading.manufactured) await offer(result.reading);
      } catch {
        // A frame that cannot be read is skipped.
      } finally {
        applying = false;
      }
    }
    timer = setTimeout(tick, 450);
  };

  const choose_device = (id: string) => {
    setDevice(id);
    localStorage.setItem(CAMERA_KEY, id);
    void start_camera();
  };

  const import_photo = async (file: File | undefined) => {
    if (!file) return;
    setStatus('Lecture de la photo…');
    try {
      const result = await read_photo(file);
      lastImage = result.canvas;
      if (!result.reading.symbol) setStatus(NO_BARCODE);
      if (result.reading.symbol || result.reading.manufactured) await offer(result.reading);
    } catch {
      setStatus('Image illisible.');
    }
  };

  const read_ocr = async () => {
    const image = lastImage;
    if (!image) {
      setStatus('Cadrez d’abord l’étiquette (caméra) ou importez une photo.');
      return;
    }
    setBusy(true);
    setStatus('Lecture OCR Mistral…');
    try {
      let next = reading();
      for (const annotation of await label_ocr(props.projectId, image)) next = reading_from_ocr(next, annotation);
      await offer(next);
    } catch (failure) {
      setStatus(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  const hand_key = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && !(e.key === 'Tab' && handText().trim())) return;
    e.preventDefault();
    const text = handText().trim();
    setHandText('');
    const r = read_label_text(text);
    if (!r) {
      if (text) setStatus(NOT_RECOGNISED);
      return;
    }
    void offer(r);
  };

  const clear = () => {
    setReading(empty_reading());
    setFound(null);
    setStatus('');
  };

  onMount(() => {
    prepare_scan_sound();
    void start_camera();
    const onChange = () => void list_devices();
    navigator.mediaDevices?.addEventListener?.('devicechange', onChange);
    refreshTimers.push(setTimeout(onChange, 3000), setTimeout(onChange, 8000));
    onCleanup(() => navigator.mediaDevices?.removeEventListener?.('devicechange', onChange));
  });
  onCleanup(() => {
    stop_camera();
    refreshTimers.forEach(clearTimeout);
    close_scan_sound();
  });

  const r = () => reading();
  const complete = () => !!(r().symbol && r().maker && r().seriesNumber && r().manufactured);

  return (
    <Modal title={props.title ?? 'Scanner l’étiquette du relais'} onClose={props.onClose} wide>
      <div class="scanner">
        <div class="segmented" role="radiogroup" aria-label="Source de lecture">
          <button type="button" role="radio" aria-checked={source() === 'camera'} class="segment" classList={{ current: source() === 'camera' }} onClick={() => setSource('camera')}>
            Caméra / photo
          </button>
          <button type="button" role="radio" aria-checked={source() === 'hand'} class="segment" classList={{ current: source() === 'hand' }} onClick={() => setSource('hand')}>
            Scannette USB / Bluetooth
          </button>
        </div>
        {props.top}
        <div class="scanner-body">
          <div class="scanner-source">
            <div hidden={source() !== 'camera'}>
              <div class="scanner-preview">
                <video ref={video} muted playsinline aria-label="Aperçu de la caméra" />
                <canvas ref={overlay} class="scanner-overlay" aria-hidden="true" />
              </div>
              <FieldError message={cameraError()} />
              <div class="field-row">
                <div class="field">
                  <label class="field-label" for="scanner-camera">Caméra</label>
                  <select id="scanner-camera" class="input select" value={device()} onChange={(e) => choose_device(e.currentTarget.value)}>
                    <option value="">Caméra par défaut</option>
                    <For each={devices()}>{(d, i) => <option value={d.deviceId}>{d.label || `Caméra ${i() + 1}`}</option>}</For>
                  </select>
                </div>
              </div>
              <div class="button-row">
                <label class="button secondary file-button">
                  Importer une photo
                  <input type="file" accept="image/*" class="visually-hidden" data-testid="scanner-photo" onChange={(e) => void import_photo(e.currentTarget.files?.[0])} />
                </label>
                <Show when={props.projectId}>
                  <button type="button" class="button secondary" disabled={busy()} onClick={() => void read_ocr()}>
                    Lire par OCR
                  </button>
                </Show>
              </div>
            </div>
            <div hidden={source() !== 'hand'}>
              <div class="field">
                <label class="field-label" for="scanner-hand">Code de la scannette</label>
                <input
                  id="scanner-hand"
                  class="input"
                  placeholder="Scannez une étiquette…"
                  autocomplete="off"
                  value={handText()}
                  onInput={(e) => setHandText(e.currentTarget.value)}
                  onKeyDown={hand_key}
                />
              </div>
              <p class="field-hint">{HAND_HINT}</p>
            </div>
          </div>
          <aside class="scanner-reading" aria-label="Lecture en cours">
            <dl class="data-list">
              <div><dt>Symbole</dt><dd data-testid="reading-symbol">{r().symbol || '—'}</dd></div>
              <div><dt>Constructeur</dt><dd data-testid="reading-maker">{r().maker || '—'}</dd></div>
              <div><dt>Série</dt><dd data-testid="reading-series">{r().seriesLetter || r().seriesNumber ? `${r().seriesLetter}${r().seriesNumber}` : '—'}</dd></div>
              <div><dt>Date de fabrication</dt><dd data-testid="reading-date">{r().manufactured ? date_label(r().manufactured) : '—'}</dd></div>
            </dl>
            <Show when={found()}>{(l) => <p class="card-text" data-testid="reading-lookup">{lookup_text(l())}</p>}</Show>
            <Show when={r().symbol && !r().manufactured}>
              <p class="card-note">{DATE_MISSING}</p>
            </Show>
            {props.side?.(reading(), found())}
            <p class="notice" role="status" data-testid="scanner-status">{status()}</p>
          </aside>
        </div>
        <DialogActions
          actions={
            <>
              <Action tone="secondary" onClick={clear}>
                Effacer la lecture
              </Action>
              <Show
                when={props.actions}
                fallback={
                  <Action disabled={!r().symbol && !r().manufactured} onClick={() => props.onAction(reading())}>
                    {props.actionLabel}
                    <Show when={!complete()}> (incomplet)</Show>
                  </Action>
                }
              >
                {(actions) => actions()(reading(), found(), clear)}
              </Show>
            </>
          }
        />
      </div>
    </Modal>
  );
}

