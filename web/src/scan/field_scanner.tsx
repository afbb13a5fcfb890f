// The field mode's full-screen label scanner: the rear camera read every 220 ms until the symbol and the date are
// read (or 1,200 ms after the symbol), its lamp where the camera has one, and a photo when the camera will not do.
// It hands the reading and the frame over; what the reading fills is the owner's, and so is closing the scan
// sound when the screen is left (the sound of the last reading is still playing when the scanner closes).
import { Show, createSignal, onCleanup, onMount } from 'solid-js';
import * as Dialog from '@kobalte/core/dialog';
import { DialogActions } from '../ui/dialog_actions';
import { X } from '../ui/icons';
import { read_image, read_photo, scaled_canvas } from './barcodes';
import { FIELD_SCAN, field_scan_step, start_field_scan } from './field_scan';
import type { LabelReading } from './labels';
import { play_scan_sound, prepare_scan_sound } from './sound';
import './field_scanner.css';

type Torch = MediaTrackCapabilities & { torch?: boolean };

export function FieldScanner(props: { onDone: (reading: LabelReading, frame: HTMLCanvasElement | null) => void; onClose: () => void }) {
  const [status, setStatus] = createSignal<string>(FIELD_SCAN.opening);
  const [camera, setCamera] = createSignal<'opening' | 'on' | 'failed'>('opening');
  const [torch, setTorch] = createSignal<boolean | null>(null);
  const [reading, setReading] = createSignal(false);
  let video!: HTMLVideoElement;
  let stream: MediaStream | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let state = start_field_scan();
  let ended = false;

  const stop = () => {
    clearTimeout(timer);
    stream?.getTracks().forEach((t) => t.stop());
    stream = null;
  };

  const finish = (r: LabelReading, frame: HTMLCanvasElement | null) => {
    if (ended) return;
    ended = true;
    stop();
    navigator.vibrate?.(FIELD_SCAN.vibrateMs);
    void play_scan_sound();
    props.onDone(r, frame);
  };

  const tick = async () => {
    if (!stream || ended) return;
    if (video.videoWidth > 0) {
      let frame: LabelReading | null = null;
      try {
        frame = (await read_image(video, video.videoWidth, video.videoHeight, FIELD_SCAN.frameSide)).reading;
      } catch {
        frame = null; // a frame that cannot be read is skipped
      }
      const step = field_scan_step(state, frame, performance.now());
      state = step.state;
      if (step.status) setStatus(step.status);
      if (step.done) {
        finish(state.reading, scaled_canvas(video, video.videoWidth, video.videoHeight, FIELD_SCAN.handSide).canvas);
        return;
      }
    }
    timer = setTimeout(() => void tick(), FIELD_SCAN.everyMs);
  };

  const open = async () => {
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: false,
        video: { facingMode: { ideal: 'environment' }, width: { ideal: 1920 }, height: { ideal: 1080 } },
      });
      video.srcObject = stream;
      await video.play().catch(() => undefined);
      const track = stream.getVideoTracks()[0];
      setTorch((track?.getCapabilities?.() as Torch | undefined)?.torch ? false : null);
      setCamera('on');
      setStatus(FIELD_SCAN.framing);
      timer = setTimeout(() => void tick(), FIELD_SCAN.firstMs);
    } catch {
      stop();
      setCamera('failed');
      setStatus(FIELD_SCAN.cameraFailed);
    }
  };

  const toggle_torch = async () => {
    const track = stream?.getVideoTracks()[0];
    if (!track || torch() === null) return;
    const on = !torch();
    try {
      await track.applyConstraints({ advanced: [{ torch: on } as MediaTrackConstraintSet] });
      setTorch(on);
    } catch {
      setTorch(null);
    }
  };

  const photo = async (file: File | undefined) => {
    if (!file) return;
    setReading(true);
    try {
      const result = await read_photo(file);
      finish(result.reading, result.canvas);
    } catch {
      setStatus('Image illisible.');
    } finally {
      setReading(false);
    }
  };

  onMount(() => {
    prepare_scan_sound();
    void open();
  });
  onCleanup(() => {
    ended = true;
    stop();
  });

  return (
    <Dialog.Root open modal onOpenChange={(o) => !o && props.onClose()}>
      <Dialog.Portal>
        <Dialog.Content class="field-scanner" aria-describedby="field-scanner-status">
          <div class="field-scanner-head">
            <Dialog.Title class="dialog-title">Scanner l’étiquette</Dialog.Title>
            <Dialog.CloseButton class="icon-button" aria-label="Fermer">
              <X size={22} aria-hidden="true" />
            </Dialog.CloseButton>
          </div>
          <div class="field-scanner-view" hidden={camera() === 'failed'}>
            <video ref={video} muted playsinline aria-label="Aperçu de la caméra" />
            <div class="field-scanner-frame" aria-hidden="true" />
          </div>
          <p id="field-scanner-status" class="field-scanner-status" role="status" data-testid="field-scanner-status">{status()}</p>
          <DialogActions
            class="field-scanner-actions"
            actions={
              <>
                <Show when={torch() !== null}>
                  <button type="button" class="button secondary" aria-pressed={!!torch()} onClick={() => void toggle_torch()}>
                    {torch() ? FIELD_SCAN.torchOff : FIELD_SCAN.torchOn}
                  </button>
                </Show>
                <label class="button secondary file-button" aria-disabled={reading()}>
                  {camera() === 'failed' ? FIELD_SCAN.photo : FIELD_SCAN.photoFallback}
                  <input type="file" accept="image/*" capture="environment" class="visually-hidden" data-testid="field-scanner-photo" disabled={reading()} onChange={(e) => void photo(e.currentTarget.files?.[0])} />
                </label>
              </>
            }
          />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
