// The account photo kept on this workstation: the avatar (a 384 × 384 JPEG), the source image it was cropped
// from with the crop settings, and the marker that asks for its copy to the central account. The checks of a
// chosen file and the crop geometry are pure; storing restores the source entry when the avatar cannot be
// written, so that a failed save leaves the former photo whole.
import { createSignal } from 'solid-js';

export const JPEG = 'data:image/jpeg;base64,';
export const MAX_FILE_BYTES = 8_388_608;
export const AVATAR_SIDE = 384;
export const SOURCE_SIDE = 1600;
export const photo_key = (id: string) => `quentrovia-photo:${id}`;
export const sync_key = (id: string) => `quentrovia-photo-sync:${id}`;
export const source_key = (id: string) => `quentrovia-photo-source:${id}`;

export const SAVE_FAILED = 'Impossible d’enregistrer ce cadrage. Vérifiez l’espace disponible puis réessayez.';
export const UNREADABLE_FILE = 'Impossible de lire ce fichier. S’il est dans iCloud, téléchargez-le sur votre Mac puis réessayez.';
export const UNDECODABLE = 'Impossible de décoder cette image. Ouvrez-la dans Aperçu ou Photos, exportez-la en JPEG, puis réessayez.';
export const EMPTY_IMAGE = 'Image illisible.';
export const OLD_PHOTO = 'Cette ancienne photo ne contient plus les bords d’origine. Choisissez à nouveau le fichier original pour retrouver toute la marge de recadrage.';
export const REREAD_FAILED = 'Impossible de relire la photo. Choisissez à nouveau le fichier original.';
export const REMOVE_FAILED = 'Impossible de supprimer la photo.';

export interface CropSettings {
  zoom: number;
  x: number;
  y: number;
}
export const CENTRED: CropSettings = { zoom: 1, x: 0, y: 0 };

/** Why a chosen file cannot be a photo, or null. */
export function file_problem(file: { name: string; type: string; size: number }): string | null {
  if (file.size > MAX_FILE_BYTES) {
    const mo = (file.size / 1_048_576).toFixed(1).replace('.', ',');
    return `Cette photo dépasse 8 Mo (${mo} Mo). Exportez une version plus légère.`;
  }
  const ext = /\.([a-z0-9]+)$/i.exec(file.name)?.[1]?.toLowerCase() ?? '';
  const type = file.type.toLowerCase();
  if (ext === 'heic' || ext === 'heif' || type === 'image/heic' || type === 'image/heif') {
    return 'Cette photo est au format HEIC/HEIF. Dans Photos sur votre Mac, choisissez Fichier → Exporter → Exporter la photo, puis JPEG.';
  }
  const known = type ? ['image/jpeg', 'image/png', 'image/webp'].includes(type) : ['jpg', 'jpeg', 'png', 'webp'].includes(ext);
  return known ? null : 'Ce format n’est pas pris en charge. Choisissez un fichier JPG, PNG ou WebP.';
}

/** The crop square of an image w × h: side min(w, h) / zoom, placed by x and y from −1 to 1. */
export function crop_square(w: number, h: number, s: CropSettings) {
  const side = Math.min(w, h) / s.zoom;
  return { side, left: ((w - side) * (s.x + 1)) / 2, top: ((h - side) * (s.y + 1)) / 2 };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The crop settings after the preview was dragged by (dx, dy) displayed pixels at `scale` pixels per image pixel. */
export function dragged(s: CropSettings, w: number, h: number, dx: number, dy: number, scale: number): CropSettings {
  const side = Math.min(w, h) / s.zoom;
  const move = (v: number, d: number, room: number) => (room > 0 && scale > 0 ? clamp(v - (2 * d) / (room * scale), -1, 1) : v);
  return { ...s, x: move(s.x, dx, w - side), y: move(s.y, dy, h - side) };
}

/** Settings as stored, or null when any lies outside its range. */
export function valid_settings(v: unknown): CropSettings | null {
  const s = v as Partial<CropSettings> | null;
  if (!s || typeof s !== 'object') return null;
  const ok = (n: unknown, lo: number, hi: number) => typeof n === 'number' && Number.isFinite(n) && n >= lo && n <= hi;
  return ok(s.zoom, 1, 4) && ok(s.x, -1, 1) && ok(s.y, -1, 1) ? { zoom: s.zoom!, x: s.x!, y: s.y! } : null;
}

/** "Centré" for 0, else a percentage. */
export const position_text = (v: number) => (Math.abs(v) < 0.005 ? 'Centré' : `${Math.round(v * 100)} %`);

// ---- Storage --------------------------------------------------------------------------------------------

// Bumped on every change, so that what shows the avatar reads it again.
const [version, setVersion] = createSignal(0);

/** Tells what shows the avatar that another writer (the sign-in's cache) changed it. */
export const photo_changed = () => setVersion((n) => n + 1);

function storage(): Storage {
  return window.localStorage;
}

/** The avatar of an account, or null (initials are shown). */
export function avatar_of(id: string | undefined): string | null {
  version();
  if (!id) return null;
  try {
    const v = storage().getItem(photo_key(id));
    return v && v.startsWith(JPEG) ? v : null;
  } catch {
    return null;
  }
}

export interface StoredSource {
  source: string;
  settings: CropSettings;
  avatar: string;
}
export function source_of(id: string): StoredSource | null {
  try {
    const v = JSON.parse(storage().getItem(source_key(id)) ?? 'null') as StoredSource | null;
    return v && typeof v.source === 'string' && typeof v.avatar === 'string' ? v : null;
  } catch {
    return null;
  }
}

/** Stores the source with its settings, then the avatar; the source entry goes back as it was if the avatar fails. */
export function store_photo(id: string, source: string, settings: CropSettings, avatar: string): void {
  const s = storage();
  const before = s.getItem(source_key(id));
  s.setItem(source_key(id), JSON.stringify({ source, settings, avatar }));
  try {
    s.setItem(photo_key(id), avatar);
    s.setItem(sync_key(id), 'pending');
  } catch (failure) {
    if (before === null) s.removeItem(source_key(id));
    else s.setItem(source_key(id), before);
    throw failure;
  } finally {
    setVersion((n) => n + 1);
  }
}

export function remove_photo(id: string): void {
  const s = storage();
  try {
    s.removeItem(photo_key(id));
    s.removeItem(source_key(id));
    s.setItem(sync_key(id), 'pending');
  } finally {
    setVersion((n) => n + 1);
  }
}
