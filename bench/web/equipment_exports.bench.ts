// PDF and Excel export of a BSP sheet of 6 commanded messages × 40 relevés (one printed line per message and
// relevé) and of a SCP battery sheet of 60 relevés on 24 elements (its own PDF drawing and its workbook written
// from scratch), against an insulation sheet of as many relevés on its plain form, in the same run, in chromium
// over a bundle of the page's modules.
import { test, type Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { report, smoke, type Measure } from './report';

const ROOT = resolve(__dirname, '..', '..');
const OUT = resolve(process.env.QV_TEST_TMP || tmpdir(), 'bench-web');
const ORIGIN = 'http://bench.invalid';

function releves(n: number, values: (i: number) => Record<string, string>, items: (i: number) => Record<string, Record<string, string>> = () => ({})) {
  return Array.from({ length: n }, (_, i) => ({
    id: `r${i}`, date: `20${String(10 + Math.floor(i / 12)).padStart(2, '0')}-${String((i % 12) + 1).padStart(2, '0')}-15`,
    nature: i === 0 ? 'Étalonnage' : 'Maintenance', agent: `Agent ${i}`, observations: i % 5 ? '' : 'Contrôle visuel', values: values(i), items: items(i),
  }));
}

const MESSAGES = ['ESL-Veille', 'K22', 'ECSV1-Veille', 'ECSV2-Veille', 'CNF-CNF', 'ABP'];
/** The values of one relevé for the six messages: message 1 under the plain keys, the others after "@n". */
function bsp_values(i: number): Record<string, string> {
  const out: Record<string, string> = {};
  for (let n = 1; n <= 6; n++) {
    const at = n === 1 ? '' : `@${n}`;
    Object.assign(out, {
      [`sgUAc${at}`]: '24', [`sgUAa${at}`]: String(140 + (i % 30)), [`sdUAc${at}`]: '23', [`sdUAa${at}`]: '150', [`sgUBc${at}`]: '20', [`sgUBa${at}`]: '80',
      [`utbg${at}`]: '7', [`utbd${at}`]: '7,5',
    });
    if (n > 1) out[`date${at}`] = `2020-01-${String(1 + (i % 28)).padStart(2, '0')}`;
  }
  return out;
}

function cells(k: number) {
  return Array.from({ length: 24 }, (_, e) => [`e${e + 1}`, { u0: (2.2 + ((e + k) % 10) / 100).toFixed(2), d0: '1,24', u15: '2,1', u30: '2,05', d30: '1,23' }]);
}

const SHEETS = {
  bsp: {
    typeId: 'bsp', posteId: 'p', poste: 'SEI 13', repere: 'NF1302', ligne: 'Lille à Douai', voie: '1', pk: '17920', logoHash: null,
    identification: { pkPrci: '15920', cepSerie: 'AB123', ...Object.fromEntries(MESSAGES.map((m, k) => [`msg${k + 1}`, m])) },
    items: [], observations: '',
    releves: releves(40, bsp_values),
  },
  'batterie-scp': {
    typeId: 'batterie-scp', posteId: 'p', poste: 'PRS Douai', repere: '', ligne: 'Lille à Douai', voie: '', pk: '', logoHash: null,
    identification: { type: '2 SCP 150', nbElements: '24', densite: '240', batterieMes: '2016-02-29', capacite: '150', affectation: 'Alimentation des feux' },
    items: Array.from({ length: 24 }, (_, e) => ({ id: `e${e + 1}`, label: String(e + 1), fields: {} })), observations: '',
    releves: releves(60, () => ({ ubat: '54', usecteur: '230', iutil: '4' }), (i) => Object.fromEntries(cells(i))),
  },
  isolement: {
    typeId: 'isolement', posteId: 'p', poste: 'PRS Douai', repere: '', ligne: 'Lille à Douai', voie: '', pk: '', logoHash: null,
    identification: { lieu: 'PRS Douai' }, observations: '',
    items: [1, 2, 3, 4, 5].map((k) => ({ id: `c${k}`, label: `Circuit ${k}`, fields: { minimum: '0,1' } })),
    releves: [] as unknown[],
  },
};

async function open(page: Page) {
  if (!existsSync(join(OUT, 'bench.js'))) {
    mkdirSync(OUT, { recursive: true });
    execFileSync(join(ROOT, 'web', 'node_modules', '.bin', 'vite'), ['build', '--config', join(__dirname, 'vite.bench.config.mjs')], {
      cwd: join(ROOT, 'web'), env: { ...process.env, QV_BENCH_OUT: OUT }, stdio: 'inherit',
    });
  }
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = path === '/' ? null : existsSync(join(OUT, path)) ? join(OUT, path) : join(ROOT, 'web', 'public', path);
    if (!file || !existsSync(file)) return route.fulfill({ status: path === '/' ? 200 : 404, contentType: 'text/html', body: '<!doctype html><title>bench</title>' });
    const type = path.endsWith('.js') ? 'text/javascript' : 'application/octet-stream';
    return route.fulfill({ status: 200, contentType: type, body: readFileSync(file) });
  });
  await page.goto(`${ORIGIN}/`);
}

const insulation = (n: number) => ({
  ...SHEETS.isolement, releves: releves(n, () => ({ heure: '10:00', meteo: 'S – Sec' }), () => Object.fromEntries([1, 2, 3, 4, 5].map((k) => [`c${k}`, { isolement: '12' }]))),
});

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
      await time(`pdf/${name}`, () => m.pdf_of_sheets([{ sheet, logo: null }], {}));
      await time(`xlsx/${name}`, () => m.exportMaintenanceXlsx(sheet, null, {}));
    }
    return out;
  }, [runs, smoke] as const);
  for (const [kind, base] of [['pdf', 'isolement/240'], ['xlsx', 'isolement/240']]) report(measures.filter((x) => x.name.startsWith(`${kind}/bsp`) || x.name === `${kind}/${base}`), `${kind}/${base}`);
  for (const [kind, base] of [['pdf', 'isolement/60'], ['xlsx', 'isolement/60']]) report(measures.filter((x) => x.name.startsWith(`${kind}/batterie`) || x.name === `${kind}/${base}`), `${kind}/${base}`);
});
