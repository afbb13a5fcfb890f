// The desk scanner's state and actions: the camera (or a photo) read frame after frame, or a hand scanner typing
// its codes; each reading is checked against the current one, merged, announced with the scan sound and looked
// up in the NS1 catalogue. `ScannerDialog` shows it.
import { createSignal, onCleanup, onMount, type JSX } from 'solid-js';
import { message_of } from '../bridge';
import { read_image, read_photo } from './barcodes';
import {
  accept_reading, code_label, code_state, empty_reading, read_label_text, reading_from_ocr, track_codes,
  type LabelReading, type SeenCode,
} from './labels';
import { close_scan_sound, play_scan_sound, prepare_scan_sound } from './sound';
import { label_ocr, type Lookup } from './catalogue';

export const CAMERA_KEY = 'cahier-vt-camera';
const CAMERA_FAILED =
  'Caméra indisponible : autorisez la caméra pour Quentrovia Studio (Réglages Système › Confidentialité › Caméra), ou importez une photo.';
const NO_BARCODE = 'Aucun code-barres lisible : rapprochez-vous de l’étiquette, ou utilisez la lecture OCR.';
const NOT_RECOGNISED = 'Code non reconnu. Scannez le code du relais ou la date à 6 chiffres du carton.';

export interface ScannerProps {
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
}

/** What the logic reads of the markup: filled through `ref`. */
export interface ScannerElements {
  video?: HTMLVideoElement;
  overlay?: HTMLCanvasElement;
}

export function create_scanner(props: ScannerProps) {
  const [source, setSource] = createSignal<'camera' | 'hand'>('camera');
  const [reading, setReading] = createSignal<LabelReading>(empty_reading());
  const [status, setStatus] = createSignal('');
  const [cameraError, setCameraError] = createSignal<string | null>(null);
  const [devices, setDevices] = createSignal<MediaDeviceInfo[]>([]);
  const [device, setDevice] = createSignal(localStorage.getItem(CAMERA_KEY) ?? '');
  const [found, setFound] = createSignal<Lookup | null>(null);
  const [handText, setHandText] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const els: ScannerElements = {};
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
      els.video!.srcObject = stream;
      await els.video!.play().catch(() => undefined);
      void list_devices();
      timer = setTimeout(tick, 300);
    } catch {
      setCameraError(CAMERA_FAILED);
    }
  };

  const draw_overlay = () => {
    const overlay = els.overlay;
    const ctx = overlay?.getContext('2d');
    if (!overlay || !ctx || !lastImage) return;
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
    const video = els.video;
    if (!stream || !video) return;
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

  const complete = () => {
    const r = reading();
    return !!(r.symbol && r.maker && r.seriesNumber && r.manufactured);
  };

  return {
    props, els, source, setSource, reading, status, cameraError, devices, device, found, handText, setHandText, busy,
    choose_device, import_photo, read_ocr, hand_key, clear, complete,
  };
}

export type ScannerState = ReturnType<typeof create_scanner>;
