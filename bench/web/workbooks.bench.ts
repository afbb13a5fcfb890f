// The page's Excel export of maintenance sheets at field scale (insulation sheets of 60 and 240 relevés, a BSP
// sheet of 6 messages × 40 relevés, a SCP battery sheet of 60 relevés), each against the plainest correct writer
// of the same cells with fflate (direct_xlsx.ts), both sides in the same iterations, taking turns to go first.
import { expect, test } from '@playwright/test';
import { open } from './bundle';
import { report_pairs, smoke, type Pair } from './report';
import { SHEETS, insulation } from './sheets';

test('Excel export of maintenance sheets against a direct writer of the same cells', async ({ page }) => {
  test.setTimeout(600_000);
  await open(page);
  // Under ctest only the smallest sheet, once.
  const cases: [string, unknown][] = smoke
    ? [['xlsx/isolement/60', insulation(60)]]
    : [['xlsx/isolement/60', insulation(60)], ['xlsx/isolement/240', insulation(240)], ['xlsx/bsp/6x40', SHEETS.bsp], ['xlsx/batterie-scp/60', SHEETS['batterie-scp']]];
  const pairs: (Pair & { differing: string[] })[] = await page.evaluate(async ([cases, quick]) => {
    const m = await import('/bench.js' as string);
    const ours = async (sheet: unknown): Promise<Uint8Array> => {
      const books = await m.exportMaintenanceXlsx(sheet, null, {});
      if (books.length !== 1) throw new Error(`${books.length} workbooks`);
      return books[0].bytes;
    };
    const out = [];
    for (const [name, sheet] of cases) {
      const cells = m.cells_of(await ours(sheet));
      const differing: string[] = m.differing_parts(await ours(sheet), m.write_cells(cells));
      const times = { ours: [] as number[], plain: [] as number[] };
      const start = performance.now();
      for (let i = 0; i < (quick ? 1 : 7) || (!quick && performance.now() - start < 4000); i++) {
        const sides: [keyof typeof times, () => unknown][] = [['ours', () => ours(sheet)], ['plain', () => m.write_cells(cells)]];
        if (i % 2) sides.reverse();
        for (const [side, work] of sides) {
          const t = performance.now();
          await work();
          times[side].push(performance.now() - t);
        }
      }
      out.push({ name, ...times, differing });
    }
    return out;
  }, [cases, smoke] as const);
  report_pairs(pairs, 2);
  // Both sides wrote the same parts (the zip's dates aside).
  for (const p of pairs) expect(p.differing, p.name).toEqual([]);
});
