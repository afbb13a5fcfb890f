// The page's event stream (`GET /events`) written by the test instead of the core: each connection of the
// page is held until the test sends events, answered with them, and opened again by the page at once, as it
// does when a stream ends. Routed before the page loads, so that its first connection is already the test's.
import type { Page, Route } from '@playwright/test';

export interface CoreEvents {
  /** Delivers one event to the page, as the core would. */
  send(event: string, payload: unknown): void;
}

export async function play_core_events(page: Page): Promise<CoreEvents> {
  let id = 0;
  const queued: string[] = [];
  // The connection held open, newest last: an older one belongs to a page that was reloaded.
  const held: ((body: string) => void)[] = [];
  const answer = async (route: Route, body: string) => {
    try {
      await route.fulfill({ status: 200, headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' }, body: `retry: 50\n\n${body}` });
    } catch {
      // The page that asked is gone.
    }
  };
  await page.route('**/events', async (route) => {
    if (queued.length > 0) return answer(route, queued.splice(0).join(''));
    const body = await new Promise<string>((resolve) => held.push(resolve));
    return answer(route, body);
  });
  return {
    send(event, payload) {
      const text = `data: ${JSON.stringify({ event, id: ++id, payload })}\n\n`;
      const newest = held.pop();
      for (const older of held.splice(0)) older('');
      if (newest) newest(text);
      else queued.push(text);
    },
  };
}
