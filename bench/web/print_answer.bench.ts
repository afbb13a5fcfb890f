// The time from pressing "Imprimer" on a maintenance sheet to the page's answer, under `serve` (no window can open
// the print dialog: the answer is the French fallback with the PDF offered for download), against the plainest
// correct way of answering with the same document: the sheet's "PDF" button, which draws the same PDF and has the
// core save it ("PDF enregistré : …"). Both sides in the same iterations, taking turns to go first, on the real page
// and core, for an insulation sheet of 12 and of 240 relevés. Needs the program (QV_BINARY, as the stories do).
import { expect, test, type Page } from '@playwright/test';
import { page_ipc, serve } from '../../tests/e2e/ui/server';
import { create_admin_and_sign_in, project_with_installation } from '../../tests/e2e/ui/field_setup';
import { report_pairs, smoke, type Pair } from './report';
import { insulation } from './sheets';

const ADMIN = { firstName: 'Nora', lastName: 'Vasseur', username: 'nvasseur', password: 'poste-de-creil-2026' };
const HEAD = { name: 'Poste de Creil', number: 'CR-2026-09', line: 'Paris à Amiens' };

/** Presses the button named `name` in the editor and answers the milliseconds until `answered` holds in the page. */
function press(page: Page, name: string, answered: 'fallback' | 'saved'): Promise<number> {
  return page.evaluate(async ([name, answered]) => {
    const editor = document.querySelector('.maintenance-editor')!;
    const button = [...editor.querySelectorAll<HTMLButtonElement>('.toolbar button')].find((b) => b.textContent?.trim() === name)!;
    // A saved PDF is told with its new file name ("… (2).pdf", "… (3).pdf"); the notice that goes after 5 s is no answer.
    const said = () => editor.textContent?.match(/PDF enregistré : [^\n]*?\.pdf/g)?.join('|') ?? '';
    const done = () => (answered === 'fallback' ? !!editor.querySelector('[data-testid="print-fallback"]') : said() !== '' && said() !== before);
    const before = said();
    const start = performance.now();
    button.click();
    await new Promise<void>((resolve) => {
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(editor, { childList: true, subtree: true, characterData: true });
    });
    const took = performance.now() - start;
    // The button is free again before the next press.
    while (button.getAttribute('aria-busy') === 'true' || button.disabled) await new Promise((r) => setTimeout(r, 5));
    return took;
  }, [name, answered] as const);
}

test('the answer to "Imprimer" under serve against the "PDF" button’s answer on the same sheet', async ({ browser }) => {
  test.skip(!process.env.QV_BINARY, 'QV_BINARY is not set: the program is needed');
  test.setTimeout(600_000);
  const served = await serve({ exportDir: true });
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' })).newPage();
  try {
    await page.goto(served.address);
    await create_admin_and_sign_in(page, ADMIN);
    const projectId = await project_with_installation(page, HEAD, { name: 'Base de Creil' }, { name: 'SEI 7', line: HEAD.line, order: '1' });
    const records = (await page_ipc(page, 'list_project_records', { projectId })).ok as { id: string; kind: string }[];
    const posteId = records.find((r) => r.kind === 'installation')!.id;
    const pairs: Pair[] = [];
    // The size of the document each print request carries, to tell the two sheets apart in the report.
    let sent = 0;
    page.on('request', (r) => {
      const body = r.postData() ?? '';
      if (body.includes('"print_ite"')) sent = body.length;
    });
    // One insulation sheet a poste: the same sheet, saved again with more relevés.
    let id: string | null = null;
    let revision = 0;
    for (const n of smoke ? [12] : [12, 240]) {
      const sheet = { ...insulation(n), posteId, poste: 'SEI 7', ligne: HEAD.line };
      const saved = await page_ipc(page, 'maintenance_save', { projectId, id, expectedRevision: revision, sheet });
      expect(saved.error).toBeUndefined();
      id = saved.ok.id;
      revision = saved.ok.revision;
      // Opened afresh, so that the editor holds the sheet as saved.
      await page.evaluate((h) => (window.location.hash = h), `#/chantiers/${projectId}/maintenance/${id}`);
      await page.reload();
      await expect(page.locator('.maintenance-editor .toolbar').getByRole('button', { name: 'Imprimer' })).toBeEnabled();
      // Once each, untimed: the modules loaded on demand, the fonts.
      await press(page, 'Imprimer', 'fallback');
      await press(page, 'PDF', 'saved');
      const times = { ours: [] as number[], plain: [] as number[] };
      const start = Date.now();
      for (let i = 0; i < (smoke ? 1 : 7) || (!smoke && Date.now() - start < 20_000 && i < 30); i++) {
        const sides: [keyof typeof times, () => Promise<number>][] = [
          ['ours', () => press(page, 'Imprimer', 'fallback')],
          ['plain', () => press(page, 'PDF', 'saved')],
        ];
        if (i % 2) sides.reverse();
        for (const [side, work] of sides) times[side].push(await work());
      }
      pairs.push({ name: `print-answer/isolement/${n} (${Math.round(sent / 1024)} KB request)`, ...times });
    }
    report_pairs(pairs);
  } finally {
    await page.context().close();
    await served.stop();
  }
});
