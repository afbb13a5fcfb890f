// The UM 71 CB adjustment calculation for each frequency from 140 to 2 200 m by 1 m (8 244 circuits), against a
// plain lookup of the same table rows (first written bound at or above the length) for the same lengths.
import { test } from '@playwright/test';
import { calculate_sheet } from '../../web/src/maintenance/um71cb';
import { measure, report } from './report';

const FREQUENCIES = ['1700', '2300', '2000', '2600'];
const LENGTHS = Array.from({ length: 2200 - 140 + 1 }, (_, i) => 140 + i);

// The rows the calculation reads for a JES circuit, written out as [bound, value] pairs.
const ROWS: Record<string, [number, number][]> = {
  '1700': [[150, 18], [175, 21], [200, 22], [500, 41], [600, 15], [650, 16], [2200, 54]],
  '2300': [[150, 13], [2200, 49]],
  '2000': [[150, 15], [2200, 51]],
  '2600': [[150, 12], [2200, 57]],
};

test('UM 71 CB calculation, 140 to 2 200 m by 1 m, four frequencies', async () => {
  let sink = 0;
  const calculation = await measure('calculate_sheet/8244', () => {
    for (const frequence of FREQUENCIES)
      for (const L of LENGTHS) {
        const r = calculate_sheet({ frequence, electrification: '25 kV ou non électrifiée', montage: 'Émission et réception sur JES', longueur: String(L), cableRec: '150' });
        if (r && !('erreur' in r)) sink += r.krv.total;
      }
  });
  const lookup = await measure('table_lookup/8244', () => {
    for (const f of FREQUENCIES)
      for (const L of LENGTHS) {
        for (const [bound, value] of ROWS[f])
          if (bound >= L) {
            sink += value;
            break;
          }
      }
  });
  report([lookup, calculation], 'table_lookup/8244');
  if (sink < 0) console.log(sink);
});
