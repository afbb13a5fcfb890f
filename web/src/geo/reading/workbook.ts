// The workbook reader ("geo-3"): a sheet of joints as a table of cells. A cell "V<n>" names the track; a zone
// code with a PK on the same row and side gives a zone limit; the limits become joints placed one after the
// other, each zone spanning its joints; BSP, ACCT/ECCT and DCV cells become equipment in rows.
import { new_object, type Evidence, type PlanObject } from '../model';
import { format_pk } from '../pk';
import type { Cell, Sheet } from './inspect';

export const WORKBOOK_PIPELINE = 'geo-3';
export const WB = {
  one: 'Une seule zone identifiée à cette limite.',
  common: 'Limite commune proposée depuis les cellules adjacentes.',
  outer: 'Limite extérieure non établie.',
  track: 'Voie extraite de la feuille ; rattachement à confirmer.',
  equipment: 'PK et voie non établis par cette cellule.',
  perimeter: (text: string) => `Périmètre de feuille : ${text}`,
};

const ZONE = /^z\s?\d+[a-z]*$/i;
const KM = /^(\d{1,4})\s*[,+.]\s*(\d{3})$/;

function evidence(sourceId: string, page: number, c: Cell): Evidence {
  return { sourceId, page, sheet: c.sheet, cell: c.ref, box: [c.column, c.row, c.column, c.row], raw: c.text, method: 'cell', confidence: null, pipeline: WORKBOOK_PIPELINE };
}

interface Limit {
  row: number;
  side: 'left' | 'right';
  zones: Cell[];
  metres: number;
  km: Cell;
}

/** The limits of a sheet: per row and side (columns below 10 on the left), its zone codes and its PK. */
export function sheet_limits(cells: Cell[]): Limit[] {
  const out: Limit[] = [];
  const rows = [...new Set(cells.map((c) => c.row))].sort((a, b) => a - b);
  for (const row of rows) {
    for (const side of ['left', 'right'] as const) {
      const own = cells.filter((c) => c.row === row && (side === 'left' ? c.column < 10 : c.column >= 10)).sort((a, b) => a.column - b.column);
      const pk = own.findIndex((c) => /^p\.?\s?k\.?$/i.test(c.text.trim()));
      const km = own.slice(pk + 1).find((c) => KM.test(c.text.trim()));
      const zones = own.filter((c) => ZONE.test(c.text.trim()));
      if (pk < 0 || !km || zones.length === 0) continue;
      const m = KM.exec(km.text.trim())!;
      out.push({ row, side, zones, metres: Number(m[1]) * 1000 + Number(m[2]), km });
    }
  }
  return out;
}

const zone_label = (c: Cell) => `z${c.text.trim().slice(1).trim()}`;

/** The objects read from one sheet; `page` is the sheet's page number in the source. */
export function read_sheet(sheet: Sheet, sourceId: string, page: number): PlanObject[] {
  const cells = sheet.cells;
  const named = cells.find((c) => /^V\s?\d+[A-Z]*$/i.test(c.text.trim()));
  const limits = sheet_limits(cells).sort((a, b) => a.metres - b.metres);
  const out: PlanObject[] = [];
  if (limits.length > 0) {
    const y = 220;
    const track = new_object('track', {
      label: named ? named.text.trim().replace(/\s+/g, '').toUpperCase() : 'Voie à identifier 1', x: 180, x2: 180 + 150 * Math.max(1, limits.length - 1) + 60,
      y, y2: y, evidence: [evidence(sourceId, page, named ?? limits[0].km)], warnings: [WB.track],
    });
    out.push(track);
    const joints = limits.map((l, i) => {
      const labels = l.zones.map(zone_label);
      return {
        limit: l,
        object: new_object('joint', {
          label: labels.join(' / '), trackId: track.id, x: 180 + 150 * i, x2: 180 + 150 * i, y, y2: y, pk: format_pk(l.metres), pkMetres: l.metres,
          evidence: [evidence(sourceId, page, l.km)], warnings: [labels.length > 1 ? WB.common : WB.one],
        }),
      };
    });
    out.push(...joints.map((j) => j.object));
    const names = [...new Set(limits.flatMap((l) => l.zones.map(zone_label)))];
    for (const name of names) {
      const at = joints.filter((j) => j.limit.zones.some((z) => zone_label(z) === name));
      const first = at[0];
      const last = at[at.length - 1];
      const cell = first.limit.zones.find((z) => zone_label(z) === name)!;
      out.push(new_object('zone', {
        label: name, trackId: track.id, x: first.object.x, x2: at.length > 1 ? last.object.x : first.object.x + 75, y, y2: y,
        from: first.object.id, to: at.length > 1 ? last.object.id : null, evidence: [evidence(sourceId, page, cell)],
        warnings: at.length > 1 ? [] : [WB.outer],
      }));
    }
  }
  const perimeter = cells.filter((c) => c.row <= Math.min(...cells.map((x) => x.row)) + 1 && /\b(SEI|CAI)\b/i.test(c.text)).map((c) => WB.perimeter(c.text.trim()));
  const equipment = cells.filter((c) => /^(BSP|ACCT|ECCT)[. ]/i.test(c.text.trim()) || /^DCV\s?\d+/i.test(c.text.trim()));
  equipment.forEach((c, i) => {
    const kind = /^DCV/i.test(c.text.trim()) ? 'dcv' : 'bsp';
    const x = 180 + 165 * (i % 8);
    const y = 100 + 65 * Math.floor(i / 8);
    out.push(new_object(kind, { label: c.text.trim(), x, x2: x, y, y2: y, evidence: [evidence(sourceId, page, c)], warnings: [WB.equipment, ...perimeter] }));
  });
  return out;
}
