// Rules of the sheet lists kept apart from their screens: the centres of a poste and the zone a PK falls in, the
// parts of a type's group by centre, the deletion of several sheets, the reference relevé of a sheet, and the
// maintenance sheets a VT book fiche leads to.
import type { Centre } from '../ui/record_rules';
import type { StoredSheet } from '../api/maintenance';
import { collator } from '../ui/format';
import { counted } from '../ui/unreadable';
import type { Releve, Sheet, SheetType } from './model';
import { dcv_pk } from './types/dcv';

/** A PK in kilometres: "<km>+<metres>" or a decimal number of kilometres; null when it reads as neither. */
export const pk_km = dcv_pk;

/** The action zone of a centre, lower end first whichever end was typed first; null when an end is unreadable. */
export function centre_zone(c: Pick<Centre, 'de' | 'a'>): [number, number] | null {
  const from = pk_km(c.de);
  const to = pk_km(c.a);
  if (from === null || to === null) return null;
  return from <= to ? [from, to] : [to, from]; // equal ends read the same either way
}

/** The first centre whose zone holds the PK, both ends included. */
export function centre_of_pk<C extends Pick<Centre, 'de' | 'a'>>(pk: string, centres: C[]): C | null {
  const km = pk_km(pk);
  if (km === null) return null;
  return (
    centres.find((c) => {
      const zone = centre_zone(c);
      return !!zone && km >= zone[0] && km <= zone[1];
    }) ?? null
  );
}

/** The label of the read-only poste name: what the sheet's "poste or centre / CAI" field says it is. */
export function poste_label(type: Pick<SheetType, 'identification'>, sheet: Sheet): string {
  const has = (k: string) => type.identification.some((f) => f.key === k);
  if (has('posteCentre')) {
    const v = sheet.identification.posteCentre ?? '';
    return v === 'Poste' ? 'Nom du poste' : v === 'Centre' ? 'Nom du centre' : 'Nom du poste ou centre';
  }
  if (has('posteCai')) {
    const v = sheet.identification.posteCai ?? '';
    return v === 'Poste' ? 'Nom du poste' : v === 'CAI' ? 'Nom du CAI' : 'Nom du poste ou CAI';
  }
  return 'Poste';
}

export const centre_id_of = (sheet: Sheet) => (sheet.identification.centreId ?? '').trim();

export interface CentrePart {
  /** The centre, or null for the sheets of no (known) centre: "Sans centre". */
  centre: Centre | null;
  sheets: StoredSheet[];
}

/** A type's sheets split by centre in the poste's order, then those of no known centre; empty parts left out. */
export function centre_parts(sheets: StoredSheet[], centres: Centre[]): CentrePart[] {
  const parts: CentrePart[] = centres.map((c) => ({ centre: c, sheets: sheets.filter((s) => centre_id_of(s.sheet) === c.id) }));
  parts.push({ centre: null, sheets: sheets.filter((s) => !centres.some((c) => c.id === centre_id_of(s.sheet))) });
  return parts.filter((p) => p.sheets.length > 0);
}

/** Sheets of a type in card order: by repère, numbers by value, case and accents ignored. */
export function by_repere(sheets: StoredSheet[]): StoredSheet[] {
  return [...sheets].sort((a, b) => collator.compare(a.sheet.repere, b.sheet.repere));
}

const s = (n: number) => (n > 1 ? 's' : '');

/** How many sheets the project holds: those read and those stored and not read ("3 fiches dont 1 illisible"). */
export function sheets_count(read: number, unreadable: number): string {
  const n = read + unreadable;
  return `${n} fiche${s(n)}${unreadable ? ` dont ${unreadable} illisible${s(unreadable)}` : ''}`;
}

/** The project page's note on its maintenance folder: how many sheets, and in how many postes (a floor while a sheet
 *  could not be read). */
export function folder_note(sheets: StoredSheet[], unreadable = 0): string {
  const postes = new Set(sheets.map((x) => x.sheet.posteId)).size;
  return `${sheets_count(sheets.length, unreadable)} · ${counted(postes, unreadable)} poste${s(postes)}`;
}

export function selection_text(n: number): string {
  return n === 0 ? 'Cochez les fiches' : `${n} fiche${s(n)} sélectionnée${s(n)}`;
}

/** What the user knows a sheet by: its repère, else its type's label. */
export const sheet_name = (x: StoredSheet, typeLabel: string) => x.sheet.repere.trim() || typeLabel;

/** The deletion of several sheets: its title, the box the user ticks and the sheets it names. */
export function bulk_delete_texts(sheets: StoredSheet[], typeLabel: string): { title: string; confirm: string; names: string[] } {
  const n = sheets.length;
  const m = sheets.reduce((sum, x) => sum + x.sheet.releves.length, 0);
  const one = n === 1;
  // "ces 2 fiches et leurs 3 relevés", "cette fiche et son relevé", "ces 2 fiches, sans relevé".
  const what = one ? 'cette fiche' : `ces ${n} fiches`;
  const releves = m === 0 ? ', sans relevé' : m === 1 ? ` et ${one ? 'son' : 'leur'} relevé` : ` et ${one ? 'ses' : 'leurs'} ${m} relevés`;
  return {
    title: `Supprimer ${n} fiche${s(n)} ?`,
    confirm: `Je supprime ${what}${releves}, sur ce poste et pour toute l’équipe du chantier.`,
    names: sheets.map((x) => sheet_name(x, typeLabel)),
  };
}

/**
 * What several deletions did, the sheets named in the order they were taken: all of them, or those deleted
 * before the refusal that stopped the series, the refused one and those not tried.
 */
export function bulk_delete_message(names: string[], deleted: number, failure: string | null): string {
  const done = `${deleted} fiche${s(deleted)} supprimée${s(deleted)}`;
  const gone = deleted > 0 ? ` (${names.slice(0, deleted).join(', ')})` : '';
  if (failure === null) return `${done} définitivement${gone}.`;
  const refused = names[deleted];
  const untried = names.slice(deleted + 1);
  const rest = untried.length ? ` Non tentée${s(untried.length)} : ${untried.join(', ')}.` : '';
  return `${done}${gone}, puis : ${refused ? `« ${refused} » non supprimée — ` : ''}${failure}${rest}`;
}

/**
 * Deletes sheets one after the other in the order given; stops at the first failure. Answers how many were
 * deleted and the failure's sentence, if any.
 */
export async function delete_in_turn(
  sheets: StoredSheet[],
  remove: (s: StoredSheet) => Promise<unknown>,
  message: (failure: unknown) => string,
): Promise<{ deleted: number; failure: string | null }> {
  let deleted = 0;
  for (const sheet of sheets) {
    try {
      await remove(sheet);
    } catch (failure) {
      return { deleted, failure: message(failure) };
    }
    deleted++;
  }
  return { deleted, failure: null };
}

/**
 * The reference relevé of a sheet of at least two relevés: its calibration ("Étalonnage"), or for a BSP sheet
 * its oldest relevé; none otherwise.
 */
export function reference_releve(type: Pick<SheetType, 'id'>, sheet: Sheet): Releve | null {
  if (sheet.releves.length < 2) return null;
  if (type.id === 'bsp') {
    return sheet.releves.reduce((oldest, r) => (r.date && (!oldest.date || r.date < oldest.date) ? r : oldest));
  }
  return sheet.releves.find((r) => r.nature === 'Étalonnage') ?? null;
}

/** The maintenance types a VT book fiche leads to, by its form number. */
export const FORM_TYPES: Record<number, string[]> = {
  12: ['cdv-ite'],
  13: ['cdv-um71', 'cdv-um71-cb'],
  18: ['dcv'],
  31: ['bsp'],
  48: ['alimentations'],
  49: ['dbc'],
};

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The maintenance sheet of a VT book fiche: one of its types whose repère is the fiche's identification. */
export function sheet_of_fiche(form: number, identification: string, sheets: StoredSheet[]): StoredSheet | null {
  const types = FORM_TYPES[form] ?? [];
  if (types.length === 0 || !identification.trim()) return null; // either alone matches no sheet: each has its repère
  return sheets.find((x) => types.includes(x.sheet.typeId) && !!x.sheet.repere.trim() && same(x.sheet.repere, identification)) ?? null;
}

/** The installation proposed for a new sheet: the first whose name the book's location and centre hold. */
export function proposed_installation<P extends { name: string }>(postes: P[], location: string, centre: string): P | null {
  const place = `${location} ${centre}`.toLowerCase();
  return postes.find((p) => p.name.trim() !== '' && place.includes(p.name.trim().toLowerCase())) ?? postes[0] ?? null;
}

/** A sheet already there for (type, installation, repère): the same repère, or the one sheet of a type without. */
export function existing_sheet(sheets: StoredSheet[], type: Pick<SheetType, 'id' | 'repere'>, posteId: string, repere: string): StoredSheet | null {
  return (
    sheets.find((x) => x.sheet.typeId === type.id && x.sheet.posteId === posteId && (!type.repere || same(x.sheet.repere, repere))) ?? null
  );
}
