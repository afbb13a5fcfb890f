// Page builder of the UM71 C SEI 430 track-circuit sheet: the settings page, then one measures page per 24
// relevés.
import type { Sheet } from '../model';
import type { CellValue, PageSpec } from '../page_description';
import { chunk, fr_date, ident, releves_by_date } from '../rules';
import { UM71_ELEMENTS, UM71_MEASURES } from './cdv';

const SETTINGS_CLEAR = [
  'BJ1:BR2', 'BU3:CC4', 'E6:I7', 'M6:Q7', 'S6:AP7', 'AR8:BI9', 'H8:K9', 'Y8:AK9', 'BU8:CC9', 'F15:M16', 'V15:AC16', 'D21:H22',
  'K21:O22', 'T21:X22', 'AA21:AE22', 'AA24:AE25', 'AI14:CC19', 'AT29:CC30', 'I36:CC41', 'A49:O50', 'S51:V58', 'Y47:AF49', 'BJ47:BQ49',
  'BT51:BW58', 'BY49:CC50', 'A51:B58', 'D51:G58', 'I51:L58', 'N51:O58', 'W51:X58', 'Z51:AC58', 'AE51:AF58', 'BH51:BI58', 'BK51:BN58',
  'BP51:BQ58', 'BY51:BZ58', 'CB51:CC58', 'AF63:AX64', 'BF63:BJ64', 'BR63:BX64', 'I69:L70', 'O69:S70', 'BS69:BW70', 'R91:U92',
  'BD91:BG92', 'U100:V101', 'BK104:BM104', 'BJ105:BM105', 'BK106:BL106',
];
const MEASURES_CLEAR = ['A4:N7', 'D8:N11', 'T4:AC11', 'AI4:AR11', 'AX4:BG11', 'BM4:BV11', 'BW7:CD11', 'BO17:CD20', 'A43:CD90'];

const ELEMENT_COLUMNS = ['I', 'O', 'V', 'AA', 'AG', 'AN', 'AS', 'AY', 'BE', 'BK', 'BP', 'BU'];
const S12_COLUMNS = ['Q', 'T', 'V', 'Y', 'AB', 'AD', 'AF', 'AI', 'AL', 'AO'];
const S21_COLUMNS = ['AR', 'AU', 'AW', 'AZ', 'BC', 'BE', 'BG', 'BJ', 'BM', 'BP'];
const NATURE_CODES: Record<string, string> = {
  'MP – Maintenance préventive': 'MP',
  'MC – Maintenance corrective': 'MC',
  'KT – Contrôle': 'KT',
  'VS – Visite de sécurité': 'VS',
  Étalonnage: 'ETAL',
};

/** A strap "A4 à C4" as the two cells of its pair: cut at the first "à", blanks around it removed. */
export function strap_pair(text: string): [string, string] {
  const i = text.indexOf('à');
  if (i < 0) return [text.trim(), ''];
  return [text.slice(0, i).trim(), text.slice(i + 1).trim()];
}

/** The sheet's line as the form prints it: "Ligne de …" unless empty or already beginning with the word "ligne". */
export function um71_line(ligne: string): string {
  const t = ligne.trim();
  if (!t || /^ligne\b/i.test(t)) return t;
  return `Ligne de ${t}`;
}

function settings_page(sheet: Sheet): PageSpec {
  const id = (k: string) => ident(sheet, k);
  const values: Record<string, CellValue> = {
    BJ1: sheet.repere, BU3: id('longueur'), E6: id('ligneNom'), M6: id('ligneNum'), S6: um71_line(sheet.ligne), AR8: id('centre'),
    H8: sheet.voie, Y8: id('electrification'), BU8: id('frequence'), F15: id('ext1Km'), V15: id('ext2Km'), D21: id('cable1'),
    K21: id('lf1'), T21: id('cable2'), AA21: id('lf2'), AA24: id('shunt'), H26: id('particularites'), AT29: id('nc'), AY29: id('pas'),
    BJ29: id('demiPas1'), BT29: id('demiPas2'), A49: id('cecFreq'), F49: id('cecAdr'), K49: id('cecKem'), S51: id('lfL'),
    Y47: id('lfLf'), BJ47: id('lfrLf'), BT51: id('lfrL'), BY49: id('krv'), AF63: id('outilRef'), BF63: id('outilVersion'),
    BR63: fr_date(id('outilDate')), I69: id('demiPas1'), O69: id('pas'), BS69: id('demiPas2'), R91: id('lfL'), R92: id('lf1'),
    BD91: id('lfrL'), BD92: id('lf2'), U100: id('krv'), BK104: id('cecAdr'), BJ105: id('cecFreq'), BK106: id('cecKem'),
  };
  [14, 16, 18].forEach((row, n) => {
    values[`AI${row}`] = id(`liaison${n + 1}Km`);
    values[`AS${row}`] = id(`liaison${n + 1}Type`);
    values[`BE${row}`] = id(`liaison${n + 1}Serie`);
    values[`BS${row}`] = id(`liaison${n + 1}Accord`);
  });
  UM71_ELEMENTS.forEach(([key], i) => {
    const col = ELEMENT_COLUMNS[i];
    values[`${col}36`] = id(`${key}Serie`);
    values[`${col}38`] = id(`${key}Fab`);
    values[`${col}40`] = id(`${key}Mes`);
  });
  const straps: [string, [string, string][]][] = [
    ['cecS', [['A', 'D'], ['F', 'I'], ['K', 'N']]],
    ['lfS', [['W', 'Z'], ['AB', 'AE']]],
    ['lfrS', [['BH', 'BK'], ['BM', 'BP']]],
  ];
  for (let l = 1; l <= 4; l++) {
    const row = 49 + 2 * l;
    for (const [prefix, pairs] of straps)
      pairs.forEach(([a, b], c) => {
        [values[`${a}${row}`], values[`${b}${row}`]] = strap_pair(id(`${prefix}${l}${c + 1}`));
      });
    [values[`BY${row}`], values[`CB${row}`]] = strap_pair(id(`crrS${l}`));
  }
  return { sheet: 'Fiche de réglages', clear: SETTINGS_CLEAR, values };
}

function measures_pages(sheet: Sheet): PageSpec[] {
  const id = (k: string) => ident(sheet, k);
  const head: Record<string, CellValue> = {
    A4: sheet.repere, D8: id('frequence'), T4: id('repEmetteur'), T6: id('repFusEm'), T8: id('repRecepteur'), T10: id('repFusRec'),
    AI4: id('repRelais'), AI6: id('repFusRel'), AI8: id('repUbem'), AI10: id('repIbem'), AX4: id('repUem'), AX6: id('repIem'),
    AX8: id('repUelf'), AX10: id('repUrlf'), BM4: id('repUv1v2'), BM6: id('repUr1r2'), BM8: id('repIbr'), BW7: id('repType'),
    BO17: id('ref12U0'), BT17: id('ref12Adj'), BO19: id('ref21U0'), BT19: id('ref21Adj'),
  };
  return chunk(releves_by_date(sheet), 24).map((group) => {
    const values: Record<string, CellValue> = { ...head };
    group.forEach((r, i) => {
      const row = 43 + 2 * i;
      const v = (k: string) => r.values[k] ?? '';
      values[`A${row}`] = fr_date(r.date);
      values[`E${row}`] = v('meteo');
      values[`H${row}`] = v('ual');
      values[`K${row}`] = v('ibem');
      values[`N${row}`] = v('ibr');
      UM71_MEASURES.forEach(([name], k) => {
        values[`${S12_COLUMNS[k]}${row}`] = v(`s12${name}`);
        values[`${S21_COLUMNS[k]}${row}`] = v(`s21${name}`);
      });
      values[`BS${row}`] = v('shunt') === '1' ? 'X' : '';
      values[`BU${row}`] = v('connexion');
      values[`BW${row}`] = NATURE_CODES[r.nature] ?? r.nature;
      values[`BY${row}`] = [r.observations.trim(), r.agent.trim()].filter(Boolean).join(' – ');
    });
    return { sheet: 'Fiche de mesures', clear: MEASURES_CLEAR, values };
  });
}

export function um71_pages(sheet: Sheet): PageSpec[] {
  return [settings_page(sheet), ...measures_pages(sheet)];
}
