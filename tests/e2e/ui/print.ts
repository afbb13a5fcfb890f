// A print from the page as the stories see it: the window is asked for the print dialog before anything is drawn,
// so that under serve, where no window can open it, one French sentence says so at once, with the same PDF offered
// for download as the way; and, with a window that can (the command answered as the window answers it, its
// "window.print()" run), what the page holds when the dialog opens: the pages drawn as images of their own paper
// size, the named pages and their rules, all gone after the print.
import { expect, type Locator, type Page, type Route } from '@playwright/test';
import { join } from 'node:path';
import { PRINT_BY_DOWNLOAD, PRINT_UNAVAILABLE } from '../../../web/src/pdf/print_texts';

export interface AtPrint {
  printing: boolean;
  images: number;
  /** "<width> <height> <named page>" of each image. */
  sizes: string[];
  rules: string;
}

/** Notes, as each print request leaves, what the page holds; kept until the page reloads. */
export async function watch(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __prints?: unknown[]; fetch: typeof fetch };
    if (w.__prints) {
      w.__prints.length = 0;
      return;
    }
    w.__prints = [];
    const original = window.fetch.bind(window);
    window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
      if (typeof init?.body === 'string' && init.body.includes('"print_ite"')) {
        const images = [...document.querySelectorAll<HTMLImageElement>('#document-print-pages img')];
        w.__prints!.push({
          printing: document.body.classList.contains('printing-document'), images: images.length,
          sizes: images.map((i) => `${i.style.width} ${i.style.height} ${i.style.getPropertyValue('page')}`),
          rules: document.getElementById('document-print-style')?.textContent ?? '',
        });
      }
      return original(input, init);
    };
  });
}

/** What the page holds when the system's print dialog opens: `window.print` as the window has it, noted. */
async function watch_dialog(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __dialogs: unknown[]; __print: typeof window.print };
    w.__dialogs = [];
    w.__print = window.print;
    window.print = () => {
      const images = [...document.querySelectorAll<HTMLImageElement>('#document-print-pages img')];
      w.__dialogs.push({
        printing: document.body.classList.contains('printing-document'), images: images.length,
        sizes: images.map((i) => `${i.style.width} ${i.style.height} ${i.style.getPropertyValue('page')}`),
        rules: document.getElementById('document-print-style')?.textContent ?? '',
      });
    };
  });
}

const leftovers = (page: Page) => page.evaluate(() => [
  document.body.classList.contains('printing-document'), !!document.getElementById('document-print-pages'), !!document.getElementById('document-print-style'),
]);

/** Presses `button` with a window that can print (the command answered as the window answers it, its "window.print()"
 * run): the dialog opens on every page prepared, and after the print nothing is left. Returns what the page held. */
export async function print_with_window(page: Page, button: Locator): Promise<AtPrint> {
  await watch_dialog(page);
  const window_answers = async (route: Route) => {
    if (!(route.request().postData() ?? '').includes('"print_ite"')) return route.fallback();
    await page.evaluate(() => window.print());
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: null }) });
  };
  await page.route('**/ipc', window_answers);
  try {
    await button.click();
    // Every page is drawn at 250 dpi before the dialog opens: A3 sheets take a while on a busy machine.
    await expect.poll(() => page.evaluate(() => (window as unknown as { __dialogs: AtPrint[] }).__dialogs.length), { timeout: 60_000 }).toBe(1);
  } finally {
    await page.unroute('**/ipc', window_answers);
  }
  const [at] = await page.evaluate(() => (window as unknown as { __dialogs: AtPrint[] }).__dialogs);
  expect(at.printing).toBe(true);
  expect(at.images).toBeGreaterThanOrEqual(1);
  expect(at.sizes[0]).toMatch(/^[\d.]+mm [\d.]+mm qv-print-0$/);
  expect(at.rules).toMatch(/@page qv-print-0 \{ size: [\d.]+mm [\d.]+mm; margin: 0; \}/);
  await page.evaluate(() => {
    const w = window as unknown as { __print: typeof window.print };
    window.dispatchEvent(new Event('afterprint'));
    window.print = w.__print;
  });
  expect(await leftovers(page)).toEqual([false, false, false]);
  return at;
}

/** Presses `button` in `scope` with a window that can print while no page can be drawn (each page's image refused):
 * the dialog the window asked for never opens, the PDF is offered for download in French instead, and nothing
 * prepared is left. */
export async function print_failing_to_draw(page: Page, scope: Locator, button: Locator) {
  await watch_dialog(page);
  await page.evaluate(() => {
    const w = window as unknown as { __toBlob: HTMLCanvasElement['toBlob'] };
    w.__toBlob = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (callback: BlobCallback) { callback(null); };
  });
  const window_answers = async (route: Route) => {
    if (!(route.request().postData() ?? '').includes('"print_ite"')) return route.fallback();
    await page.evaluate(() => window.print());
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: null }) });
  };
  const fallback = scope.getByTestId('print-fallback');
  await expect(fallback).toHaveCount(0);
  await page.route('**/ipc', window_answers);
  try {
    await button.click();
    await expect(fallback).toHaveText(`${PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD} Télécharger le PDF`, { timeout: 60_000 });
  } finally {
    await page.unroute('**/ipc', window_answers);
    await page.evaluate(() => {
      const w = window as unknown as { __toBlob: HTMLCanvasElement['toBlob']; __print: typeof window.print };
      HTMLCanvasElement.prototype.toBlob = w.__toBlob;
      window.print = w.__print;
    });
  }
  expect(await page.evaluate(() => (window as unknown as { __dialogs: AtPrint[] }).__dialogs.length)).toBe(0);
  expect(await leftovers(page)).toEqual([false, false, false]);
}

/** What the page holds as the print request leaves, under serve, before the window's answer. */
export async function asked_before_drawing(page: Page) {
  const asked = await page.evaluate(() => (window as unknown as { __prints: AtPrint[] }).__prints);
  expect(asked).toEqual([{ printing: false, images: 0, sizes: [], rules: '' }]);
  expect(await leftovers(page)).toEqual([false, false, false]);
}

/**
 * Presses the print button `name` in `scope` twice. Under serve: the request reaches the print command before any
 * page is drawn, the page says in French at once that printing is not possible here, nothing prepared is left
 * behind, and the PDF offered instead is saved in `dir` as `keep`.pdf. With a window that can print: the dialog
 * opens on every page prepared, and after the print nothing is left. Returns what the page held then, and the file.
 */
export async function print_through_pipeline(page: Page, scope: Locator, dir: string, keep: string, name: string | RegExp = 'Imprimer') {
  const button = scope.getByRole('button', { name, exact: typeof name === 'string' });
  await watch(page);
  await button.click();
  const fallback = scope.getByTestId('print-fallback');
  await expect(fallback).toHaveText(`${PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD} Télécharger le PDF`);
  // Said once, in French: no toast, and nothing of the shell's own words.
  await expect(page.locator('#error-notifications [role="alert"]')).toHaveCount(0);
  await expect(page.getByText('WebviewWindow')).toHaveCount(0);
  await asked_before_drawing(page);
  const [download] = await Promise.all([page.waitForEvent('download'), fallback.getByRole('link', { name: 'Télécharger le PDF' }).click()]);
  const file = join(dir, `${keep}.pdf`);
  await download.saveAs(file);

  const at = await print_with_window(page, button);
  await expect(fallback).toHaveCount(0);
  return { at, file, suggested: download.suggestedFilename() };
}
