// The device's back button in the terrain layout: it presses the way back of what is in front — the last back
// control of an open dialog, else the first of the page, else the first entry of the terrain bar.
import { listen } from '../bridge';

export const BACK_BUTTON_EVENT = 'back-button';

const BACK_CONTROLS = '[data-terrain-back], .page-back button, .page-back a[href]';
const DIALOGS = '[role="dialog"], [role="alertdialog"], dialog[open]';

function usable(el: HTMLElement): boolean {
  if ((el as HTMLButtonElement).disabled || el.getAttribute('aria-disabled') === 'true') return false;
  if (el.closest('[hidden], [inert]')) return false;
  return el.getClientRects().length > 0;
}

/** The control the back button presses, or null when there is none. */
export function back_target(root: ParentNode = document): HTMLElement | null {
  const controls = Array.from(root.querySelectorAll<HTMLElement>(BACK_CONTROLS)).filter(usable);
  const inDialog = controls.filter((el) => el.closest(DIALOGS));
  if (inDialog.length > 0) return inDialog[inDialog.length - 1];
  const onPage = controls.find((el) => !el.closest(DIALOGS));
  if (onPage) return onPage;
  return root.querySelector<HTMLElement>('.terrain-bar button');
}

/** Listens to the back button while the terrain workspace is shown; returns the operation that stops. */
export function listen_back_button(): () => void {
  let gone = false;
  let stop: (() => void) | null = null;
  listen(BACK_BUTTON_EVENT, () => {
    if (!gone) back_target()?.click();
  })
    .then((unsubscribe) => (gone ? unsubscribe() : (stop = unsubscribe)))
    .catch(() => undefined);
  return () => {
    gone = true;
    stop?.();
  };
}
