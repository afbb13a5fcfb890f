// The built-in glossary, used until the shared glossary has been received: 349 entries, ids "g-002" to
// "g-350" in this order, a term repeated once per meaning. Only the definitions below are known; every other
// entry reads "Définition à compléter" until the shared glossary brings it.
import type { Glossary } from '../api/types/glossary';
export type { GlossaryEntry, Glossary } from '../api/types/glossary';

export const MISSING_DEFINITION = 'Définition à compléter';
export const BUILT_IN_REVISION = '2026-10-01';

const TERMS = [
  "(A)", "(M)", "(R)", "(RR)", "(S)", "(VL)", "A", "A", "A", "A ou Auto", "A-M", "Ac",
  "Acc", "ACE", "ACh", "ADV", "Af", "Ag", "Agr", "Al", "ALIZET", "An", "Ann", "Anti-Ent",
  "Ap", "Ar", "Ar", "ARAG", "ARAL", "ASI", "At", "Atr", "Au", "Au ATr", "B", "B",
  "Ba", "BA", "BAF", "BAL", "BAPR", "BAPR VB", "BAPR VB « S »", "BDr", "BJ", "BKF", "BLU", "BLUS",
  "BM", "BMU", "BMVU", "Bp", "Br", "BSP", "BV", "C", "CA", "CAB", "Cad", "CAg",
  "CC", "CC", "CCC", "CCVG", "CCVIG", "CdV", "CE", "CE", "CFR", "Cg", "CG", "Ch",
  "CI", "Circ", "Cl", "Cm", "Cn V", "Com", "CR", "Cro", "CS", "CT", "Ct", "Cv",
  "CV", "D", "D", "D", "D", "D ou Dép", "DA", "DAA", "DAAT", "DACFI", "DAELZD", "DAMC",
  "DATZD", "DBC", "Dc", "DCV", "Di", "DIPP", "DM", "DME", "DMT", "Dn", "DPI", "Dr",
  "Dt", "Dtn", "DTP", "DV", "DVT", "E", "E", "EAg", "EALE", "EC", "EG", "EIT",
  "EMU", "EMU", "EMU 45", "EP", "EP", "EPa", "EPI", "EPL", "ERTMS", "ES", "Et", "ETCS",
  "F", "F", "FA", "FC", "FC", "Fnt", "FS", "Ft", "G", "G", "G", "GA",
  "GC", "GF", "Gg", "H", "H", "HG", "HS", "I", "I", "ICS", "ID", "IES",
  "IFTE", "IHM", "Imm", "Imp", "In", "Int", "IPCS", "It", "ITCS", "ITE", "ITE", "J",
  "J-N", "JI", "K", "KCVB", "KCVP", "KVB", "KVB-SN", "KVBP", "L", "L", "L", "LM",
  "LTV", "Lum", "M", "M", "M-A", "M-M", "MADPI", "MCK", "MCKT", "MISTRAL", "Mn", "MU 45",
  "MU45", "N", "N", "N-D", "N-R", "N-S", "Neut", "Nf", "NG", "NV", "NV", "O",
  "Or", "OrZ", "P", "P", "P", "Pa", "PAI", "PAI", "PAI 2006", "PAR", "PC", "PCC",
  "PCC", "PCD", "PCL", "Pd", "PEI", "PELI", "Pg", "PIPC", "PIVOS", "PLIt", "PMI", "PML",
  "PMV", "PN", "PR", "Pr", "PRa", "PRA", "PRCI", "PRCI", "PRG", "PRG", "PRMI", "PRo",
  "PRS", "PRS", "PRSI", "PS", "PT", "Pt", "PV", "PVSI", "R", "R", "R", "Racc",
  "Rch", "Rf", "RIT", "RLI", "RR", "Réf", "S", "S", "S", "S ou Ss", "SAL", "SARA",
  "SBAL", "SBAPR", "SCRI", "Se", "Sect", "SEI", "SEI", "SI", "SJC", "SLD", "SLM", "Sn",
  "SNCI", "SNCO", "Sp", "Sr", "SR", "SS", "SSr", "St", "Sub ou S", "SVM", "SYPRAI", "Sél",
  "T", "T", "T ou Tel", "TAI", "TC", "TCC", "TCC", "TCO", "TCO", "TCO.S", "TCT", "TDr",
  "TECS", "TEr", "Tg", "TI", "TIDD", "TIP", "TIV", "TIVD", "TIVR", "TJD", "TJS", "TK",
  "TLC", "TLD", "TMa", "TNR", "TO", "TP", "Tq", "TR", "Tr", "TRX", "TSCS", "Tt",
  "TVM", "TVP", "UM71", "UM71B", "V", "V", "Van", "VAT", "VB", "VCC", "VCm", "VE",
  "VL", "VP", "VP", "VS", "VS", "VSt", "VU", "VUT", "VUTP", "VV", "Z", "ZAp",
  "ZEP",
];

/** Definitions known for the built-in entries, by position in the list. */
const KNOWN: Record<number, string> = {
  0: 'Feu jaune clignotant',
  1: 'Feu blanc clignotant',
  2: 'Ralentissement 60',
  3: 'Rappel de ralentissement 60',
  4: 'Feu rouge clignotant',
  5: 'Feu vert clignotant',
  6: 'Annulation',
  7: 'Autorisé',
};

export function built_in_glossary(): Glossary {
  return {
    revision: BUILT_IN_REVISION,
    entries: TERMS.map((term, i) => ({
      id: `g-${String(i + 2).padStart(3, '0')}`,
      term,
      definition: KNOWN[i] ?? MISSING_DEFINITION,
    })),
  };
}
