// BSP sheets generated from the execution drawing read in the project's documents: the loops it lists, their
// state against the sheets already there, the sheet each becomes, and the run that saves them one by one.
import type { Installation, Sheet } from '../model';
import { line_of, new_sheet } from '../catalogue';
import { BSP } from './bsp';

export interface DexLoop {
  bsp: string;
  cep?: { panier?: string; baie?: string; numero?: string; position?: string; pip?: string; adresse?: string[]; bornes?: string[] } | null;
  schema?: { concorde?: boolean; bornes?: string[]; points?: string[] } | null;
  km?: string | null;
  nomDouteux?: boolean;
  nomTableau?: string | null;
}

export interface DexSource {
  file: string;
  dossier: string;
  /** The read collection, or null when it is missing or too old to use. */
  loops: DexLoop[] | null;
  ligne: string;
}

interface ManagementItem {
  document: { section?: string; group?: string | null; archived?: boolean; versions?: { name?: string; extract?: Record<string, unknown> | null }[] };
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The installation's execution drawing: the first document of section "200.DEX" of its group, not archived. */
export function dex_source(items: ManagementItem[], posteId: string): DexSource | null {
  const doc = items.find((i) => i.document?.section === '200.DEX' && i.document.group === posteId && !i.document.archived)?.document;
  if (!doc) return null;
  const last = doc.versions?.[doc.versions.length - 1];
  const collection = (last?.extract?.collection ?? null) as Record<string, unknown> | null;
  const usable = collection && Number(collection.version) >= 6;
  const familles = usable ? (collection!.familles as Record<string, unknown> | undefined) : undefined;
  const loops = usable ? (Array.isArray(familles?.releves) ? (familles!.releves as DexLoop[]).filter((l) => l && typeof l.bsp === 'string') : []) : null;
  return { file: text(last?.name), dossier: text(collection?.dossier), loops, ligne: usable ? text(collection!.ligne) : '' };
}

/** The proposed repère: the loop's name without a leading "BSP" and the points or blanks after it. */
export const proposed_repere = (bsp: string) => bsp.replace(/^\s*BSP[\s.]*/i, '').trim();

/** Repères compared on letters and digits only, case ignored. */
export const same_repere = (a: string, b: string) => {
  const k = (t: string) => t.toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
  return k(a) !== '' && k(a) === k(b);
};

export type LoopState = 'existe' | 'nouvelle' | 'verifier';
export const STATE_LABELS: Record<LoopState, string> = { existe: 'Déjà créée', nouvelle: 'Nouvelle', verifier: 'À vérifier' };

export function loop_state(loop: DexLoop, repere: string, existing: string[]): LoopState {
  if (existing.some((e) => same_repere(e, repere))) return 'existe';
  return loop.cep && loop.schema?.concorde === true && (loop.km ?? '').trim() && !loop.nomDouteux ? 'nouvelle' : 'verifier';
}

export function loop_reasons(loop: DexLoop): string[] {
  const out: string[] = [];
  if (!loop.cep) out.push('CEP non trouvée sur les façades : localisation, adresse et bornes à saisir');
  if (loop.schema && loop.schema.concorde === false)
    out.push('points de mesure à contrôler sur le folio (bornes du schéma différentes de la façade ou fil manquant)');
  if (!loop.schema) out.push('schéma non lu : points de mesure à saisir');
  if (!(loop.km ?? '').trim()) out.push('PK non lu sur le schéma');
  if (loop.nomDouteux) out.push(`nom repris du schéma, différent du tableau des folios (« ${loop.nomTableau ?? ''} »)`);
  return out;
}

export function loop_location(loop: DexLoop): string {
  const c = loop.cep;
  if (!c) return 'Localisation non lue';
  return `${c.baie ?? ''} · ${c.panier ?? ''} · CEP${c.numero ?? ''} (${c.position ?? ''}) · PIP ${c.pip ?? ''}`;
}

const digits = (t: string | undefined) => (t ?? '').replace(/\D/g, '');

/** The new BSP sheet of a loop, saved as it is by the generation. */
export function generated_sheet(loop: DexLoop, repere: string, poste: Installation, source: DexSource, projectLine: string): Sheet {
  const sheet = new_sheet(BSP, poste, projectLine);
  sheet.ligne = source.ligne || line_of(poste, projectLine);
  sheet.pk = (loop.km ?? '').trim();
  sheet.repere = repere.trim();
  const id = sheet.identification;
  id.pkPrci = poste.pk.replace(/[^0-9+,.]/g, '');
  const cep = loop.cep;
  if (cep) {
    if (/^PEU/i.test(cep.panier ?? '')) {
      id.systeme = 'PEU (TVM 430, baie BES)';
      id.bes = digits(cep.baie);
      id.peu = digits(cep.panier);
    } else {
      id.systeme = 'PEP (SEI, baie BIV)';
      id.sei = digits(poste.name);
      id.biv = digits(cep.baie);
      id.pep = digits(cep.panier);
      id.pip = cep.pip ?? '';
    }
    id.cep = cep.numero ?? '';
    (cep.adresse ?? []).slice(0, 3).forEach((a, k) => (id[`adresse${k + 1}`] = a));
  }
  const schemaBornes = loop.schema?.bornes ?? [];
  const bornes = cep?.bornes?.length ? cep.bornes : schemaBornes.length === 4 && schemaBornes.every((b) => `${b}`.trim()) ? schemaBornes : [];
  const keys = ['sgPlus', 'sgMoins', 'sdPlus', 'sdMoins'];
  bornes.slice(0, 4).forEach((b, k) => {
    if (`${b ?? ''}`.trim()) id[`${keys[k]}Borne`] = `${b}`.trim();
  });
  (loop.schema?.points ?? []).slice(0, 4).forEach((p, k) => {
    if (`${p ?? ''}`.trim()) id[`${keys[k]}Rep`] = `(${`${p}`.trim()})`;
  });
  return sheet;
}

export interface GenerationResult {
  saved: number;
  skipped: number;
  failure: string | null;
}

/**
 * Saves the chosen loops one after the other; a loop without repère or whose repère is already used (also by a
 * sheet saved earlier in this run) is skipped. A failure stops the run and says how many were saved before it.
 */
export async function run_generation(
  chosen: { loop: DexLoop; repere: string }[],
  existing: string[],
  make: (loop: DexLoop, repere: string) => Sheet,
  save: (sheet: Sheet) => Promise<unknown>,
  message_of: (e: unknown) => string,
): Promise<GenerationResult> {
  const used = [...existing];
  let saved = 0;
  let skipped = 0;
  for (const { loop, repere } of chosen) {
    if (!repere.trim() || used.some((u) => same_repere(u, repere))) {
      skipped++;
      continue;
    }
    try {
      await save(make(loop, repere));
    } catch (e) {
      return { saved, skipped, failure: message_of(e) };
    }
    used.push(repere);
    saved++;
  }
  return { saved, skipped, failure: null };
}

const plural = (n: number, one: string, many: string) => `${n} ${n > 1 ? many : one}`;

/** The notice after a run; a failure after some saves says how many were saved. */
export function generation_notice(result: GenerationResult, checked: number): string {
  if (result.failure)
    return result.saved
      ? `${plural(result.saved, 'fiche BSP générée', 'fiches BSP générées')}, puis : ${result.failure}`
      : result.failure;
  return (
    `${plural(result.saved, 'fiche BSP générée', 'fiches BSP générées')} depuis le schéma d’exécution` +
    (checked > 0 ? ` · ${checked} à vérifier (repères ou localisation)` : '') +
    '. Relevés, messages et filtres restent à saisir.'
  );
}
