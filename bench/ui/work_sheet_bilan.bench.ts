// The "Bilan" of a work sheet of 60 CDV filled in both directions, recomputed on each value typed, against a
// plain pass over every stored value with its range read again from the reference.
import { test, expect } from '@playwright/test';
import { bilan, empty_reference, new_sheet, READINGS } from '../../web/src/work_sheets/rules';
import { report, time } from './measure';

const reference = empty_reference();
reference.cdv = Array.from({ length: 60 }, (_, i) => ({ marker: `CV${i + 1}`, ranges: { Uve: { min: 2, max: 5 }, Icc: { min: 0.6, max: null } } }));
const sheet = new_sheet('cdv-voie', reference, reference.cdv.map((r) => r.marker), { poste: 'PRCI', centre: '', track: 'V1' }, '2026-03-04');
for (const [i, row] of sheet.rows.entries())
  for (const r of READINGS['cdv-voie']) for (const side of r.sides) row.values[`${r.quantity}|${side}`] = String((i % 7) * 0.9).replace('.', ',');

const plain = () => {
  let entered = 0;
  let out = 0;
  for (const row of sheet.rows) {
    const ranges = reference.cdv.find((x) => x.marker === row.marker)!.ranges;
    for (const [key, value] of Object.entries(row.values)) {
      if (!value.trim()) continue;
      entered += 1;
      const v = Number(value.replace(',', '.'));
      const range = ranges[key.split('|')[0]];
      if (range && ((range.min !== null && v < range.min) || (range.max !== null && v > range.max))) out += 1;
    }
  }
  return { entered, out };
};

test('Bilan of a 60-CDV sheet in both directions', () => {
  const b = bilan(sheet);
  expect({ entered: b.entered, out: b.out.length }).toEqual(plain());
  const ours = time('bilan', 200, () => bilan(sheet).out);
  const naive = time('plain pass', 200, () => plain().out);
  report('Work sheet Bilan, 60 CDV', ours, naive);
});
