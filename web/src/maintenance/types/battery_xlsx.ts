// The battery workbook, written from scratch: sheets that mirror the PDF forms ("Recto", "Verso", "Verso (2)"…),
// and for discharge tests a "Relevés" sheet with the running ampere-hours and a "Graphiques" sheet of two charts.
import type { Releve, Sheet } from '../model';
import { chunk, col_letters, fr_date, releves_by_date } from '../rules';
import { XBook, numeric_value, type CellStyle, type XSheet } from '../xlsx_builder';
import { EXTRA_SHEET_NAME, extra_lines } from '../observations';
import {
  STOP_VOLTAGE, battery_figures, battery_limits, discharge_series, has_density, hours_text, nominal_density, place_mention, scrapping_used,
} from './battery';
import { branch_mean, time_axis } from './battery_pdf';

const BLUE = '1848A8';
const RED = 'C81E28';
const SHADE = 'E8EBEF';
const HEAD = 'F1F3F6';
const head: CellStyle = { bold: true, size: 8, fill: HEAD, border: true, h: 'center', wrap: true };
const label: CellStyle = { size: 8, font: 'Carlito' };

function value_style(text: string, fmt: string | undefined, bad: boolean, extra: CellStyle = {}): CellStyle {
  return { bold: true, color: bad ? RED : BLUE, border: true, h: 'center', fmt: numeric_value(text) !== null ? fmt : undefined, ...extra };
}

const out_of = (text: string, limits: [number | null, number | null] | null) => {
  const n = numeric_value(text);
  if (n === null || !limits) return false;
  return (limits[0] !== null && n < limits[0]) || (limits[1] !== null && n > limits[1]);
};

function header(x: XSheet, sheet: Sheet, titles: string[], width: number, logo: { bytes: Uint8Array; png: boolean; w: number; h: number } | null, landscape: boolean) {
  if (logo) {
    const k = Math.min((landscape ? 120 : 110) / logo.w, 52 / logo.h, 1);
    x.picture = { bytes: logo.bytes, png: logo.png, w: logo.w * k, h: logo.h * k, offset: 4 };
  }
  titles.forEach((t, i) => {
    x.set(`C${i + 1}`, t, { bold: true, size: i ? 10 : 12, h: 'center' });
    x.merge(`C${i + 1}:${col_letters(width)}${i + 1}`);
  });
  x.heights.set(1, 22);
  const place = place_mention(sheet);
  x.set('A5', {
    runs: [
      ...place.mentions.flatMap((m, i) => [{ t: `${i ? ' – ' : ''}${m}`, strike: m !== place.chosen, size: 8 }]),
      { t: ' (2) ', size: 7 },
      { t: place.name, bold: true, color: BLUE, size: 9 },
    ],
  });
  x.merge(`A5:${col_letters(width)}5`);
  const id = (k: string) => sheet.identification[k] ?? '';
  x.set('A6', 'Affectation (3) :', label);
  x.set('C6', id('affectation'), value_style(id('affectation'), undefined, false, { h: 'left' }));
  x.merge(`C6:${col_letters(Math.max(4, Math.floor(width * 0.6)))}6`);
  x.set(`${col_letters(Math.floor(width * 0.6) + 1)}6`, 'Code UP :', label);
  x.set(`${col_letters(Math.floor(width * 0.6) + 2)}6`, id('codeUp'), value_style(id('codeUp'), undefined, false));
  x.set('A7', 'Classement géographique', label);
  [...id('cote').replace(/\s+/g, '').slice(0, 3).padEnd(3, ' ')].forEach((ch, k) => x.set(`${col_letters(3 + k)}7`, ch.trim(), value_style(ch, undefined, false)));
  if (sheet.typeId === 'decharges') return 9;
  const f = battery_figures(sheet);
  const rows: [string, string, string | undefined][] = [
    ['Redresseur', id('redresseur'), undefined], ['mis en service le', fr_date(id('redresseurMes')), undefined],
    ['Nombre d’éléments', id('nbElements') || (f.elements !== null ? String(f.elements) : ''), undefined], ['Type', id('type'), undefined],
    ['Capacité (Ah)', id('capacite'), undefined], ['Mise en service le', fr_date(id('batterieMes')), undefined],
    ['Mise au rebut', fr_date(scrapping_used(sheet) ?? ''), undefined],
  ];
  if (sheet.typeId !== 'batterie-scpeg-24v') {
    const d = nominal_density(sheet);
    rows.push(['Densité nominale (4)', d !== null ? d.toFixed(3) : '', '0.000']);
  }
  if (sheet.typeId !== 'batterie-scp' && sheet.typeId !== 'batterie-accu-in0476')
    rows.push(['Floating (V)', id('floating') || (f.floating !== null ? String(f.floating) : ''), '0.00']);
  rows.forEach(([l, v, fmt], k) => {
    const r = 9 + Math.floor(k / 3);
    const c = 1 + (k % 3) * 4;
    x.set(`${col_letters(c)}${r}`, l, label);
    x.set(`${col_letters(c + 2)}${r}`, v, value_style(v, fmt, false, k === 6 ? { bold: true } : {}));
  });
  return 9 + Math.ceil(rows.length / 3) + 1;
}

function write_scp(book: XBook, sheet: Sheet, logo: Parameters<typeof header>[4]) {
  const releves = releves_by_date(sheet);
  const dense = has_density(sheet);
  const groups = chunk(releves, 5, 6);
  if (groups.length < 2) groups.push([]);
  groups.forEach((group, p) => {
    const x = book.sheet(p === 0 ? 'Recto' : p === 1 ? 'Verso' : `Verso (${p})`);
    x.landscape = true;
    x.margin = 0.3;
    [10, 9, 9, 9, 3, 4, ...Array(12).fill(6), 14, 20].forEach((w, i) => x.widths.set(i + 1, w));
    let top = p === 0 ? header(x, sheet, ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS AU PLOMB TYPE SCP ou SCPE PP (1)'], 20, logo, true) : 3;
    if (p === 0) {
      x.set('P3', 'Région de :', label);
      x.set('R3', sheet.identification.region ?? '', value_style(sheet.identification.region ?? '', undefined, false));
      x.merge('R3:T3');
    } else {
      x.set('A1', 'MT00476 - IPSF 51710-2 - Sy : 0.018.6750-6', label);
      x.set('A2', 'NOTA : numérotation des éléments en partant du pôle +. Nota important : A l’occasion du remplacement de la batterie d’accumulateur, la valeur de capacité est à mettre en conformité avec le schéma d’exécution.', { size: 7 });
      x.merge('A2:T2');
    }
    const heads = ['Date', 'Tension aux bornes de la batterie (V)', 'Tension du secteur (V)', 'Intensité normale dans l’utilisation (A)', '', '', ...Array.from({ length: 12 }, (_, k) => String(k + 1)), 'Nom et visa de l’agent effectuant les mesures', 'Observations'];
    heads.forEach((h, i) => x.set(`${col_letters(i + 1)}${top}`, h, head));
    x.heights.set(top, 36);
    top++;
    const subs: [string, string, string, string][] = [['U', '0’', 'u0', '0.00'], ['D', '0’', 'd0', '0.000'], ['U', '15’', 'u15', '0.00'], ['U', '30’', 'u30', '0.00'], ['D', '30’', 'd30', '0.000']];
    for (let slot = 0; slot < (p === 0 ? 5 : 6); slot++) {
      const r = group[slot];
      const y = top + slot * 5;
      const span = (col: number, text: string, fmt?: string) => {
        x.set(`${col_letters(col)}${y}`, text, value_style(text, fmt, false));
        x.merge(`${col_letters(col)}${y}:${col_letters(col)}${y + 4}`, { border: true });
      };
      span(1, r ? fr_date(r.date) : '');
      span(2, r ? r.values.ubat ?? '' : '', '0.00');
      span(3, r ? r.values.usecteur ?? '' : '', '0.00');
      span(4, r ? r.values.iutil ?? '' : '', '0.00');
      subs.forEach(([u, t, key, fmt], k) => {
        x.set(`E${y + k}`, u, { ...head, fill: undefined });
        x.set(`F${y + k}`, t, { ...head, fill: undefined });
        const shaded = key.startsWith('d') && !dense;
        // The limits of a relevé's measure are the same for each element: they come from the means of all of them.
        const limits = r ? battery_limits(sheet, r, key) : null;
        for (let e = 0; e < 12; e++) {
          const item = sheet.items[e];
          const text = r && item ? r.items[item.id]?.[key] ?? '' : '';
          x.set(`${col_letters(7 + e)}${y + k}`, text, value_style(text, fmt, r ? out_of(text, limits) : false, shaded ? { fill: SHADE } : {}));
        }
      });
      span(19, r ? r.agent : '');
      x.set(`T${y}`, r ? r.observations : '', value_style('', undefined, false, { h: 'left', wrap: true, bold: false }));
      x.merge(`T${y}:T${y + 4}`, { border: true });
    }
    if (p === 0) x.set(`A${top + 26}`, '1) Pas de mesure de densité effectuée avec cette technologie  2) Rayer la mention inutile.  3) Exemple : alimentation des feux, contrôle, circuit de voie…  4) Valeur inscrite sur le bac · MT00476 - IPSF 51710-2 - Sy : 0.018.6750-6', { size: 7 });
  });
}

function write_scpeg(book: XBook, sheet: Sheet, logo: Parameters<typeof header>[4]) {
  const releves = releves_by_date(sheet);
  const dense = has_density(sheet);
  const groups = chunk(releves, 6);
  if (groups.length < 2) groups.push([]);
  const elements = Math.min(64, Math.max(sheet.items.length, 1));
  groups.forEach((group, p) => {
    const x = book.sheet(p === 0 ? 'Recto' : p === 1 ? 'Verso' : `Verso (${p})`);
    x.widths.set(1, 5);
    for (let c = 2; c <= 13; c++) x.widths.set(c, 7);
    let top = p === 0 ? header(x, sheet, ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS TYPE SCP – SCPE – SCPEG'], 13, logo, false) : 2;
    if (p > 0) x.set('A1', 'MT00476 – I&P SF 51710-3 – Sy : 0.018.6751-4 · NOTA : éléments numérotés en partant du pôle + (7)', label);
    const labels = ['Date :', 'U secteur :', 'U batt :', 'I util :', 'Observation (6)', 'Nom :'];
    labels.forEach((l, k) => x.set(`A${top + k}`, l, { ...head, h: 'left' }));
    group.concat(Array(6 - group.length).fill(null)).forEach((r: Releve | null, k) => {
      const c = 2 + 2 * k;
      const put = (row: number, text: string, fmt?: string) => {
        x.set(`${col_letters(c)}${row}`, text, value_style(text, fmt, false));
        x.merge(`${col_letters(c)}${row}:${col_letters(c + 1)}${row}`, { border: true });
      };
      put(top, r ? fr_date(r.date) : '');
      put(top + 1, r ? r.values.usecteur ?? '' : '', '0.00');
      put(top + 2, r ? r.values.ubatt ?? '' : '', '0.00');
      put(top + 3, r ? r.values.iutil ?? '' : '', '0.00');
      put(top + 4, r ? r.observations : '');
      put(top + 5, r ? r.agent : '');
      x.set(`${col_letters(c)}${top + 6}`, 'U', head);
      x.set(`${col_letters(c + 1)}${top + 6}`, 'd', head);
      const rows = Math.max(elements, p === 0 ? 24 : 40);
      const [ulimits, dlimits] = r ? [battery_limits(sheet, r, 'u'), battery_limits(sheet, r, 'd')] : [null, null];
      for (let e = 0; e < rows; e++) {
        const item = sheet.items[e];
        const u = r && item ? r.items[item.id]?.u ?? '' : '';
        const d = r && item ? r.items[item.id]?.d ?? '' : '';
        if (k === 0) x.set(`A${top + 7 + e}`, e + 1, { ...head, fill: undefined });
        x.set(`${col_letters(c)}${top + 7 + e}`, u, value_style(u, '0.00', r ? out_of(u, ulimits) : false));
        x.set(`${col_letters(c + 1)}${top + 7 + e}`, d, value_style(d, '0.000', r ? out_of(d, dlimits) : false, dense ? {} : { fill: SHADE }));
      }
    });
    top += 6;
  });
}

function write_24v(book: XBook, sheet: Sheet, logo: Parameters<typeof header>[4]) {
  const releves = releves_by_date(sheet);
  const groups = chunk(releves, 2);
  if (groups.length < 2) groups.push([]);
  groups.forEach((group, p) => {
    const x = book.sheet(p === 0 ? 'Recto' : p === 1 ? 'Verso' : `Verso (${p})`);
    x.widths.set(1, 9);
    for (let c = 2; c <= 6; c++) x.widths.set(c, 14);
    let top = p === 0 ? header(x, sheet, ['FICHE DE MAINTENANCE', 'BATTERIE D’ACCUMULATEURS TYPE SCPE(G) 24V'], 6, logo, false) : 2;
    if (p > 0) x.set('A1', 'MT00476 – I&P SF 51710-4 – Sy : 0.018.9751 · NOTA : éléments numérotés en partant du pôle + (4)', label);
    for (let k = 0; k < 2; k++) {
      const r = group[k] ?? null;
      const y = top;
      x.set(`A${y}`, 'Date :', label);
      x.set(`B${y}`, r ? fr_date(r.date) : '', value_style('', undefined, false));
      x.set(`C${y}`, 'Nom de l’agent :', label);
      x.set(`D${y}`, r ? r.agent : '', value_style('', undefined, false));
      x.merge(`D${y}:F${y}`);
      [['U secteur', 'usecteur'], ['U batt', 'ubatt'], ['I util', 'iutil']].forEach(([l, key], j) => {
        x.set(`${col_letters(1 + 2 * j)}${y + 1}`, { runs: [{ t: l.split(' ')[0], size: 8 }, { t: l.split(' ')[1], size: 8, sub: true }, { t: ' :', size: 8 }] });
        const text = r ? r.values[key] ?? '' : '';
        x.set(`${col_letters(2 + 2 * j)}${y + 1}`, text, value_style(text, '0.00', false));
      });
      for (let b = 1; b <= 5; b++) {
        const c = col_letters(1 + b);
        const obs = r ? (r.values[`obs${b}`] ?? '') || (b === 1 ? r.observations : '') : '';
        x.set(`${c}${y + 2}`, obs, value_style('', undefined, false, { wrap: true, bold: false }));
        x.set(`${c}${y + 3}`, `Branche ${b}`, head);
        x.set(`${c}${y + 4}`, 'U', head);
        const limits = r ? battery_limits(sheet, r, `b${b}`) : null;
        for (let e = 0; e < 12; e++) {
          const item = sheet.items[e];
          const text = r && item ? r.items[item.id]?.[`b${b}`] ?? '' : '';
          x.set(`${c}${y + 5 + e}`, text, value_style(text, '0.00', r ? out_of(text, limits) : false));
        }
        const range = `${c}${y + 5}:${c}${y + 16}`;
        const mean = r ? branch_mean(sheet, r, `b${b}`) : '';
        x.set(`${c}${y + 17}`, { f: `IF(COUNT(${range})=0,"",AVERAGE(${range}))`, cached: mean ? Number(mean.replace(',', '.')) : '' }, { ...head, fmt: '0.00' });
      }
      x.set(`A${y + 2}`, 'Observation (3)', label);
      for (let e = 0; e < 12; e++) x.set(`A${y + 5 + e}`, e + 1, { ...head, fill: undefined });
      x.set(`A${y + 17}`, 'Moyenne', head);
      top = y + 19;
    }
  });
}

function write_decharges(book: XBook, sheet: Sheet, logo: Parameters<typeof header>[4]) {
  const releves = releves_by_date(sheet);
  const list = releves.length ? releves : [null];
  for (const r of list) {
    const suffix = releves.length > 1 && r ? ` ${r.date.slice(8, 10)}-${r.date.slice(5, 7)}-${r.date.slice(0, 4)}` : '';
    const g = book.sheet(`Graphiques${suffix}`);
    const d = book.sheet(`Relevés${suffix}`);
    const s = discharge_series(sheet, r ?? { id: '', date: '', nature: '', agent: '', observations: '', values: {}, items: {} });
    // Relevés.
    ['Instant', 'Temps (h)', 'U batterie (V)', 'Courant (A)', 'Ah cumulés', 'U élément mini (V)'].forEach((h, i) => d.set(`${col_letters(i + 1)}1`, h, head));
    [12, 10, 14, 12, 12, 16].forEach((w, i) => d.widths.set(i + 1, w));
    s.points.forEach((p, k) => {
      const row = k + 2;
      d.set(`A${row}`, hours_text(p.hours), value_style('', undefined, false));
      d.set(`B${row}`, Math.round(p.hours * 1000) / 1000, value_style('1', '0.00', false));
      d.set(`C${row}`, p.ubat ?? '', value_style(String(p.ubat ?? ''), '0.00', false));
      d.set(`D${row}`, p.current ?? '', value_style(String(p.current ?? ''), '0.00', false));
      const typed = !p.computed && p.ah !== null;
      if (typed || k === 0) d.set(`E${row}`, p.ah ?? '', value_style(String(p.ah ?? ''), '0.00', false));
      else d.set(`E${row}`, { f: `E${row - 1}+(D${row - 1}+D${row})/2*(B${row}-B${row - 1})`, cached: p.ah }, value_style('1', '0.00', false));
      d.set(`F${row}`, p.umin ?? '', value_style(String(p.umin ?? ''), '0.00', p.umin !== null && p.umin < STOP_VOLTAGE));
    });
    const last = s.points.length + 1;
    if (s.capacity !== null) {
      d.set('H1', 'Capacité C (Ah)', head);
      d.set('I1', s.capacity, value_style('1', '0', false));
      d.set('H2', 'Repères', head);
      [['C/2', 2], ['C/4', 4], ['C/8', 8], ['C/16', 16]].forEach(([l, k], i) => {
        d.set(`H${3 + i}`, String(l), label);
        d.set(`I${3 + i}`, { f: `$I$1/${k}`, cached: s.capacity! / Number(k) }, value_style('1', '0.0', false));
      });
    }
    d.set(`A${last + 2}`, `Arrêter la décharge dès qu’un élément descend sous ${String(STOP_VOLTAGE).replace('.', ',')} V ou au niveau programmé (30 %).`, label);
    // Graphiques.
    header(g, sheet, ['FICHE DE MAINTENANCE', 'GRAPHIQUES DE DÉCHARGES'], 10, logo, false);
    for (let c = 1; c <= 10; c++) g.widths.set(c, 10);
    g.set('A9', 'Essai :', label);
    g.set('B9', r ? `${fr_date(r.date)} · ${r.nature} · ${r.agent}` : '', value_style('', undefined, false, { h: 'left' }));
    g.merge('B9:J9');
    const axis = time_axis(s.duration);
    const volts = s.points.map((p) => p.ubat).filter((u): u is number => u !== null);
    const low = volts.length && Math.min(...volts) < 20.5 ? Math.floor(Math.min(...volts)) - 1 : 21;
    const high = volts.length && Math.max(...volts) > 28.5 ? Math.ceil(Math.max(...volts)) + 1 : 28;
    const ref = (col: string) => `'${d.name.replace(/'/g, "''")}'!$${col}$2:$${col}$${Math.max(2, last)}`;
    g.charts.push({
      title: 'Graphique de la tension batterie en décharge', from: [10, 0], to: [30, 10],
      series: [{ name: 'U batterie', x: ref('B'), y: ref('C'), color: BLUE }],
      xAxis: { title: 'Temps', min: 0, max: axis.hours, major: 1, fmt: '0"h"' },
      yAxis: { title: 'U batterie (V)', min: low, max: high, major: 1, fmt: '0" V"' },
    });
    const ahs = s.points.map((p) => p.ah).filter((a): a is number => a !== null);
    const cap = s.capacity ?? 0;
    const topAh = Math.max(cap / 2, ...(ahs.length ? ahs : [1]));
    g.charts.push({
      title: 'Taux de décharge batterie en ampères-heures cumulés', from: [31, 0], to: [51, 10],
      series: [{ name: 'Ah cumulés', x: ref('B'), y: ref('E'), color: BLUE }],
      xAxis: { title: 'Temps', min: 0, max: axis.hours, major: 1, fmt: '0"h"' },
      yAxis: { title: 'Débit batterie en Ah cumulés', min: 0, max: Math.ceil(topAh), major: cap ? cap / 16 : Math.max(1, Math.ceil(topAh / 8)), fmt: '0' },
    });
    g.set('A53', `Intensité variable pendant la décharge de ${s.minCurrent ?? '……'} A à ${s.maxCurrent ?? '……'} A`.replace(/(\d)\.(\d)/g, '$1,$2'), label);
    g.set('A54', `Ah débités : ${s.totalAh ?? '……'} Ah${s.share !== null ? ` (${Math.round(s.share * 100)} % de C)` : ''}`.replace(/(\d)\.(\d)/g, '$1,$2'), label);
  }
}

/** The battery workbook of a sheet (one file). */
export function exportMt476Xlsx(sheet: Sheet, logo: { bytes: Uint8Array; png: boolean; w: number; h: number } | null): Uint8Array {
  const book = new XBook();
  if (sheet.typeId === 'batterie-scp' || sheet.typeId === 'batterie-accu-in0476') write_scp(book, sheet, logo);
  else if (sheet.typeId === 'batterie-scp-scpe-scpeg') write_scpeg(book, sheet, logo);
  else if (sheet.typeId === 'batterie-scpeg-24v') write_24v(book, sheet, logo);
  else write_decharges(book, sheet, logo);
  const lines = extra_lines(sheet);
  if (lines) {
    const x = book.sheet(EXTRA_SHEET_NAME);
    x.widths.set(1, 120);
    lines.forEach((line, i) => line && x.set(`A${i + 1}`, line));
  }
  return book.bytes();
}
