// Page builders: a sheet laid over the cells of its workbook form, one page description per printed
// page. The PDF renderer and the Excel writer fill the same pages.
import type { Sheet } from './model';
import type { CellValue, Descriptor, Run } from './descriptor';
import { um71_pages } from './types/cdv_pages';
import { EQUIPMENT_BUILDERS } from './types/equipment_pages';
import { is_datzd } from './types/lampes';
import { lampes_pages } from './types/lampes_pages';
import { bsp_pages } from './types/bsp_pages';
import { UM71_CB } from './um71cb_pages';
import { chunk, clean_resistance, code_of, col_letters, fr_date, ident, pk_text, releves_by_date, split_line } from './rules';

export type { CellValue, Run } from './descriptor';

export type { CellPoint, Cross, Trace, Shape, PageSpec, TemplateEntry } from './page_description';
import type { PageSpec, TemplateEntry } from './page_description';

const RELEVE_COLUMNS_ISOLEMENT = 12;
const CIRCUITS_PER_PAGE = 10;

function minimum_choice(minimum: string): Run[] {
  const choices = ['0,05', '0,1', '0,5'];
  const runs: Run[] = [];
  choices.forEach((c, i) => {
    runs.push({ t: c, sz: 8, n: 'Calibri', c: '000000', s: minimum !== '' && minimum !== c ? true : undefined });
    if (i < 2) runs.push({ t: i === 0 ? '    ' : '       ', sz: 8, n: 'Calibri', c: '000000' });
  });
  return runs;
}

function isolement_pages(sheet: Sheet): PageSpec[] {
  // The line as typed: cut and joined again, a " À " would print as " à ".
  const line = sheet.ligne;
  const releves = releves_by_date(sheet);
  const pages: PageSpec[] = [];
  for (const circuits of chunk(sheet.items, CIRCUITS_PER_PAGE)) {
    for (const group of chunk(releves, RELEVE_COLUMNS_ISOLEMENT)) {
      const values: Record<string, CellValue> = { H4: line, O4: ident(sheet, 'lieu') || sheet.poste };
      const like: Record<string, string> = {};
      for (let k = 0; k < CIRCUITS_PER_PAGE; k++) values[`F${11 + 3 * k}`] = minimum_choice('');
      circuits.forEach((c, k) => {
        const r = 11 + 3 * k;
        values[`A${r}`] = c.label;
        values[`E${r}`] = c.fields.periodicite ?? '';
        values[`F${r}`] = minimum_choice(c.fields.minimum ?? '');
        values[`H${r}`] = c.fields.bornes ?? '';
      });
      let observation = 0;
      const notes: string[] = [];
      group.forEach((rel, j) => {
        const col = col_letters(10 + j);
        const set = (row: number, v: string) => {
          values[`${col}${row}`] = v;
          like[`${col}${row}`] = 'F26';
        };
        const short = fr_date(rel.date).replace(/^(\d{2}\/\d{2}\/)\d{2}(\d{2})$/, '$1$2');
        const heure = (rel.values.heure ?? '').trim();
        set(6, heure ? `${short}\n${heure}` : short);
        set(8, code_of(rel.values.meteo ?? ''));
        set(9, rel.values.appareil ?? '');
        circuits.forEach((c, k) => set(11 + 3 * k, rel.items[c.id]?.isolement ?? ''));
        set(41, (rel.values.protections ?? '').toUpperCase());
        set(42, (rel.values.raticide ?? '').toUpperCase());
        set(43, (rel.values.rongeurs ?? '').toUpperCase());
        let nature = code_of(rel.nature);
        if (rel.observations.trim() && observation < 12) {
          observation++;
          nature += ` (${observation})`;
          notes.push(rel.observations.trim());
        }
        set(44, nature);
        set(45, rel.agent);
      });
      notes.forEach((text, i) => {
        const row = 48 + (i % 6);
        const [n, t] = i < 6 ? ['A', 'C'] : ['L', 'N'];
        values[`${n}${row}`] = `(${i + 1})`;
        values[`${t}${row}`] = text;
      });
      pages.push({
        sheet: 'Feuil1',
        rows: [1, 62],
        clear: ['H4', 'O4', 'A11:I40', 'J6:U9', 'J11:U45', 'A48:U53'],
        values,
        like,
      });
    }
  }
  pages.push({ sheet: 'Feuil1', rows: [63, 165] });
  return pages;
}

const OHMS = (v: string) => (clean_resistance(v) ? `${clean_resistance(v)} Ohms Ω` : '');
const WITH_UNIT = (v: string) => (clean_resistance(v) ? `${clean_resistance(v)} Ω` : '');

/** The constitution check list printed at the top of the maintenance table. */
export function constitution_text(constitution: string): string {
  const low = constitution.toLowerCase();
  const words = ['verticale', 'cdte', 'horizontale', 'boucle', 'ceinturage', 'auxiliaire'];
  const mark = (on: boolean) => (on ? 'X ' : '□');
  const others = constitution
    .split(/[+,]/)
    .map((p) => p.trim())
    .filter((p) => p && !words.some((w) => p.toLowerCase().includes(w)));
  const items = words.map((w) => low.includes(w));
  return (
    'Constitution : ' +
    `${mark(items[0])}Electrode(s) verticale(s) (2) – Qté :     ${mark(items[1])}CdTE(3)  ${mark(items[2])}Electrode(s) horizontale(s)(2) – Qté :\n` +
    `${mark(items[3])}Boucle à fond de fouille(2)(3)  ${mark(items[4])}Ceinturage d’équipotentialité(3)  ${mark(items[5])}Terre auxiliaire(2)\n` +
    `${mark(others.length > 0)}Autre(s) : ${others.join(', ')}`
  );
}

const EARTH_CHOICES = [1, 5, 10, 20];

/**
 * The block B4 of the maintenance page, when the form carries it: its first line ("Ligne de : … à : …") with the
 * line's two halves, then from its "Particularités" run the poste, its particularities and the maximum resistance
 * admitted for the global earth, the choice equal to `maxi` marked and the others struck through ("Autre" marked,
 * with the value, for any other; nothing struck while `maxi` is empty). A form without that text gets nothing.
 */
export function installation_block(descriptor: Descriptor | undefined, sheet: Sheet): Run[] | null {
  const cai = descriptor?.sheets?.find((x) => x.name === 'CAI 26');
  const cell = cai?.cells.find(([r, c]) => r === 3 && c === 1);
  const runs = cell?.[3];
  if (!Array.isArray(runs)) return null;
  const whole = runs.map((r) => r.t).join('');
  const at = runs.findIndex((r) => r.t.includes('Particularités'));
  if (!/^Ligne de :.* à :/.test(whole) || at < 0) return null;
  const [from, to] = split_line(sheet.ligne);
  const first = runs[0];
  const lineEnd = whole.indexOf('\n');
  const small = { sz: 6, n: 'Calibri' };
  const out: Run[] = [{ ...first, t: `Ligne de : ${from} à : ${to}${lineEnd >= 0 && lineEnd < whole.length - 1 ? '\n' : ''}` }];
  out.push({ ...runs[at], t: `${sheet.poste}\n` }, { ...runs[at], t: `Particularités de l’installation : ${ident(sheet, 'particularites')}\n` });
  out.push({ ...small, t: 'Valeur max admise de la résistance de la prise de terre globale : ' });
  const maxi = clean_resistance(ident(sheet, 'maxi'));
  const value = maxi === '' ? null : Number(maxi.replace(',', '.').replace(/\s+/g, ''));
  const chosen = value !== null && Number.isFinite(value) ? EARTH_CHOICES.find((c) => c === value) : undefined;
  for (const c of EARTH_CHOICES) {
    const mark = c === chosen;
    out.push({ ...small, t: mark ? 'X ' : '□ ' }, { ...small, t: `${c}Ω`, s: maxi !== '' && !mark ? true : undefined }, { ...small, t: '   ' });
  }
  const other = maxi !== '' && chosen === undefined;
  out.push({ ...small, t: other ? 'X ' : '□ ' }, { ...small, t: 'Autre', s: maxi !== '' && !other ? true : undefined });
  if (other) out.push({ ...small, t: ` : ${maxi} Ω` });
  return out;
}

function terre_pages(sheet: Sheet, descriptor?: Descriptor): PageSpec[] {
  const releves = releves_by_date(sheet);
  const [from, to] = split_line(sheet.ligne);
  const pages: PageSpec[] = [];
  for (const group of chunk(releves, 20)) {
    const croquis = ident(sheet, 'croquis').trim();
    const values: Record<string, CellValue> = {
      G13: from.toUpperCase(),
      O13: to.toUpperCase(),
      J15: sheet.poste,
      U15: sheet.voie,
      X15: sheet.pk ? pk_text(sheet.pk) : '',
      N17: ident(sheet, 'reperage'),
      K20: ident(sheet, 'designation'),
      O22: OHMS(ident(sheet, 'maxi')),
      H24: ident(sheet, 'periodicite'),
      G26: fr_date(ident(sheet, 'dateMes')),
      D28: ident(sheet, 'constitution'),
      Q29: OHMS(ident(sheet, 'rEtablie')),
      N31: clean_resistance(ident(sheet, 'rGlobale')),
      H33: ident(sheet, 'modifications'),
      P35: clean_resistance(ident(sheet, 'rApresModif')),
      J64: croquis ? `Voir ${croquis.replace(/^voir\s+/i, '')}` : '',
    };
    group.forEach((rel, j) => {
      const row = 41 + (j % 10);
      const [a, d, g, jj] = j < 10 ? ['A', 'D', 'G', 'J'] : ['O', 'R', 'U', 'X'];
      values[`${a}${row}`] = fr_date(rel.date);
      values[`${d}${row}`] = WITH_UNIT(rel.values.rEtablie ?? '');
      values[`${g}${row}`] = WITH_UNIT(rel.values.rGlobale ?? '');
      values[`${jj}${row}`] = rel.agent;
    });
    pages.push({
      sheet: 'Feuil1',
      template: 'terre-identification',
      clear: ['G13', 'O13', 'J15', 'U15', 'X15', 'N17', 'K20', 'O22', 'H24', 'G26', 'D28', 'Q29', 'N31', 'H33', 'P35', 'A41:AB50', 'J64'],
      values,
      like: { G26: 'H24' },
    });
  }
  for (const group of chunk(releves, 11)) {
    const values: Record<string, CellValue> = { G4: constitution_text(ident(sheet, 'constitution')) };
    const block = installation_block(descriptor, sheet);
    if (block) values.B4 = block;
    const like: Record<string, { from: string; keepFill: boolean }> = {};
    group.forEach((rel, j) => {
      const col = col_letters(4 + j);
      const ok = (k: string) => (rel.values[k] === '1' ? 'OK' : '');
      const code = code_of(rel.nature);
      const obs = rel.observations.trim();
      values[`${col}6`] = fr_date(rel.date);
      values[`${col}7`] = ok('cdte');
      values[`${col}8`] = ok('ceinturage');
      values[`${col}9`] = ok('liaisons');
      values[`${col}11`] = WITH_UNIT(rel.values.rEtablie ?? '');
      values[`${col}19`] = WITH_UNIT(rel.values.rGlobale ?? '');
      values[`${col}20`] = code_of(rel.values.tendance ?? '');
      values[`${col}21`] = [code, obs].filter(Boolean).join(' – ');
      values[`${col}22`] = rel.values.methode ?? '';
      values[`${col}23`] = rel.agent;
    });
    for (let c = 5; c <= 14; c++)
      for (let r = 6; r <= 23; r++) like[`${col_letters(c)}${r}`] = { from: `D${r}`, keepFill: true };
    pages.push({ sheet: 'CAI 26', rows: [1, 26], clear: ['D6:N23'], values, like });
    pages.push({ sheet: 'CAI 26', rows: [27, 54] });
  }
  return pages;
}

export const TEMPLATES: Record<string, TemplateEntry> = {
  bsp: { file: 'bsp', pages: (s) => bsp_pages(s) },
  'cdv-um71': { file: 'cdv-um71', pages: (s) => um71_pages(s) },
  'cdv-um71-cb': UM71_CB,
  lampes: { file: (s) => (is_datzd(s) ? 'lampes-datzd' : 'lampes'), pages: (s) => lampes_pages(s) },
  annonce: { file: 'annonce', pages: (s) => EQUIPMENT_BUILDERS.annonce(s) },
  dbc: { file: 'dbc', pages: (s) => EQUIPMENT_BUILDERS.dbc(s) },
  cmpt: { file: 'cmpt', pages: (s) => EQUIPMENT_BUILDERS.cmpt(s) },
  vcm: { file: 'vcm', pages: (s) => EQUIPMENT_BUILDERS.vcm(s) },
  'dvl-pm': { file: 'dvl-pm', pages: (s) => EQUIPMENT_BUILDERS['dvl-pm'](s) },
  alimentations: { file: 'alimentations', pages: (s) => EQUIPMENT_BUILDERS.alimentations(s) },
  'alizet-mca': { file: 'alizet-mca', pages: (s) => EQUIPMENT_BUILDERS['alizet-mca'](s) },
  isolement: { file: 'isolement', pages: (s) => isolement_pages(s) },
  terre: { file: 'terre', pages: (s, d) => terre_pages(s, d) },
};
