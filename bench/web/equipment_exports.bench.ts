// PDF and Excel export of a BSP sheet of 6 commanded messages × 40 relevés (one printed line per message and
// relevé) and of a SCP battery sheet of 60 relevés on 24 elements (its own PDF drawing and its workbook written
// from scratch), against an insulation sheet of as many relevés on its plain form, in the same run, in chromium
// over a bundle of the page's modules.
import { test } from '@playwright/test';
import { open } from './bundle';
import { report, smoke, type Measure } from './report';
import { SHEETS, insulation } from './sheets';

test('PDF and Excel of a BSP sheet of 6 messages × 40 relevés and of a battery sheet of 60 relevés, against insulation sheets', async ({ page }) => {
  test.setTimeout(300_000);
  await open(page);
  // The BSP sheet prints 240 lines: the insulation sheet it is compared with has as many relevés.
  const runs: [string, unknown][] = [['bsp/6x40', SHEETS.bsp], ['isolement/240', insulation(240)], ['batterie-scp/60', SHEETS['batterie-scp']], ['isolement/60', insulation(60)]];
  const measures: Measure[] = await page.evaluate(async ([runs, quick]) => {
    const m = await import('/bench.js' as string);
    const out: { name: string; perIteration: number; iterations: number }[] = [];
    const time = async (name: string, work: () => Promise<unknown>) => {
      await work();
      let n = 0;
      const start = performance.now();
      while (n < (quick ? 1 : 3) || (!quick && performance.now() - start < 2000)) {
        await work();
        n++;
      }
      out.push({ name, perIteration: (performance.now() - start) / n, iterations: n });
    };
    for (const [name, sheet] of runs) {
      await time(`pdf/${name}`, () => m.pdf_of_sheets([{ sheet, logo: null }], { chantier: 'BENCH-001 Banc', footers: {} }));
      await time(`xlsx/${name}`, () => m.exportMaintenanceXlsx(sheet, null, {}));
    }
    return out;
  }, [runs, smoke] as const);
  for (const [kind, base] of [['pdf', 'isolement/240'], ['xlsx', 'isolement/240']]) report(measures.filter((x) => x.name.startsWith(`${kind}/bsp`) || x.name === `${kind}/${base}`), `${kind}/${base}`);
  for (const [kind, base] of [['pdf', 'isolement/60'], ['xlsx', 'isolement/60']]) report(measures.filter((x) => x.name.startsWith(`${kind}/batterie`) || x.name === `${kind}/${base}`), `${kind}/${base}`);
});
