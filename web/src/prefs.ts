// Workstation display preferences kept in the web view's local storage: theme, reduced motion and
// display size.
import { createSignal } from 'solid-js';
import { inShell, shell } from './bridge';

export type ThemeChoice = 'system' | 'light' | 'dark';
export const SCALES = ['80', '90', '100', '110', '125'] as const;
export type Scale = (typeof SCALES)[number];

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// ---- Theme -------------------------------------------------------------------------------------

function stored_theme(): ThemeChoice {
  const v = read('theme');
  return v === 'light' || v === 'dark' ? v : 'system';
}

const [theme, setThemeSignal] = createSignal<ThemeChoice>(stored_theme());
export { theme };

const systemDark = () => window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;

export function effective_theme(choice: ThemeChoice = theme()): 'light' | 'dark' {
  if (choice === 'system') return systemDark() ? 'dark' : 'light';
  return choice;
}

export function apply_theme(choice: ThemeChoice) {
  setThemeSignal(choice);
  const root = document.documentElement;
  const effective = effective_theme(choice);
  // Style transitions are held back for one frame so that the switch does not animate every colour.
  root.setAttribute('data-theme-switching', 'true');
  root.setAttribute('data-theme', effective);
  root.style.colorScheme = effective;
  requestAnimationFrame(() => root.removeAttribute('data-theme-switching'));
  if (inShell()) shell('window.set_theme', { theme: choice === 'system' ? null : choice }).catch(() => {});
  try {
    window.localStorage.setItem('theme', choice);
  } catch {
    // The page theme still applies; only its memory is lost.
  }
}

export function init_theme() {
  apply_theme(theme());
  window.matchMedia?.('(prefers-color-scheme: dark)').addEventListener('change', () => {
    if (theme() === 'system') apply_theme('system');
  });
}

/** The theme button of the top bar: dark → light, anything else → dark. */
export function toggle_theme() {
  apply_theme(effective_theme() === 'dark' ? 'light' : 'dark');
}

// ---- Reduced motion ----------------------------------------------------------------------------

const [reducedMotion, setReducedMotionSignal] = createSignal(read('reduced-motion') === 'true');
export { reducedMotion };

export function set_reduced_motion(value: boolean) {
  setReducedMotionSignal(value);
  document.documentElement.setAttribute('data-reduced-motion', value ? 'true' : 'false');
  try {
    window.localStorage.setItem('reduced-motion', value ? 'true' : 'false');
  } catch {
    // Kept for this page only.
  }
}

export function init_reduced_motion() {
  document.documentElement.setAttribute('data-reduced-motion', reducedMotion() ? 'true' : 'false');
}

/** True when the system or the user asks for fewer animations. */
export function motion_reduced(): boolean {
  return reducedMotion() || (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false);
}

// ---- Display size ------------------------------------------------------------------------------

export const SCALE_KEY = 'quentrovia.display-scale';

export function stored_scale(): Scale {
  const v = read(SCALE_KEY);
  return (SCALES as readonly string[]).includes(v ?? '') ? (v as Scale) : '100';
}

const [scale, setScaleSignal] = createSignal<Scale>(stored_scale());
export { scale };

// Inside the window the web view zooms; in a browser under `serve` the page zooms itself the same way.
async function apply_zoom(value: Scale) {
  const factor = Number(value) / 100;
  if (inShell()) {
    await shell('webview.set_webview_zoom', { value: factor });
  } else {
    (document.documentElement.style as CSSStyleDeclaration & { zoom: string }).zoom = value === '100' ? '' : String(factor);
  }
}

export async function restore_scale() {
  try {
    await apply_zoom(stored_scale());
  } catch {
    console.error('Impossible de restaurer la taille de l’affichage');
  }
}

export const SCALE_ERROR = 'Impossible d’appliquer ou d’enregistrer la taille de l’affichage. Réessayez.';

/** Applies the zoom first, then stores it; a storing failure puts the previous zoom back. */
export async function set_scale(value: string): Promise<void> {
  if (!(SCALES as readonly string[]).includes(value)) throw new Error('Taille d’affichage invalide');
  const previous = scale();
  const next = value as Scale;
  try {
    await apply_zoom(next);
  } catch {
    throw new Error(SCALE_ERROR);
  }
  try {
    window.localStorage.setItem(SCALE_KEY, next);
  } catch {
    await apply_zoom(previous).catch(() => {});
    throw new Error(SCALE_ERROR);
  }
  setScaleSignal(next);
}

// ---- Terrain layout ----------------------------------------------------------------------------

/** A phone or a tablet by its user agent (an iPad asking for the desktop site says Macintosh, with touch points). */
export function terrain_device(userAgent: string, maxTouchPoints: number): boolean {
  if (/iPhone|iPad|iPod|Android/i.test(userAgent)) return true;
  return /Macintosh/i.test(userAgent) && maxTouchPoints > 1;
}

/**
 * The terrain layout is chosen once at start: asked for by the address ("?terrain=1") or by this
 * workstation ("quentrovia-terrain" = "1"), or a phone or tablet. A narrow or touch screen on a
 * computer keeps the workspace.
 */
function terrain_at_start(): boolean {
  if (new URLSearchParams(window.location.search).get('terrain') === '1') return true;
  if (read('quentrovia-terrain') === '1') return true;
  return terrain_device(navigator.userAgent ?? '', navigator.maxTouchPoints ?? 0);
}

const [terrainSignal] = createSignal(terrain_at_start());
document.documentElement.classList.toggle('terrain', terrainSignal());

/** A pointer that is a finger gets targets of 44 px wherever it works: the root carries the class "touch". */
export const TOUCH_MEDIA = '(pointer: coarse), (any-pointer: coarse)';
const touchQuery = window.matchMedia?.(TOUCH_MEDIA);
// Once a finger has been seen on this device the sizes stay: a layout that shrinks back under the user's
// hand (a stylus or mouse plugged in for a moment) is worse than large targets under a mouse.
const set_touch = (on: boolean) => {
  if (on || terrainSignal()) document.documentElement.classList.add('touch');
};
set_touch(!!touchQuery?.matches);
touchQuery?.addEventListener?.('change', (e) => set_touch(e.matches));

/** Whether the terrain layout is in use (reactive). */
export const terrain = terrainSignal;
