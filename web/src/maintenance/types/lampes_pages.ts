// Page builder of the signal-lamp sheets: Cadre A/B pages by year of replacement, then Cadre C pages of the BAF
// measures; the DATZD form lays Cadre B out per lamp (two tracks of two lights).
import type { Releve, Sheet } from '../model';
import type { CellValue, PageSpec, Run } from '../page_description';
import { chunk, col_letters, col_index, fr_date, ident, pk_text, releves_by_date } from '../rules';
import { line_halves } from './equipment_pages';
import { is_datzd, lights_of } from './lampes';

/** Values joined by " / ", without duplicates or empty ones. */
export function joined(values: string[]): string {
  const out: string[] = [];
  for (const v of values.map((t) => t.trim())) if (v && !out.includes(v)) out.push(v);
  return out.join(' / ');
}

const holds_replacement = (r: Releve) => !!(r.values.operation ?? '').trim() || !!(r.values.uLampe ?? '').trim();
const month_year = (date: string) => (/^\d{4}-\d{2}/.test(date) ? `${date.slice(5, 7)}/${date.slice(2, 4)}` : date);
const day_month = (date: string) => (/^\d{4}-\d{2}-\d{2}/.test(date) ? `${date.slice(8, 10)}/${date.slice(5, 7)}` : date);

/** "SEI / CAI :" with the system not chosen struck out (chosen, else named in `sei`, else none struck). */
export function sei_cai_text(sheet: Sheet): Run[] {
  const chosen = ident(sheet, 'seiCai') || (/\bCAI\b/i.test(ident(sheet, 'sei')) ? 'CAI' : /\bSEI\b/i.test(ident(sheet, 'sei')) ? 'SEI' : '');
  return [{ t: 'SEI', s: chosen === 'CAI' || undefined }, { t: ' / ' }, { t: 'CAI', s: chosen === 'SEI' || undefined }, { t: ' :' }];
}

function light_type(sheet: Sheet, datzd: boolean): string {
  const t = ident(sheet, 'typeFeu').trim().replace(/^Feu\s*/i, 'Feu ');
  return t || (datzd ? 'DATZD' : 'Feu M');
}

/** The words of a relevé's lights, compared lower-case without blanks and points. */
const words = (text: string) => text.split(/[\s,;/–-]+/).map((w) => w.toLowerCase().replace(/[\s.]/g, '')).filter(Boolean);

export function lampes_pages(sheet: Sheet): PageSpec[] {
  const datzd = is_datzd(sheet);
  const releves = releves_by_date(sheet);
  const [from, to] = line_halves(sheet.ligne);
  const head: Record<string, CellValue> = {
    B2: `FICHES DE REMPLACEMENT DE LAMPES (Type ${light_type(sheet, datzd)})`,
    C6: from, G6: to, J6: sei_cai_text(sheet), K6: ident(sheet, 'sei') || sheet.poste,
    C9: sheet.poste, E9: sheet.repere,
    A17: ident(sheet, 'feu') || (datzd ? 'DATZD' : 'M'), B17: ident(sheet, 'uMin'), C17: ident(sheet, 'uNominal'), D17: ident(sheet, 'uMax'),
    E17: ident(sheet, 'lampe'), G17: ident(sheet, 'periodicite'),
  };
  const pk = sheet.pk.trim() ? pk_text(sheet.pk) : '';
  if (datzd) Object.assign(head, { H9: pk, N9: ident(sheet, 'centre') });
  else Object.assign(head, { G9: pk, I9: sheet.voie, M9: ident(sheet, 'centre'), J17: ident(sheet, 'itineraire') });
  const clearHead = ['C6', 'G6', 'J6', 'K6', 'C9', 'E9', datzd ? 'H9' : 'G9', datzd ? 'N9' : 'I9', 'M9', 'A17:N18'];

  const byYear = new Map<string, Releve[]>();
  for (const r of releves) if (holds_replacement(r)) byYear.set(r.date.slice(0, 4), [...(byYear.get(r.date.slice(0, 4)) ?? []), r]);
  const years = [...byYear.keys()].sort();
  const pages: PageSpec[] = [];
  const planned = (list: Releve[]) => joined(list.filter((r) => /^P/i.test(r.values.operation ?? '')).map((r) => month_year(r.date)));
  const done = (list: Releve[]) => joined(list.filter((r) => /^E/i.test(r.values.operation ?? '')).map((r) => day_month(r.date)));
  const volts = (list: Releve[]) => joined(list.map((r) => r.values.uLampe ?? ''));

  if (!datzd) {
    for (const group of chunk(years, 6)) {
      const values: Record<string, CellValue> = { ...head };
      group.forEach((year, i) => {
        const X = ['C', 'E', 'G', 'I', 'K', 'M'][i];
        const list = byYear.get(year) ?? [];
        values[`${X}23`] = year;
        values[`${X}24`] = joined(list.map((r) => r.values.feux ?? ''));
        values[`${X}25`] = planned(list);
        values[`${X}26`] = done(list);
        values[`${X}27`] = volts(list);
        values[`${X}28`] = joined(list.map((r) => r.observations));
      });
      pages.push({ sheet: 'Recto', rows: [1, 37], clear: [...clearHead, 'C24:N29'], values });
    }
  } else {
    const [track1, track2] = [ident(sheet, 'cadreBVoie1'), ident(sheet, 'cadreBVoie2')];
    const lamps: [string, string][] = [
      [track1, lights_of(ident(sheet, 'cadreBFeux1'))[0]],
      [track1, lights_of(ident(sheet, 'cadreBFeux1'))[1]],
      [track2, lights_of(ident(sheet, 'cadreBFeux2'))[0]],
      [track2, lights_of(ident(sheet, 'cadreBFeux2'))[1]],
    ];
    const key = (t: string) => t.toLowerCase().replace(/[\s.]/g, '');
    // A relevé belongs to a lamp whose track and light are among its words, or else to the only lamp whose light is.
    const lamp_of = (r: Releve): number | null => {
      const w = words(r.values.feux ?? '');
      const both = lamps.findIndex(([t, l]) => t && l && w.includes(key(t)) && w.includes(key(l)));
      if (both >= 0) return both;
      const lit = lamps.map(([, l], i) => (l && w.includes(key(l)) ? i : -1)).filter((i) => i >= 0);
      return lit.length === 1 ? lit[0] : null;
    };
    for (const group of chunk(years, 4)) {
      const values: Record<string, CellValue> = { ...head, A25: track1, A27: track2 };
      const like: Record<string, string> = {};
      lamps.forEach(([, light], i) => (values[`B${25 + i}`] = light));
      if (!track1.trim()) like.A25 = 'A24';
      if (!track2.trim()) like.A27 = 'A24';
      lamps.forEach(([, light], i) => {
        if (!light.trim()) like[`B${25 + i}`] = 'B24';
      });
      group.forEach((year, i) => {
        const X = ['C', 'F', 'I', 'L'][i];
        const c = col_index(X);
        const list = byYear.get(year) ?? [];
        values[`${X}23`] = year;
        lamps.forEach((_, k) => {
          const mine = list.filter((r) => lamp_of(r) === k);
          values[`${col_letters(c)}${25 + k}`] = planned(mine);
          values[`${col_letters(c + 1)}${25 + k}`] = done(mine);
          values[`${col_letters(c + 2)}${25 + k}`] = volts(mine);
        });
        values[`${X}29`] = joined(list.filter((r) => 'obsBaf' in r.values).map((r) => r.observations));
      });
      pages.push({ sheet: 'Recto', rows: [1, 38], clear: [...clearHead, 'C25:N30', 'A25:B28'], values, like });
    }
  }

  // Cadre C: the BAF measures.
  const baf = releves.filter((r) =>
    ['uBaf', 'appareil', 'obsBaf'].some((k) => (r.values[k] ?? '').trim()) || (datzd && r.observations.trim() !== ''),
  );
  const [rows, first, chassis, box] = datzd ? [[39, 66], 49, 'L43', 'N43'] : [[38, 66], 48, 'L42', 'N42'];
  for (const group of chunk(baf, 16)) {
    const values: Record<string, CellValue> = { [chassis as string]: ident(sheet, 'bafChassis'), [box as string]: ident(sheet, 'bafCase') };
    group.forEach((r, i) => {
      const row = (first as number) + i;
      const own = (r.values.obsBaf ?? '').trim();
      values[`A${row}`] = fr_date(r.date);
      values[`C${row}`] = r.values.uBaf ?? '';
      values[`E${row}`] = r.values.appareil ?? '';
      values[`H${row}`] = own || (datzd || !holds_replacement(r) ? r.observations : '');
      values[`K${row}`] = r.agent;
    });
    const clear = datzd ? ['L43:L44', 'N43:N44', 'A49:M64'] : ['L42:L43', 'N42:N43', 'A48:M63'];
    pages.push({ sheet: 'Recto', rows: rows as [number, number], clear, values });
  }
  return pages;
}
