// Page builder of the phase-jump loop sheet: one printed line per measured message, the oldest relevé's lines in
// red on the first page and again at the top of every further page.
import type { Releve, Sheet } from '../model';
import type { CellValue, PageSpec, Run } from '../page_description';
import { col_letters, fr_date, ident, releves_by_date } from '../rules';
import {
  LOCATION_FIELDS, bsp_distance, bsp_level, bsp_straps, bsp_system, default_terminals, message_key, message_number, oldest_releve,
  pose_of, print_pk, printed_messages, ua_dc_limits,
} from './bsp';

interface Line {
  date: string;
  n: number;
  releve: Releve;
  red: boolean;
}

/** The printed lines: per relevé in date order, its printed messages. */
export function bsp_lines(sheet: Sheet): Line[] {
  const oldest = oldest_releve(sheet);
  const out: Line[] = [];
  for (const r of releves_by_date(sheet)) {
    printed_messages(sheet, r, r === oldest).forEach((m, i) => {
      const own = (r.values[`date@${m.n}`] ?? '').trim();
      out.push({ date: fr_date(i === 0 ? r.date : own || r.date), n: m.n, releve: r, red: r === oldest });
    });
  }
  return out;
}

const MEASURES: [string, string][] = [
  ['Q', 'sgUAc'], ['T', 'sgUAa'], ['W', 'sgUA62'], ['Z', 'sgUA125'], ['AC', 'sdUAc'], ['AF', 'sdUAa'], ['AI', 'sdUA62'], ['AL', 'sdUA125'],
  ['AO', 'sgUBc'], ['AR', 'sgUBa'], ['AU', 'sdUBc'], ['AX', 'sdUBa'], ['BA', 'utbg'], ['BD', 'utbd'],
];
const NATURES: [string, string][] = [['Maintenance', 'CH'], ['Visite sécurité', 'CJ'], ['Contrôle IN 0498', 'CL'], ['Étalonnage', 'CN']];

function write_line(line: Line, row: number, page: PageSpec) {
  const values = page.values!;
  const colors = (page.colors ??= {});
  const like = (page.like ??= {});
  const r = line.releve;
  const cells: [string, string][] = [['A', line.date]];
  if (line.n <= 4) cells.push([['I', 'K', 'M', 'O'][line.n - 1], 'X']);
  for (const [c, k] of MEASURES) cells.push([c, r.values[message_key(k, line.n)] ?? '']);
  cells.push(['BG', r.observations]);
  const nature = NATURES.find(([n]) => n === r.nature);
  if (nature) cells.push([nature[1], 'X']);
  cells.push(['CP', r.agent]);
  for (const [c, t] of cells) {
    values[`${c}${row}`] = t;
    colors[`${c}${row}`] = line.red ? 'FF0000' : '000000';
  }
  like[`CP${row}`] = { from: `CP${row < 67 ? 49 : 77}`, keepFill: true };
}

function header(sheet: Sheet, o: number, q: number): Record<string, CellValue> {
  const id = (k: string) => ident(sheet, k);
  const values: Record<string, CellValue> = {
    [`H${2 + o}`]: sheet.repere, [`AB${2 + o}`]: sheet.pk.trim() ? print_pk(sheet.pk) : '', [`AU${2 + o}`]: sheet.voie, [`BN${2 + o}`]: sheet.poste,
  };
  const level = bsp_level(bsp_distance(sheet));
  values[`AB${42 + q}`] = level ? `${level.ua[0]} V` : '';
  values[`AB${43 + q}`] = level ? `${level.ua[1]} V` : '';
  const [dcMin, dcMax] = ua_dc_limits(sheet);
  values[`AB${44 + q}`] = `${dcMin} V`;
  values[`AB${45 + q}`] = `${dcMax} V`;
  [1, 2, 3].forEach((n) => (values[`AU${42 + q + n}`] = id(`filtre${n}`)));
  const cells: [string, string][] = [['BV', 'CI'], ['CL', 'CY'], ['BV', 'CI'], ['CL', 'CY'], ['BV', 'CI'], ['CL', 'CY']];
  cells.forEach(([name, num], k) => {
    const row = 43 + q + Math.floor(k / 2);
    const msg = id(`msg${k + 1}`).trim();
    values[`${name}${row}`] = msg || 'pas de message';
    values[`${num}${row}`] = message_number(sheet, msg);
  });
  ['I', 'K', 'M', 'O'].forEach((c, k) => (values[`${c}${48 + q}`] = message_number(sheet, id(`msg${k + 1}`).trim())));
  return values;
}

export function bsp_pages(sheet: Sheet): PageSpec[] {
  const id = (k: string) => ident(sheet, k);
  const { system } = bsp_system(sheet);
  const other = system === 'SEI' ? 'PRCI' : 'SEI';
  const lines = bsp_lines(sheet);
  const oldestLines = lines.filter((l) => l.red);

  // First page.
  const first: PageSpec = {
    sheet: 'MODELE',
    rows: [1, 66],
    plainMerges: ['U2', 'AN2'],
    anchorBorderColor: 'A6A6A6',
    clear: ['H2:T2', 'AB2:AM2', 'AU2:AW2', 'BN2:CZ2', 'J4:AY4', 'AB6:AD14', 'AI6:AL14', 'AZ8:BT12', 'BX8:DA12', 'G9:T16', 'BU20:BZ30', 'CN29:CV29',
      'CW29:DA29', 'CQ20:CZ20', 'CQ34:CZ34', 'CK39:DA40', 'AB42:AE45', 'AU43:DA45', 'I48:P48', 'A49:DA63'],
    values: { ...header(sheet, 0, 0), J4: sheet.ligne },
  };
  const v = first.values!;
  const arial = (t: string, s?: boolean): Run => ({ t, n: 'Arial', sz: 14, s: s || undefined });
  v.C7 = [arial('J7 du PEU', system !== 'PRCI'), arial('\n'), arial('J6 du PEP', system !== 'SEI')];
  const labels: [string, string, string][] = [
    ['X6', 'TVM :', 'tvm'], ['AE6', 'SEI : ', 'sei'], ['X8', 'BES :', 'bes'], ['AE8', 'BIV :', 'biv'],
    ['X10', 'PEU :', 'peu'], ['AE10', 'PEP :', 'pep'], ['X12', 'PC :', 'pc'], ['AE12', 'PIP :', 'pip'],
  ];
  for (const [ref, text, key] of labels) {
    const struck = LOCATION_FIELDS[other].includes(key);
    v[ref] = [{ t: text, n: 'Arial', sz: 14, s: struck || undefined }];
    v[`${col_letters(ref.startsWith('X') ? 28 : 35)}${ref.replace(/^[A-Z]+/, '')}`] = struck ? '' : id(key);
  }
  Object.assign(v, { AB14: id('cep'), AZ8: id('cepSerie'), BJ8: id('tadSerie'), AZ12: id('cepMes'), BJ12: id('tadMes') });
  const straps = bsp_straps(bsp_distance(sheet));
  [8, 10, 12].forEach((row, k) => {
    v[`BX${row}`] = id(`adresse${k + 1}`);
    v[`CH${row}`] = straps.power[k];
    v[`CR${row}`] = straps.phase[k];
  });
  const defaults = default_terminals(id('cep'));
  ['sgPlus', 'sgMoins', 'sdPlus', 'sdMoins'].forEach((k, i) => {
    const row = 9 + 2 * i;
    v[`G${row}`] = id(`${k}Borne`).trim() || (defaults ? String(defaults[i]) : '');
    v[`J${row}`] = id(`${k}Rep`);
  });
  const pose = pose_of(sheet);
  Object.assign(v, {
    BU20: pose.bdMinus, BU22: pose.tbd, BU24: pose.bdPlus, BU26: pose.bgMinus, BU28: pose.tbg, BU30: pose.bgPlus,
    CN29: pose.left, CW29: pose.right, CQ20: pose.up, CQ34: pose.down, CK39: id('pose').trim() || 'Pose 3',
  });
  lines.slice(0, 15).forEach((line, i) => write_line(line, 49 + i, first));
  const pages: PageSpec[] = [first];

  // Further pages: the oldest relevé's lines again, then as many as the page holds.
  const rest = lines.slice(15);
  const room = Math.max(1, 37 - oldestLines.length);
  for (let start = 0; start === 0 || start < rest.length; start += room) {
    const page: PageSpec = {
      sheet: 'MODELE',
      rows: [67, 117],
      plainMerges: ['U68', 'AN68'],
      anchorBorderColor: 'A6A6A6',
      clear: ['H68:T68', 'AB68:AM68', 'AU68:AW68', 'BN68:CZ68', 'AB70:AE73', 'AU71:DA73', 'I76:P76', 'A77:DA113'],
      values: header(sheet, 66, 28),
    };
    [...oldestLines, ...rest.slice(start, start + room)].slice(0, 37).forEach((line, i) => write_line(line, 77 + i, page));
    pages.push(page);
  }
  return pages;
}
