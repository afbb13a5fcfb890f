// Entry module: page-wide rules set before the first render, then the root component.
import '@fontsource-variable/inter';
import './style.css';
// The frame's and the shared screens' sheets follow it, before the features' own (imported by their screens).
import './workspace/frame.css';
import './screens/screens.css';
import { render } from 'solid-js/web';
import { App } from './workspace/app';
import { ButtonImpact } from './ui/button_impact';
import { init_reduced_motion, init_theme, restore_scale } from './prefs';

// The PDF viewer's text search relies on RegExp.escape, which older web views lack.
const R = RegExp as unknown as { escape?: (s: string) => string };
if (typeof R.escape !== 'function') {
  R.escape = (text: string) => {
    if (typeof text !== 'string') throw new TypeError('RegExp.escape attend un texte');
    let out = '';
    for (let i = 0; i < text.length; i += 1) out += '\\u' + text.charCodeAt(i).toString(16).padStart(4, '0');
    return out;
  };
}

// The native context menu only where it helps: on a selection or inside an editable field.
document.addEventListener('contextmenu', (e) => {
  if (e.defaultPrevented) return;
  const selection = window.getSelection()?.toString() ?? '';
  if (selection.trim() !== '') return;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]')) return;
  e.preventDefault();
});

// The class `modal-open` on the root element mirrors whether a modal is shown.
const MODAL_SELECTOR = '[aria-modal="true"]:not([hidden]), .mg-modal:not([hidden]), dialog[open]';
let modalFrame = 0;
const updateModal = () => {
  modalFrame = 0;
  document.documentElement.classList.toggle('modal-open', !!document.querySelector(MODAL_SELECTOR));
};
new MutationObserver(() => {
  if (!modalFrame) modalFrame = requestAnimationFrame(updateModal);
}).observe(document.body, {
  childList: true,
  subtree: true,
  attributes: true,
  attributeFilter: ['aria-modal', 'hidden', 'open', 'class'],
});

void restore_scale();
init_theme();
init_reduced_motion();

render(
  () => (
    <>
      <App />
      <ButtonImpact />
    </>
  ),
  document.getElementById('root')!,
);
