// Maintenance sheets at field scale for the export benchmarks: a BSP sheet of 6 commanded messages × 40 relevés
// (one printed line per message and relevé), a SCP battery sheet of 60 relevés on 24 elements, and insulation
// sheets of any number of relevés on 5 circuits.
export function releves(n: number, values: (i: number) => Record<string, string>, items: (i: number) => Record<string, Record<string, string>> = () => ({})) {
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

export const SHEETS = {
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

export const insulation = (n: number) => ({
  ...SHEETS.isolement, releves: releves(n, () => ({ heure: '10:00', meteo: 'S – Sec' }), () => Object.fromEntries([1, 2, 3, 4, 5].map((k) => [`c${k}`, { isolement: '12' }]))),
});
