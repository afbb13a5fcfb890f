// PDF and Excel export of a UM 71 CB sheet of 150 relevés (the recto and ten versos, with the crossings, the trace
// and the fitted blocks), against an insulation sheet of as many relevés on its plain form, in the same run, in
// chromium over a bundle of the page's modules.
import { test } from '@playwright/test';
import { open } from './bundle';
import { report, smoke, type Measure } from './report';

function releves(n: number, values: (i: number) => Record<string, string>, items: (i: number) => Record<string, Record<string, string>> = () => ({})) {
  return Array.from({ length: n }, (_, i) => ({
    id: `r${i}`, date: `20${String(10 + Math.floor(i / 12)).padStart(2, '0')}-${String((i % 12) + 1).padStart(2, '0')}-15`,
    nature: i === 0 ? 'Étalonnage' : 'Maintenance', agent: `Agent ${i}`, observations: i % 5 ? '' : 'Contrôle visuel', values: values(i), items: items(i),
  }));
}

const SHEETS = {
  'cdv-um71-cb': {
    typeId: 'cdv-um71-cb', posteId: 'p', poste: 'PRS Douai', repere: 'Z1302A', ligne: 'Lille à Douai', voie: '1', pk: '', logoHash: null,
    identification: {
      frequence: '1700', electrification: '25 kV ou non électrifiée', montage: 'Réception sur joint isolant', longueur: '150', cableEm: '300',
      cableRec: '150', jesa: 'Sans JESA', pi: 'avec PI', liaisonSur: 'SV-PMM', liaison1Km: '12+400', traceMontage: '1', repereLiaisons: '1',
      emetteurType: 'N.CO-EM-V1.F1', emetteurConst: 'Ansaldo STS',
    },
    items: [], observations: '',
    releves: releves(150, (i) => ({ tempsT: 'T', tempsH: 'S', ube: '24', ibe: String(500 + i), uem: '3', uve: '3,1', uvr: '2', ur1r2: '0,3', shunt: '1' })),
  },
  isolement: {
    typeId: 'isolement', posteId: 'p', poste: 'PRS Douai', repere: '', ligne: 'Lille à Douai', voie: '', pk: '', logoHash: null,
    identification: { lieu: 'PRS Douai' }, observations: '',
    items: [1, 2, 3, 4, 5].map((k) => ({ id: `c${k}`, label: `Circuit ${k}`, fields: { minimum: '0,1' } })),
    releves: releves(150, () => ({ heure: '10:00', meteo: 'S – Sec' }), () => Object.fromEntries([1, 2, 3, 4, 5].map((k) => [`c${k}`, { isolement: '12' }]))),
  },
};

test('PDF and Excel of a UM 71 CB sheet of 150 relevés, against an insulation sheet of 150 relevés', async ({ page }) => {
  await open(page);
  const measures: Measure[] = await page.evaluate(async ([sheets, quick]) => {
    const m = await import('/bench.js' as string);
    const out: { name: string; perIteration: number; iterations: number }[] = [];
    const time = async (name: string, work: () => Promise<unknown>) => {
      await work();
      let runs = 0;
      const start = performance.now();
      while (runs < (quick ? 1 : 3) || (!quick && performance.now() - start < 2000)) {
        await work();
        runs++;
      }
      out.push({ name, perIteration: (performance.now() - start) / runs, iterations: runs });
    };
    for (const [type, sheet] of Object.entries(sheets)) {
      await time(`pdf/${type}/150`, () => m.pdf_of_sheets([{ sheet, logo: null }], { chantier: 'BENCH-001 Banc', footers: {} }));
      await time(`xlsx/${type}/150`, () => m.exportMaintenanceXlsx(sheet, null, {}));
    }
    return out;
  }, [SHEETS, smoke] as const);
  report(measures.filter((x) => x.name.startsWith('pdf/')), 'pdf/isolement/150');
  report(measures.filter((x) => x.name.startsWith('xlsx/')), 'xlsx/isolement/150');
});
