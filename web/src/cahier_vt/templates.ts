// The two fiche templates built into the interface and the usual aide-memoire texts. Each template is data
// beside this file (templates/vt.json, templates/controls.json), bundled once: its source, and for each fiche
// its number, title, speciality, family, kind and sections of operations. The operation labels are this
// product's own wording; the instructions they name prevail.
import type { BookKind } from '../api/types/cahier_vt';
import VT from './templates/vt.json' with { type: 'json' };
import CONTROLES from './templates/controls.json' with { type: 'json' };

export interface TemplateOperation {
  label: string;
  /** True when the operation carries a measured value. */
  value: boolean;
}

export interface TemplateSection {
  title: string;
  operations: TemplateOperation[];
}

/** `releve` the material survey, `regroupement` the group fiche, `local` the blank fiche, `type` the others. */
export type TemplateKind = 'type' | 'releve' | 'regroupement' | 'local';

export interface TemplateFiche {
  number: number;
  /** The number printed for the fiche, when it differs from `number`. */
  shown?: string;
  title: string;
  speciality: string;
  family: string;
  kind: TemplateKind;
  sections: TemplateSection[];
}

export interface Template {
  source: string;
  fiches: TemplateFiche[];
}

export const TEMPLATES: Record<BookKind, Template> = {
  vt: VT as Template,
  controles: CONTROLES as Template,
};

export const VT_SOURCE = TEMPLATES.vt.source;
export const CONTROLES_SOURCE = TEMPLATES.controles.source;

/** The template fiche of that number, if the kind's template has one. */
export function template_fiche(kind: BookKind, n: number): TemplateFiche | undefined {
  return TEMPLATES[kind].fiches.find((f) => f.number === n);
}

const numbers_and_titles = (t: Template): [number, string][] => t.fiches.map((f) => [f.number, f.title]);

export const VT_FICHES: [number, string][] = numbers_and_titles(TEMPLATES.vt);
export const CONTROLES_FICHES: [number, string][] = numbers_and_titles(TEMPLATES.controles);

/** The 23 usual texts of signalling works: identifier, version, date, title. */
export const AIDE_MEMOIRE_SOCLE: [string, string, string, string][] = [
  ["IN 00465", "n°1", '2012-04-23', "DTS n°1 Déroulage et pose des câbles de signalisation et d'énergie"],
  ["IN 00457", "n°1", '2010-03-18', "DTS n°3 Jonction des câbles de signalisation selon le procédé thermorétractable"],
  ["IN 00440", "n°1", '2009-11-04', "DTS n°4 Raccordement des extrémités de câbles de signalisation"],
  ["IN 01109", "n°1", '2009-06-26', "DTS n°5 Raccordement des câbles de signalisation et de retour courant de traction par perçage-chevillage-insert"],
  ["IN 00803", "n°2", '2011-06-23', "DTS n°6 Câblage de connecteurs"],
  ["IG 91590", "3", '2024-05-15', "DTS n°7 Conformité de câblage des installations"],
  ["IN 00441", "n°1", '2011-07-07', "DTS n°8 Sertissage"],
  ["IN 00449", "n°1", '2007-06-01', "DTS n°9 Jonctions - raccordements de câbles d'énergie et de câbles de terre enterrés"],
  ["IN 00412", "n°1", '2011-04-11', "DTS n°10 Câblage des éléments de protection contre les surtensions et les perturbations électromagnétiques"],
  ["IG 90413", "n°1", '2025-04-18', "DTS n°11 Desserte, raccordement et câblage des masses métalliques"],
  ["IG 91597", "n°1", '2018-10-15', "DTS n°13 Contrôle de vitesse par balise (analogique)"],
  ["IG 91598", "n°1", '2021-06-28', "DTS n°14 Contrôle de vitesse par balise (numérique)"],
  ["IN 00501", "n°1", '2005-06-30', "DTS n°15 Positionnement - Desserte et câblage des appareils à la voie"],
  ["IN 02928", "n°1", '2009-04-22', "DTS n°16a Repérage des installations de signalisation : conducteurs électriques"],
  ["IN 07280", "n°1", '2012-12-10', "DTS n°16b Repérage des installations de signalisation : matériel, appareil, équipement"],
  ["IG 97157", "n°3", '2019-10-01', "DTS-T Génie civil"],
  ["IN 03220", "n°2", '2017-06-26', "Installations de sécurité - Travaux de signalisation : Généralités"],
  ["IN 03221", "n°2", '2017-06-28', "Installations de sécurité - Travaux de signalisation : Organisation des travaux"],
  ["IG 93222", "n°1", '2019-11-19', "Installations de sécurité - Travaux de signalisation : Exécution des travaux"],
  ["IG 93223", "n°1", '2022-02-22', "Installations de sécurité - Travaux de signalisation : Vérifications techniques des installations"],
  ["IG 93224", "n°1", '2021-12-29', "Installations de sécurité - Travaux de signalisation : Essais"],
  ["IN 03225", "n°2", '2017-06-12', "Installations de sécurité - Travaux de signalisation : Mise en service"],
  ["IG 97121", "n°1", '2022-02-22', "Installations de sécurité - Travaux de signalisation : Contrôle des installations"],
];
