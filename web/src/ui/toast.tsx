// The error toast: "Action non effectuée" with the failure's sentence, closing by itself 10 s after
// its message was last set.
import { createSignal, type JSX } from 'solid-js';
import { render } from 'solid-js/web';
import { CircleAlert, X } from './icons';
import { message_of } from '../bridge';
import { failure_text_now } from './service_words';

export const TOAST_DELAY_MS = 10_000;

function container(): HTMLElement {
  let el = document.getElementById('error-notifications');
  if (!el) {
    el = document.createElement('div');
    el.id = 'error-notifications';
    el.className = 'toast-stack';
    el.setAttribute('role', 'region');
    el.setAttribute('aria-label', 'Notifications');
    document.body.appendChild(el);
  }
  return el;
}

export interface ToastHandle {
  /** Replaces the message and restarts the delay. */
  update(message: string): void;
  close(): void;
  readonly closed: boolean;
}

export function show_error(
  message: string,
  onClose?: () => void,
  extra?: () => JSX.Element,
  title = 'Action non effectuée',
): ToastHandle {
  const host = document.createElement('div');
  container().appendChild(host);
  const [text, setText] = createSignal(message);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let closed = false;
  let dispose = () => {};
  const close = () => {
    if (closed) return;
    closed = true;
    clearTimeout(timer);
    dispose();
    host.remove();
    onClose?.();
  };
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(close, TOAST_DELAY_MS);
  };
  dispose = render(
    () => (
      <div class="toast toast-error" role="alert">
        <CircleAlert class="toast-icon" size={20} aria-hidden="true" />
        <div class="toast-body">
          <h2 class="toast-title">{title}</h2>
          <p class="toast-message">{failure_text_now(text())}</p>
          {extra?.()}
        </div>
        <button type="button" class="icon-button toast-close" aria-label="Fermer la notification" onClick={close}>
          <X size={16} aria-hidden="true" />
        </button>
      </div>
    ),
    host,
  );
  arm();
  return {
    update(next: string) {
      if (closed) return;
      setText(next);
      arm();
    },
    close,
    get closed() {
      return closed;
    },
  };
}

// The frame's own toast: one at a time, reused while open.
let frameToast: ToastHandle | null = null;

/** A success told on screen after a failure: the frame's toast of that failure is no longer true, and it goes. */
export function dismiss_failure() {
  frameToast?.close();
  frameToast = null;
}

/** Shows a failure (or a sentence) in the frame's error toast. */
export function toast_failure(failure: unknown) {
  const message = typeof failure === 'string' ? failure : message_of(failure);
  if (frameToast && !frameToast.closed) frameToast.update(message);
  else frameToast = show_error(message, () => (frameToast = null));
}

/**
 * A save the disk kept although it reported an error: done, but the data should be backed up. The core names the
 * title, which is not "done" for a save a power cut can still undo.
 */
export const DISK_WARNING_TITLE = 'Enregistrement effectué';
export function toast_disk_warning(message: string, title = DISK_WARNING_TITLE) {
  show_error(message, undefined, undefined, title);
}
