// A print from the page as the stories see it: what the page holds when it asks the window for the print dialog
// (the pages drawn as images of their own paper size, the named pages and their rules), and, since no window can
// open that dialog under serve, one French sentence saying so, with the same PDF offered for download as the way.
import { expect, type Locator, type Page } from '@playwright/test';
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
async function watch(page: Page) {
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

/**
 * Presses the print button `name` in `scope`: the request reaches the print command with every page prepared, the
 * page says in French that printing is not possible here, nothing prepared is left behind, and the PDF offered instead is saved in `dir` as
 * `keep`.pdf. Returns what the page held and the saved file.
 */
export async function print_through_pipeline(page: Page, scope: Locator, dir: string, keep: string, name: string | RegExp = 'Imprimer') {
  await watch(page);
  await scope.getByRole('button', { name, exact: typeof name === 'string' }).click();
  const fallback = scope.getByTestId('print-fallback');
  // Every page is drawn at 250 dpi before the window is asked: A3 sheets take a while on a busy machine.
  await expect(fallback).toHaveText(`${PRINT_UNAVAILABLE} ${PRINT_BY_DOWNLOAD} Télécharger le PDF`, { timeout: 60_000 });
  // Said once, in French: no toast, and nothing of the shell's own words.
  await expect(page.locator('#error-notifications [role="alert"]')).toHaveCount(0);
  await expect(page.getByText('WebviewWindow')).toHaveCount(0);
  const prints = await page.evaluate(() => (window as unknown as { __prints: AtPrint[] }).__prints);
  expect(prints).toHaveLength(1);
  const at = prints[0];
  expect(at.printing).toBe(true);
  expect(at.images).toBeGreaterThanOrEqual(1);
  expect(at.sizes[0]).toMatch(/^[\d.]+mm [\d.]+mm qv-print-0$/);
  expect(at.rules).toMatch(/@page qv-print-0 \{ size: [\d.]+mm [\d.]+mm; margin: 0; \}/);
  expect(await page.evaluate(() => [
    document.body.classList.contains('printing-document'), !!document.getElementById('document-print-pages'), !!document.getElementById('document-print-style'),
  ])).toEqual([false, false, false]);
  const [download] = await Promise.all([page.waitForEvent('download'), fallback.getByRole('link', { name: 'Télécharger le PDF' }).click()]);
  const file = join(dir, `${keep}.pdf`);
  await download.saveAs(file);
  return { at, file, suggested: download.suggestedFilename() };
}
