// A dialog asked from anywhere, in a root of its own: it answers once, then its root goes and the focus returns
// where it was.
import type { JSX } from 'solid-js';
import { render } from 'solid-js/web';

/** Shows `view` in a root of its own until it calls `finish`; the answer is the value it gave. */
export function ask_in_own_root<T>(view: (finish: (value: T) => void, host: HTMLElement) => JSX.Element): Promise<T> {
  const previous = document.activeElement as HTMLElement | null;
  const host = document.createElement('div');
  document.body.appendChild(host);
  return new Promise<T>((resolve) => {
    let done = false;
    let dispose = () => {};
    const finish = (value: T) => {
      if (done) return;
      done = true;
      // Let the dialog's own focus handling end before the root goes.
      queueMicrotask(() => {
        dispose();
        host.remove();
        previous?.focus?.();
        resolve(value);
      });
    };
    dispose = render(() => view(finish, host), host);
  });
}
