// Registration for push messages in the terrain layout, while signed in: a mobile host offers the object
// `QuentroviaPush` (its permission asked first, then its token registered with the platform); without it the
// program's own start is asked. Attempts repeat every 5 s and after each synchronisation until one succeeds,
// one at a time.
import { push_api } from '../api/sync';
import { BUS, on } from '../events';

interface PushHost {
  requestPermission?: () => unknown;
  getToken?: () => unknown;
  token?: unknown;
}

const host = (): PushHost | null => {
  const h = (window as unknown as { QuentroviaPush?: PushHost }).QuentroviaPush;
  return h && typeof h === 'object' ? h : null;
};

export const PUSH_RETRY_MS = 5_000;

/** Starts the attempts; the returned function stops them. */
export function start_push_registration(): () => void {
  let done = false;
  let running = false;
  let asked = false;
  const attempt = async () => {
    if (done || running) return;
    running = true;
    try {
      const h = host();
      if (h) {
        if (!asked && typeof h.requestPermission === 'function') {
          asked = true;
          await h.requestPermission.call(h);
        }
        const token = typeof h.getToken === 'function' ? await h.getToken.call(h) : h.token;
        // No token yet: no attempt this time.
        if (typeof token !== 'string' || !token) return;
        await push_api.push_register('android', token);
      } else {
        await push_api.push_start();
      }
      done = true;
    } catch {
      // The next attempt retries.
    } finally {
      running = false;
    }
  };
  const timer = setInterval(() => void attempt(), PUSH_RETRY_MS);
  const off = on(BUS.businessSynced, () => void attempt());
  void attempt();
  return () => {
    done = true;
    clearInterval(timer);
    off();
  };
}
