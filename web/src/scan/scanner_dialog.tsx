// The desk scanner of relay labels (its state and actions in `scanner_state.ts`): the sources, the reading in
// progress and the owner's action. The owner decides what saving a reading does.
import { For, Show } from 'solid-js';
import { Modal } from '../ui/modal';
import { date_label } from './labels';
import { FieldError } from '../ui/alerts';
import type { Lookup } from './catalogue';
import { Action, DialogActions } from '../ui/dialog_actions';
import { create_scanner, type ScannerProps, type ScannerState } from './scanner_state';
export type { Lookup } from './catalogue';
export { CAMERA_KEY } from './scanner_state';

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

export function ScannerDialog(props: ScannerProps) {
  const s = create_scanner(props);
  const r = () => s.reading();
  return (
    <Modal title={props.title ?? 'Scanner l’étiquette du relais'} onClose={props.onClose} wide>
      <div class="scanner">
        <div class="segmented" role="radiogroup" aria-label="Source de lecture">
          <button type="button" role="radio" aria-checked={s.source() === 'camera'} class="segment" classList={{ current: s.source() === 'camera' }} onClick={() => s.setSource('camera')}>
            Caméra / photo
          </button>
          <button type="button" role="radio" aria-checked={s.source() === 'hand'} class="segment" classList={{ current: s.source() === 'hand' }} onClick={() => s.setSource('hand')}>
            Scannette USB / Bluetooth
          </button>
        </div>
        {s.props.top}
        <div class="scanner-body">
          <ScannerSource s={s} />
          <ScannerReading s={s} />
        </div>
        <DialogActions
          actions={
            <>
              <Action tone="secondary" onClick={s.clear}>
                Effacer la lecture
              </Action>
              <Show
                when={s.props.actions}
                fallback={
                  <Action disabled={!r().symbol && !r().manufactured} onClick={() => s.props.onAction(s.reading())}>
                    {s.props.actionLabel}
                    <Show when={!s.complete()}> (incomplet)</Show>
                  </Action>
                }
              >
                {(actions) => actions()(s.reading(), s.found(), s.clear)}
              </Show>
            </>
          }
        />
      </div>
    </Modal>
  );
}

/** The camera (or a photo) and the hand scanner, one shown at a time. */
function ScannerSource({ s }: { s: ScannerState }) {
  return (
    <div class="scanner-source">
      <div hidden={s.source() !== 'camera'}>
        <div class="scanner-preview">
          <video ref={(el) => (s.els.video = el)} muted playsinline aria-label="Aperçu de la caméra" />
          <canvas ref={(el) => (s.els.overlay = el)} class="scanner-overlay" aria-hidden="true" />
        </div>
        <FieldError message={s.cameraError()} />
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="scanner-camera">Caméra</label>
            <select id="scanner-camera" class="input select" value={s.device()} onChange={(e) => s.choose_device(e.currentTarget.value)}>
              <option value="">Caméra par défaut</option>
              <For each={s.devices()}>{(d, i) => <option value={d.deviceId}>{d.label || `Caméra ${i() + 1}`}</option>}</For>
            </select>
          </div>
        </div>
        <div class="button-row">
          <label class="button secondary file-button">
            Importer une photo
            <input type="file" accept="image/*" class="visually-hidden" data-testid="scanner-photo" onChange={(e) => void s.import_photo(e.currentTarget.files?.[0])} />
          </label>
          <Show when={s.props.projectId}>
            <button type="button" class="button secondary" disabled={s.busy()} onClick={() => void s.read_ocr()}>
              Lire par OCR
            </button>
          </Show>
        </div>
      </div>
      <div hidden={s.source() !== 'hand'}>
        <div class="field">
          <label class="field-label" for="scanner-hand">Code de la scannette</label>
          <input
            id="scanner-hand"
            class="input"
            placeholder="Scannez une étiquette…"
            autocomplete="off"
            value={s.handText()}
            onInput={(e) => s.setHandText(e.currentTarget.value)}
            onKeyDown={s.hand_key}
          />
        </div>
        <p class="field-hint">{HAND_HINT}</p>
      </div>
    </div>
  );
}

/** The reading in progress, its catalogue entry and the owner's checks. */
function ScannerReading({ s }: { s: ScannerState }) {
  const r = () => s.reading();
  return (
    <aside class="scanner-reading" aria-label="Lecture en cours">
      <dl class="data-list">
        <div><dt>Symbole</dt><dd data-testid="reading-symbol">{r().symbol || '—'}</dd></div>
        <div><dt>Constructeur</dt><dd data-testid="reading-maker">{r().maker || '—'}</dd></div>
        <div><dt>Série</dt><dd data-testid="reading-series">{r().seriesLetter || r().seriesNumber ? `${r().seriesLetter}${r().seriesNumber}` : '—'}</dd></div>
        <div><dt>Date de fabrication</dt><dd data-testid="reading-date">{r().manufactured ? date_label(r().manufactured) : '—'}</dd></div>
      </dl>
      <Show when={s.found()}>{(l) => <p class="card-text" data-testid="reading-lookup">{lookup_text(l())}</p>}</Show>
      <Show when={r().symbol && !r().manufactured}>
        <p class="card-note">{DATE_MISSING}</p>
      </Show>
      {s.props.side?.(s.reading(), s.found())}
      <p class="notice" role="status" data-testid="scanner-status">{s.status()}</p>
    </aside>
  );
}
