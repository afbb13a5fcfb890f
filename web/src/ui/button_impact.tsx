// A short wave drawn over a button where it was pressed.
import { onCleanup, onMount } from 'solid-js';
import { motion_reduced } from '../prefs';

const DURATION_MS = 480;

export function ButtonImpact() {
  const overlays = new Set<HTMLElement>();
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const onClick = (e: MouseEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    const button = target?.closest('button');
    if (!button || button.disabled || button.getAttribute('aria-disabled') === 'true') return;
    if (motion_reduced()) return;
    const rect = button.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return;
    const keyboard = e.detail === 0;
    const x = keyboard ? rect.width / 2 : e.clientX - rect.left;
    const y = keyboard ? rect.height / 2 : e.clientY - rect.top;
    const diameter = 2 * Math.hypot(rect.width, rect.height);
    const overlay = document.createElement('div');
    overlay.className = 'button-impact';
    Object.assign(overlay.style, {
      left: `${rect.left}px`,
      top: `${rect.top}px`,
      width: `${rect.width}px`,
      height: `${rect.height}px`,
      borderRadius: getComputedStyle(button).borderRadius,
    });
    const wave = document.createElement('span');
    wave.className = 'button-impact-wave';
    Object.assign(wave.style, {
      left: `${x - diameter / 2}px`,
      top: `${y - diameter / 2}px`,
      width: `${diameter}px`,
      height: `${diameter}px`,
    });
    overlay.appendChild(wave);
    document.body.appendChild(overlay);
    overlays.add(overlay);
    const t = setTimeout(() => {
      overlay.remove();
      overlays.delete(overlay);
      timers.delete(t);
    }, DURATION_MS);
    timers.add(t);
  };
  onMount(() => document.addEventListener('click', onClick, true));
  onCleanup(() => {
    document.removeEventListener('click', onClick, true);
    for (const t of timers) clearTimeout(t);
    for (const o of overlays) o.remove();
  });
  return null;
}
