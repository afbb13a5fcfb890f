// The safety documents' words: kinds, option lists, briefing entries, the ten life-saving rules and the
// names of the files, in French; the English and Arabic words of the printed briefing and rules sheet are
// in translations.ts.
import type { SafetyDoc, SafetyKind } from '../api/safety';

export const KIND_TITLES: Record<string, string> = {
  briefing: 'Briefing sécurité',
  ies: 'Installation en service',
  isolement: 'Suivi de l’isolement',
};

export const KIND_DESCRIPTIONS: Record<string, string> = {
  briefing: 'Particularités locales, caractéristiques du chantier, partie ASP, rappels de sécurité et émargement. Les 10 règles qui sauvent jointes à l’impression.',
  ies: 'Affiche A4 paysage à poser sur l’installation : ne pas intervenir sans l’autorisation préalable des personnes désignées.',
  isolement: 'Feuille de suivi de l’isolement du centre ou du poste : indices, relevés avant / après travaux par batterie, valeurs limites. A4 ou A3 paysage.',
};

export const FUNCTIONS = ['RIE', 'ASP', 'Responsable VT', 'Agent VT', 'Chef de chantier', 'Conducteur de travaux', 'RPTx', 'Chargé de consignation'];
export const REGIMES = ['Double voie banalisée', 'Double voie non banalisée', 'Voie unique', 'IPCS', 'Voie de service'];
export const TENSIONS = ['Sans caténaire', '1 500 V continu', '25 kV 50 Hz', '2 × 25 kV 50 Hz', '3 000 V continu'];
export const CATEGORIES = ['1ère catégorie', '2ème catégorie', '3ème catégorie'];
export const INDICES = ['Sans indice', 'Indice n° ….', 'Phase provisoire'];

export const LANGUAGES: [string, string][] = [['fr', 'Français'], ['en', 'English'], ['ar', 'العربية']];

/** The 25 entries of the briefing, with their labels and the section they are printed in. */
export const BRIEFING_ITEMS: { key: string; label: string; section: 'local' | 'chantier' | 'asp' | 'rappels' }[] = [
  { key: 'ligne', label: 'Ligne', section: 'local' },
  { key: 'regime', label: 'Régime d’exploitation', section: 'local' },
  { key: 'vitesse', label: 'Vitesse de ligne', section: 'local' },
  { key: 'planVoies', label: 'Présentation du plan de voies / conditions de circulation sur voie(s) de chantier et voie(s) contiguë(s) (S9 – début et fin de la période d’interdiction, VUT, IPCS, vitesse de circulation et LTV)', section: 'local' },
  { key: 'zoneDangereuse', label: 'Zone dangereuse', section: 'local' },
  { key: 'tension', label: 'Tension caténaire', section: 'local' },
  { key: 'tensionAutre', label: 'Autre', section: 'local' },
  { key: 'dco', label: 'DCO', section: 'local' },
  { key: 'prs', label: 'Point de Rassemblement des Secours (PRS) – N° et emplacement', section: 'local' },
  { key: 'telAlarme', label: 'Téléphone d’alarme le plus proche', section: 'local' },
  { key: 'autres', label: 'Autres particularités locales', section: 'local' },
  { key: 'nature', label: 'Nature des travaux, phases d’activités prévues', section: 'chantier' },
  { key: 'voiesPk', label: 'Voie(s) de travail et limites de la zone de travail (PK)', section: 'chantier' },
  { key: 'delai', label: 'Délai de dégagement', section: 'asp' },
  { key: 'typeChantier', label: 'Type de chantier', section: 'asp' },
  { key: 'outillage', label: 'Catégorie d’outillage', section: 'asp' },
  { key: 'annonce', label: 'Dispositif d’annonce : voie(s) annoncée(s), sens annoncé(s)', section: 'asp' },
  { key: 'garage', label: 'Emplacement(s) de garage à rejoindre', section: 'asp' },
  { key: 'ruleAnnonce', label: 'En cas d’annonce de circulation, l’ensemble des intervenants et leur outillage doit rejoindre l’emplacement de garage sans attendre.', section: 'asp' },
  { key: 'ruleOrdre', label: 'L’ordre de démarrage et de reprise du travail est donné par l’ASP après chaque interruption de celui-ci – La traversée des voies est soumise à autorisation de l’ASP.', section: 'asp' },
  { key: 'epi', label: 'Port des vêtements, EPI et agrès réglementaires', section: 'rappels' },
  { key: 'sst', label: 'SST présents', section: 'rappels' },
  { key: 'protections', label: 'Protections collectives en place (chaînette, clôture, barrière)', section: 'rappels' },
  { key: 'regles', label: 'Règles qui sauvent abordées', section: 'rappels' },
  { key: 'emargement', label: 'Émargement suite à ce briefing (tous) + lors du départ du chantier (cas briefing ASP)', section: 'rappels' },
  { key: 'reformulation', label: 'Reformulation du briefing par', section: 'rappels' },
];

/** Beside the ASP's part of a briefing that is not an ASP one: what is typed there is not printed. */
export const ASP_OFF_NOTE = 'Imprimée seulement pour un briefing ASP : cochez « Briefing ASP » pour la remplir.';

export const SECTIONS: [string, string][] = [
  ['local', 'Particularités locales'],
  ['chantier', 'Caractéristiques du chantier'],
  ['asp', 'Partie spécifique au briefing ASP'],
  ['rappels', 'Rappels des règles de sécurité'],
];

export const RULES: [string, string][] = [
  ['Habilitation', 'Je ne réalise que les missions pour lesquelles je suis autorisé'],
  ['EPI', 'J’utilise systématiquement et correctement tous les EPI et agrès adaptés à ma mission'],
  ['Zéro alcool', 'Je ne travaille jamais en ayant consommé de l’alcool ou un produit stupéfiant'],
  ['Cheminement', 'Je ne chemine jamais dans les voies sans nécessité de service et prise en compte du risque ferroviaire'],
  ['Au volant', 'Je n’utilise jamais de téléphone en conduisant'],
  ['Briefing', 'Je participe au briefing et je m’assure l’avoir compris'],
  ['Engins & outils', 'Je respecte les consignes d’utilisation des engins et des outils'],
  ['Écrans', 'J’utilise un téléphone ou une tablette numérique uniquement dans une situation ne présentant pas de danger'],
  ['Électricité', 'Je considère toute installation électrique et tout câble électrique comme étant sous tension'],
  ['Zone d’engin', 'Je ne circule jamais dans la zone d’action d’un engin ou la zone d’évolution d’une charge sans avoir sécurisé mon intervention'],
];

export function french_date(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(date ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : date ?? '';
}

export function doc_title(doc: SafetyDoc): string {
  const s = (k: string) => String(doc[k] ?? '').trim();
  if (doc.kind === 'briefing') return `Briefing sécurité du ${french_date(s('date'))}`;
  if (doc.kind === 'isolement') return `Suivi de l’isolement${s('poste') ? ` · ${s('poste')}` : ''}`;
  return `Installation en service${s('installation') ? ` · ${s('installation')}` : ''}`;
}

const FORBIDDEN = /[\\/:*?"<>|]/g;

export function doc_file_name(doc: SafetyDoc, project: string): string {
  const s = (k: string) => String(doc[k] ?? '').trim();
  let base: string;
  if (doc.kind === 'briefing') {
    const d = french_date(s('date')).replace(/\//g, '-');
    const lang = s('lang') || 'fr';
    base = `${project} - Briefing sécurité ${d}${lang !== 'fr' ? ` (${lang.toUpperCase()})` : ''}`;
  } else if (doc.kind === 'isolement') {
    base = `${project} - Suivi isolement${s('poste') ? ` ${s('poste')}` : ''} (${s('format') || 'A4'})`;
  } else base = `${project} - Installation en service${s('installation') ? ` ${s('installation')}` : ''}`;
  return base.replace(/’/g, "'").replace(FORBIDDEN, '_') + '.pdf';
}

export function rules_file_name(project: string, lang: string): string {
  return `${project} - Les 10 règles qui sauvent${lang !== 'fr' ? ` (${lang.toUpperCase()})` : ''}`.replace(FORBIDDEN, '_') + '.pdf';
}

const now_hm = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export function new_doc(kind: SafetyKind, ctx: { author: string; entity: string; line: string; project: string; number: string; team: string[] }): SafetyDoc {
  if (kind === 'briefing') {
    const items: Record<string, { on: boolean; value: string }> = {};
    for (const it of BRIEFING_ITEMS) items[it.key] = { on: false, value: '' };
    items.ligne = { on: true, value: ctx.line };
    items.epi = { on: true, value: 'THV complète + Chaussures de sécurité + Casque' };
    items.regles = { on: true, value: '' };
    items.emargement = { on: true, value: '' };
    const names = ctx.team.length ? ctx.team : [ctx.author];
    return {
      kind, date: today(), heure: now_hm(), realisePar: ctx.author, role: '', chantier: ctx.project, numeroProjet: ctx.number, items,
      asp: false, typeChantier: '', regles: [], joindreRegles: true, lang: 'fr', logoHash: null,
      participants: names.map((n) => ({ id: crypto.randomUUID(), nom: n, entite: ctx.entity })),
    };
  }
  if (kind === 'ies') {
    return { kind, date: today(), installation: '', mention: '', logoHash: null, contacts: [{ id: crypto.randomUUID(), nom: ctx.author, fonction: '', telephone: '' }] };
  }
  return { kind, date: today(), poste: '', format: 'A4', batteries: [], indices: [], alertes: [] };
}
