// Page builders of the other equipment sheets (power supplies, ALIZET with MCA, hot-box detectors, CmPt circuits,
// CM / VCM locks, automatic announcements, DVL measuring posts): each lays a sheet over its workbook form, one
// page per chunk of relevés or items.
import type { Item, Releve, Sheet } from '../model';
import type { CellValue, PageSpec, Run } from '../page_description';
import { chunk, col_letters, col_index, fr_date, ident, pk_text, plain_number, releves_by_date } from '../rules';
import { DVL_OPTIONS, DVL_PAGES } from './equipment';

const x = (v: string | undefined) => (v === '1' ? 'X' : '');
const v_of = (r: Releve) => (k: string) => r.values[k] ?? '';

/** The line's two halves, cut at the first " à " between blanks. */
export function line_halves(ligne: string): [string, string] {
  const m = /\s+à\s+/.exec(ligne);
  return m ? [ligne.slice(0, m.index), ligne.slice(m.index + m[0].length)] : [ligne, ''];
}

// ---------------------------------------------------------------- power supplies, ALIZET

function alimentations_pages(sheet: Sheet): PageSpec[] {
  const natures = ['Maintenance préventive', 'Maintenance corrective', 'Contrôle'];
  return chunk(releves_by_date(sheet), 17).map((group) => {
    const values: Record<string, CellValue> = {
      D2: [sheet.poste, sheet.ligne].map((t) => t.trim()).filter(Boolean).join('   '),
      N2: ident(sheet, 'systeme'), N3: ident(sheet, 'armoire'), D3: ident(sheet, 'alimentation'), H3: ident(sheet, 'module'),
    };
    const like: Record<string, string> = {};
    for (let r = 8; r <= 24; r++) for (const c of 'IJKL') like[`${c}${r}`] = `F${r}`;
    group.forEach((rel, i) => {
      const r = 8 + i;
      const v = v_of(rel);
      Object.assign(values, {
        [`B${r}`]: fr_date(rel.date), [`C${r}`]: v('p5'), [`D${r}`]: v('p12'), [`E${r}`]: v('m12'), [`F${r}`]: v('v24p'),
        [`G${r}`]: v('v24l'), [`H${r}`]: v('v48'), [`M${r}`]: rel.observations, [`P${r}`]: rel.agent,
      });
      const n = natures.indexOf(rel.nature);
      values[`${'IJKL'[n < 0 ? 3 : n]}${r}`] = 'X';
    });
    return { sheet: 'Alimentation_LGV+', clear: ['D2', 'N2', 'N3', 'D3', 'H3', 'B8:P24'], values, like };
  });
}

function alizet_pages(sheet: Sheet): PageSpec[] {
  const blue = (t: string): Run => ({ t, n: 'Arial Narrow', sz: 10, b: true, c: '4472C4' });
  const mes = fr_date(ident(sheet, 'dateMes').trim());
  return chunk(releves_by_date(sheet), 9).map((group) => {
    const values: Record<string, CellValue> = {
      E2: sheet.ligne.toUpperCase(), L2: sheet.poste, E3: sheet.pk.trim() ? `PK ${pk_text(sheet.pk)}` : '',
      G3: [{ t: 'DATE DE MISE EN SERVICE ', n: 'Arial Narrow', sz: 10 }, blue(mes || '**/**/****')],
      L3: ident(sheet, 'capacite'), M3: [{ t: 'Version du MCA : ', n: 'Arial Narrow', sz: 10 }, blue(ident(sheet, 'versionMca'))],
      F4: fr_date(ident(sheet, 'fiabilisation')), L4: ident(sheet, 'shuntBatterie'), O4: ident(sheet, 'shuntUtilisation'),
    };
    group.forEach((rel, i) => {
      const r = 9 + i;
      const v = v_of(rel);
      Object.assign(values, {
        [`B${r}`]: fr_date(rel.date), [`D${r}`]: x(v('visuel')), [`E${r}`]: x(v('mca')), [`F${r}`]: x(v('redresseur')), [`G${r}`]: v('floating'),
        [`H${r}`]: x(v('alarmes')), [`I${r}`]: x(v('convertisseurs')), [`J${r}`]: x(v('onduleur')), [`L${r}`]: rel.observations, [`O${r}`]: rel.agent,
      });
    });
    return { sheet: 'ALIZET_MCA_LGV+', clear: ['E2', 'L2', 'E3', 'L3', 'F4', 'L4', 'O4', 'B9:O17'], values };
  });
}

// ---------------------------------------------------------------- hot-box detectors

const DBC_CODES: Record<string, string> = { 'Maintenance préventive': 'MP', 'Contrôle NG EF 5 A n° 7': 'K', 'Visite de sécurité': 'VS' };

function dbc_title(sheet: Sheet): Run[] {
  const [from, to] = line_halves(sheet.ligne);
  const label = (t: string): Run => ({ t, n: 'Calibri', sz: 14, b: true });
  const value = (t: string): Run => ({ t: t.trim() || '..........', n: 'Calibri', sz: 14, b: true, c: '4F81BD' });
  return [
    { t: 'DBC LFRP LGV  FICHE DE MAINTENANCE\n\n', n: 'Times New Roman', sz: 18, b: true },
    label('Ligne de '), value(from), label(' à '), value(to), label('    DBC n° '), value(ident(sheet, 'dbcV1')), label('  V1 et n° '),
    value(ident(sheet, 'dbcV2')), label('  V2               km '), value(sheet.pk.trim() ? pk_text(sheet.pk) : ''),
  ];
}

/** A soiling coefficient: a number in the workbook when it is typed as one ("85", "92,5"), else the text typed. */
const coefficient = (t: string): CellValue => plain_number(t) ?? t;

function dbc_pages(sheet: Sheet): PageSpec[] {
  return chunk(releves_by_date(sheet), 15).map((group) => {
    const values: Record<string, CellValue> = { A1: dbc_title(sheet) };
    group.forEach((rel, i) => {
      const r = 3 + i;
      const v = v_of(rel);
      const cells: [string, CellValue][] = [
        ['A', fr_date(rel.date)], ['B', x(v('visuel'))], ['C', x(v('optiques'))], ['D', x(v('alignement'))], ['E', x(v('calibrage'))],
        ['F', coefficient(v('salV1c1'))], ['G', coefficient(v('salV1c2'))], ['H', coefficient(v('salV2c1'))], ['I', coefficient(v('salV2c2'))],
        ['J', x(v('chauffage'))], ['K', x(v('pedale'))],
        ['L', x(v('baie'))], ['M', x(v('alarmes'))],
        ['N', [DBC_CODES[rel.nature] ?? rel.nature, rel.observations.trim()].filter(Boolean).join(' – ')], ['O', rel.agent],
      ];
      for (const [c, t] of cells) values[`${c}${r}`] = t;
    });
    return { sheet: 'Table 1', clear: ['A3:P17'], values };
  });
}

// ---------------------------------------------------------------- CmPt circuits

function cmpt_pages(sheet: Sheet): PageSpec[] {
  const releves = releves_by_date(sheet);
  const [from, to] = line_halves(sheet.ligne);
  const pages: PageSpec[] = [];
  const HEADS = ['E', 'I', 'M', 'Q', 'U'];
  const write = (values: Record<string, CellValue>, circuits: Item[], rels: Releve[], head: number, first: number) => {
    circuits.forEach((c, i) => {
      values[`${HEADS[i]}${head}`] = c.label.replace(/^\s*CPT\s*/i, '');
      values[`${HEADS[i]}${head + 1}`] = c.fields.relais ?? '';
      values[`${col_letters(col_index(HEADS[i]) + 1)}${head + 2}`] = c.fields.case ?? '';
    });
    rels.forEach((rel, k) => {
      const r = first + k;
      values[`A${r}`] = fr_date(rel.date);
      values[`B${r}`] = rel.values.ubat ?? '';
      circuits.forEach((c, i) => {
        const m = rel.items[c.id] ?? {};
        const base = 3 + 4 * i;
        values[`${col_letters(base)}${r}`] = m.urelais ?? '';
        values[`${col_letters(base + 1)}${r}`] = m.uplus ?? '';
        values[`${col_letters(base + 2)}${r}`] = m.umoins ?? '';
        values[`${col_letters(base + 3)}${r}`] = (m.obs ?? '').trim() || (i === 0 ? rel.observations : '');
      });
    });
  };
  const heads = (head: number) => [...HEADS.map((c) => `${c}${head}:${c}${head + 1}`), ...HEADS.map((c) => `${col_letters(col_index(c) + 1)}${head + 2}`)];
  chunk(sheet.items, 5).forEach((circuits, g) => {
    chunk(releves, 14).forEach((rels, k) => {
      const values: Record<string, CellValue> = {};
      if (k === 0 && g === 0) {
        Object.assign(values, { E3: from, L3: to, U3: sheet.voie, E4: sheet.poste });
        write(values, circuits, rels, 5, 10);
        pages.push({ sheet: 'Recto', rows: [1, 27], clear: ['E3:J3', 'L3:R3', 'U3:W3', 'E4:J4', ...heads(5), 'A10:V23'], values });
      } else if (k === 0) {
        write(values, circuits, rels, 30, 35);
        pages.push({ sheet: 'Recto', rows: [28, 54], clear: [...heads(30), 'A35:V48'], values });
      } else {
        write(values, circuits, rels, 2, 7);
        pages.push({ sheet: 'Verso', rows: [1, 25], clear: [...heads(2), 'A7:V20'], values });
      }
    });
  });
  return pages;
}

// ---------------------------------------------------------------- CM / VCM locks

/** The latest relevé of each year, years in order. */
export function latest_by_year(sheet: Sheet): [string, Releve][] {
  const byYear = new Map<string, Releve>();
  for (const r of releves_by_date(sheet)) byYear.set(r.date.slice(0, 4), r);
  return [...byYear.entries()].sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

function vcm_pages(sheet: Sheet): PageSpec[] {
  const years = latest_by_year(sheet);
  const YEAR_COLUMNS = ['F', 'H', 'J', 'L'];
  const pages: PageSpec[] = [];
  for (const devices of chunk(sheet.items, 7))
    for (const group of chunk(years, 4)) {
      const values: Record<string, CellValue> = { B4: sheet.poste };
      for (let n = 1; n <= 6; n++) {
        const row = 6 + ((n - 1) % 3) + 1;
        const [d, o] = n <= 3 ? ['E', 'F'] : ['I', 'K'];
        values[`${d}${row}`] = fr_date(ident(sheet, `interv${n}Date`));
        values[`${o}${row}`] = ident(sheet, `interv${n}Objet`);
      }
      group.forEach(([year], i) => (values[`${YEAR_COLUMNS[i]}11`] = year));
      devices.forEach((dev, k) => {
        const r = 14 + 4 * k;
        values[`A${r}`] = dev.fields.localisation ?? '';
        values[`B${r}`] = dev.fields.type ?? '';
        values[`C${r}`] = dev.fields.appellation ?? '';
        values[`D${r}`] = dev.label;
        group.forEach(([, rel], i) => {
          const m = rel.items[dev.id] ?? {};
          const X = YEAR_COLUMNS[i];
          const Y = col_letters(col_index(X) + 1);
          ['e', 's', 'sti', 'sts'].forEach((p, j) => {
            values[`${X}${r + j}`] = m[`${p}N`] ?? '';
            values[`${Y}${r + j}`] = m[`${p}R`] ?? '';
          });
        });
      });
      pages.push({ sheet: 'VCM', clear: ['B4', 'E7:M9', 'F11', 'H11', 'J11', 'L11', 'A14:D41', 'F14:M41'], values });
    }
  return pages;
}

// ---------------------------------------------------------------- automatic announcements

const ANNONCE_BANDS: { head: string | null; blocks: [number, number] }[] = [
  { head: null, blocks: [9, 24] },
  { head: 'B41', blocks: [43, 58] },
  { head: 'B75', blocks: [77, 92] },
  { head: 'B109', blocks: [111, 126] },
];
const ANNONCE_ROWS: [number, number][] = [[1, 38], [39, 72], [73, 106], [107, 139]];

/** The years an announcement sheet prints: from its first year, 16 at least, up to its last relevé. */
export function annonce_years(sheet: Sheet, now = new Date()): { first: number; count: number } {
  const byYear = latest_by_year(sheet);
  const created = Number(String((sheet as Sheet & { createdAt?: string }).createdAt ?? '').slice(0, 4)) || now.getFullYear();
  const firstRelevé = byYear.length ? Number(byYear[0][0]) : created;
  const first = Math.min(firstRelevé, created);
  const last = byYear.length ? Number(byYear[byYear.length - 1][0]) : first;
  return { first, count: Math.max(16, last - first + 1) };
}

function annonce_pages(sheet: Sheet): PageSpec[] {
  const byYear = new Map(latest_by_year(sheet));
  const { first, count } = annonce_years(sheet);
  const [from, to] = line_halves(sheet.ligne);
  const short = sheet.repere.replace(/^\s*AN\s*/i, '').trim();
  const pages: PageSpec[] = [];
  for (const sockets of chunk(sheet.items, 8)) {
    for (let t = 0; 4 * t < count; t++) {
      const band = t === 0 ? 0 : 1 + ((t - 1) % 3);
      const { head, blocks } = ANNONCE_BANDS[band];
      const values: Record<string, CellValue> = {};
      const clear: string[] = [];
      const like: Record<string, string> = {};
      if (head === null) {
        Object.assign(values, {
          B2: from, E2: to, B4: sheet.poste, F4: short, I4: sheet.voie, M4: ident(sheet, 'centre'), C6: ident(sheet, 'relais'),
          E6: ident(sheet, 'relaisEmpl'), K6: ident(sheet, 'fusible'),
        });
        clear.push('B2', 'E2', 'B4', 'F4', 'I4', 'M4', 'C6', 'E6', 'K6');
      } else {
        values[head] = short;
        clear.push(head);
      }
      blocks.forEach((b, i) => {
        clear.push(`A${b + 3}:Q${b + 10}`, `C${b + 11}`, `G${b + 11}`, `L${b + 11}`, `P${b + 11}`);
        for (let r = b + 3; r <= b + 10; r++) {
          for (const c of ['G', 'H', 'I', 'J', 'K', 'O', 'P', 'Q']) like[`${c}${r}`] = `B${b + 3}`;
          like[`L${r}`] = `D${b + 3}`;
          for (const c of ['B', 'C', 'D']) like[`${c}${r}`] = `${c}${b + 3}`;
        }
        sockets.forEach((s, k) => (values[`A${b + 3 + k}`] = s.label.replace(/^\s*PC\s*/i, '').replace(/^\s*km\s*/i, '')));
        for (const side of [0, 1]) {
          const year = first + 4 * t + 2 * i + side;
          const [yc, cols, obs, date, agent] =
            side === 0 ? ['E', ['B', 'C', 'D', 'G', 'H', 'I'], 'E', 'C', 'G'] : ['M', ['J', 'K', 'L', 'O', 'P', 'Q'], 'M', 'L', 'P'];
          values[`${yc}${b}`] = String(year);
          const rel = byYear.get(String(year));
          if (!rel) continue;
          sockets.forEach((s, k) => {
            const m = rel.items[s.id] ?? {};
            const row = b + 3 + k;
            [m.u24 ?? '', m.u220 ?? '', m.isolement ?? '', x(m.essai), x(m.kle), x(m.m)].forEach((val, j) => (values[`${cols[j]}${row}`] = val));
          });
          values[`${obs}${b + 3}`] = rel.observations;
          values[`${date}${b + 11}`] = fr_date(rel.date);
          values[`${agent}${b + 11}`] = rel.agent;
        }
      });
      pages.push({ sheet: 'Recto', rows: ANNONCE_ROWS[band], clear, values, like });
    }
  }
  return pages;
}

// ---------------------------------------------------------------- DVL measuring post

/** Columns of a DVL page: the date, per heading its option column (etat, conf) then its points, the agent. */
export function dvl_columns(pageIndex: number) {
  const page = DVL_PAGES[pageIndex];
  const cols: { kind: 'date' | 'options' | 'point' | 'agent'; width: number; key?: string; heading?: number }[] = [{ kind: 'date', width: 12.5 }];
  page.headings.forEach((h, i) => {
    if (h.kind === 'etat' || h.kind === 'conf') cols.push({ kind: 'options', width: DVL_OPTIONS[h.kind].length === 2 ? 12.5 : 8, heading: i });
    for (const p of h.points) {
      const width = p.key === 'paraDate' ? 13 : pageIndex === 0 ? 3.9 : pageIndex === 1 ? (h.kind === 'valeur' ? 7 : 6) : 7.6;
      cols.push({ kind: 'point', width, key: p.key, heading: i });
    }
  });
  cols.push({ kind: 'agent', width: 12 });
  let total = 0;
  let repere = 0;
  while (total < 30) total += cols[repere++].width;
  return { cols, repere: `${col_letters(repere + 1)}2` };
}

function dvl_pages(sheet: Sheet): PageSpec[] {
  const pages: PageSpec[] = [];
  for (const visits of chunk(releves_by_date(sheet), 5))
    DVL_PAGES.forEach((page, p) => {
      const { cols, repere } = dvl_columns(p);
      const values: Record<string, CellValue> = { [repere]: sheet.repere };
      const clear = [repere];
      const last = 6 + 5 * page.rows - 1;
      cols.forEach((c, i) => {
        if (c.kind !== 'options') clear.push(`${col_letters(i + 1)}6:${col_letters(i + 1)}${last}`);
      });
      visits.forEach((rel, v) => {
        const top = 6 + v * page.rows;
        cols.forEach((c, i) => {
          const col = col_letters(i + 1);
          if (c.kind === 'date') values[`${col}${top}`] = fr_date(rel.date);
          else if (c.kind === 'agent') values[`${col}${top}`] = rel.agent;
          else if (c.kind === 'point') {
            const h = page.headings[c.heading!];
            const value = rel.values[c.key!] ?? '';
            if (h.kind === 'etat' || h.kind === 'conf') {
              const k = DVL_OPTIONS[h.kind].indexOf(value);
              if (k >= 0) values[`${col}${top + k}`] = 'X';
            } else if (h.kind === 'check') values[`${col}${top}`] = x(value);
            else values[`${col}${top}`] = /^\d{4}-\d{2}-\d{2}$/.test(value.trim()) ? fr_date(value.trim()) : value;
          }
        });
      });
      pages.push({ sheet: page.name, clear, values });
    });
  return pages;
}

export const EQUIPMENT_BUILDERS = {
  alimentations: alimentations_pages,
  'alizet-mca': alizet_pages,
  dbc: dbc_pages,
  cmpt: cmpt_pages,
  vcm: vcm_pages,
  annonce: annonce_pages,
  'dvl-pm': dvl_pages,
};
