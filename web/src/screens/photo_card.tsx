// "Votre photo de profil": choosing a photo, cropping it to a square and keeping it on this workstation; in
// central mode the avatar is then copied to the central account.
import { Show, createSignal, onCleanup } from 'solid-js';
import { Modal } from '../ui/modal';
import { local_mode, user } from '../session/session';
import { photo_line, sync_photo } from '../session/central_state';
import {
  AVATAR_SIDE, CENTRED, EMPTY_IMAGE, OLD_PHOTO, REMOVE_FAILED, REREAD_FAILED, SAVE_FAILED, SOURCE_SIDE, UNDECODABLE, UNREADABLE_FILE,
  avatar_of, crop_square, dragged, file_problem, position_text, remove_photo, source_of, store_photo, valid_settings,
  type CropSettings,
} from '../session/photo';

interface Editing {
  image: HTMLImageElement;
  source: string;
  settings: CropSettings;
  note: string | null;
}

const read_data_url = (file: Blob) =>
  new Promise<string>((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(new Error(UNREADABLE_FILE));
    r.readAsDataURL(file);
  });

const decode = (url: string, failure: string) =>
  new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.onload = () => (img.naturalWidth && img.naturalHeight ? resolve(img) : reject(new Error(EMPTY_IMAGE)));
    img.onerror = () => reject(new Error(failure));
    img.src = url;
  });

/** An image drawn over white into a canvas of w × h, as JPEG. */
function jpeg(draw: (c: CanvasRenderingContext2D) => void, w: number, h: number, quality: number): string {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d')!;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, w, h);
  draw(ctx);
  return canvas.toDataURL('image/jpeg', quality);
}

export function PhotoCard() {
  const [error, setError] = createSignal<string | null>(null);
  const [editing, setEditing] = createSignal<Editing | null>(null);
  const id = () => user()?.id ?? '';
  let input!: HTMLInputElement;

  const choose = async (file: File | undefined) => {
    input.value = '';
    if (!file) return;
    setError(null);
    const problem = file_problem(file);
    if (problem) return setError(problem);
    try {
      const url = await read_data_url(file);
      const image = await decode(url, UNDECODABLE);
      // The source kept is the image redrawn over white, 1,600 pixels at most on its longer side.
      const k = Math.min(1, SOURCE_SIDE / Math.max(image.naturalWidth, image.naturalHeight));
      const w = Math.max(1, Math.round(image.naturalWidth * k));
      const h = Math.max(1, Math.round(image.naturalHeight * k));
      const source = jpeg((c) => c.drawImage(image, 0, 0, w, h), w, h, 0.88);
      setEditing({ image: await decode(source, UNDECODABLE), source, settings: CENTRED, note: null });
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : UNREADABLE_FILE);
    }
  };

  const recrop = async () => {
    setError(null);
    const avatar = avatar_of(id());
    if (!avatar) return;
    const stored = source_of(id());
    try {
      if (stored && stored.avatar === avatar) {
        setEditing({ image: await decode(stored.source, REREAD_FAILED), source: stored.source, settings: valid_settings(stored.settings) ?? CENTRED, note: null });
      } else {
        setEditing({ image: await decode(avatar, REREAD_FAILED), source: avatar, settings: CENTRED, note: OLD_PHOTO });
      }
    } catch {
      setError(REREAD_FAILED);
    }
  };

  const validate = (e: Editing, settings: CropSettings) => {
    try {
      const w = e.image.naturalWidth;
      const h = e.image.naturalHeight;
      const sq = crop_square(w, h, settings);
      const avatar = jpeg((c) => c.drawImage(e.image, sq.left, sq.top, sq.side, sq.side, 0, 0, AVATAR_SIDE, AVATAR_SIDE), AVATAR_SIDE, AVATAR_SIDE, 0.9);
      store_photo(id(), e.source, settings, avatar);
      setEditing(null);
      if (!local_mode()) void sync_photo();
    } catch {
      setError(SAVE_FAILED);
      setEditing(null);
    }
  };

  const remove = () => {
    setError(null);
    try {
      remove_photo(id());
      if (!local_mode()) void sync_photo();
    } catch {
      setError(REMOVE_FAILED);
    }
  };

  return (
    <div class="stack photo-editor">
      <h3 class="setting-title">Votre photo de profil</h3>
      <input ref={input} id="profile-photo-file" class="visually-hidden" type="file" accept="image/jpeg,image/png,image/webp,.jpg,.jpeg,.png,.webp,.heic,.heif" onChange={(e) => void choose(e.currentTarget.files?.[0])} />
      <div class="button-row">
        <label class="button secondary" for="profile-photo-file">Choisir une photo</label>
        <Show when={avatar_of(id())}>
          <button type="button" class="button secondary" onClick={() => void recrop()}>
            Recadrer
          </button>
          <button type="button" class="button secondary" onClick={remove}>
            Retirer
          </button>
        </Show>
      </div>
      <Show when={error()}>
        <div class="field-error" role="alert">
          <strong>Photo non enregistrée</strong>
          <p>{error()}</p>
        </div>
      </Show>
      <Show when={!local_mode() && photo_line()}>
        <p class="card-note" role="status">{photo_line()}</p>
      </Show>
      <Show when={editing()}>{(e) => <CropDialog editing={e()} onCancel={() => setEditing(null)} onValidate={(s) => validate(e(), s)} />}</Show>
    </div>
  );
}

const PREVIEW = 240;

function CropDialog(props: { editing: Editing; onCancel: () => void; onValidate: (s: CropSettings) => void }) {
  const [s, setS] = createSignal<CropSettings>(props.editing.settings);
  const w = props.editing.image.naturalWidth;
  const h = props.editing.image.naturalHeight;
  // The preview shows the crop square at PREVIEW pixels: the displayed scale follows the zoom.
  const scale = () => PREVIEW / crop_square(w, h, s()).side;
  const style = () => {
    const sq = crop_square(w, h, s());
    const k = scale();
    return { width: `${w * k}px`, height: `${h * k}px`, transform: `translate(${-sq.left * k}px, ${-sq.top * k}px)` };
  };
  let drag: { x: number; y: number } | null = null;
  const move = (e: PointerEvent) => {
    if (!drag) return;
    setS((v) => dragged(v, w, h, e.clientX - drag!.x, e.clientY - drag!.y, scale()));
    drag = { x: e.clientX, y: e.clientY };
  };
  const up = () => (drag = null);
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  onCleanup(() => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
  });
  const slider = (key: keyof CropSettings, label: string, min: number, max: number, text: (v: number) => string) => (
    <div class="field">
      <label class="field-label" for={`crop-${key}`}>
        {label} · {text(s()[key])}
      </label>
      <input id={`crop-${key}`} type="range" min={min} max={max} step={0.01} value={s()[key]} onInput={(e) => setS((v) => ({ ...v, [key]: Number(e.currentTarget.value) }))} />
    </div>
  );
  return (
    <Modal title="Recadrer votre photo" onClose={props.onCancel}>
      <div class="stack crop-dialog">
        <Show when={props.editing.note}>
          <p class="notice notice-warning">{props.editing.note}</p>
        </Show>
        <div
          class="crop-preview"
          data-testid="crop-preview"
          style={{ width: `${PREVIEW}px`, height: `${PREVIEW}px` }}
          onPointerDown={(e) => {
            e.preventDefault();
            drag = { x: e.clientX, y: e.clientY };
          }}
        >
          <img src={props.editing.source} alt="Aperçu du cadrage" draggable={false} style={style()} />
        </div>
        {slider('zoom', 'Zoom', 1, 4, (v) => `${Math.round(v * 100)} %`)}
        {slider('x', 'Position horizontale', -1, 1, position_text)}
        {slider('y', 'Position verticale', -1, 1, position_text)}
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => setS(CENTRED)}>
            Recentrer la photo
          </button>
          <button type="button" class="button secondary" onClick={props.onCancel}>
            Annuler
          </button>
          <button type="button" class="button primary" onClick={() => props.onValidate(s())}>
            Valider le cadrage
          </button>
        </div>
      </div>
    </Modal>
  );
}
