// The help centre's guides and glossary. The demonstration beside each step is illustrative: fictitious data,
// nothing is created or sent.

export interface GuideStep {
  title: string;
  text: string;
  /** The control of the application the step points at. */
  control: string;
  /** What the illustrative demonstration shows at this step. */
  demo: { status: string; lines: string[] };
}

export interface Guide {
  id: string;
  title: string;
  subtitle: string;
  steps: GuideStep[];
  tip: string;
}

export const GUIDES: Guide[] = [
  {
    id: 'fiches-anomalie',
    title: 'Fiches d’anomalie',
    subtitle: 'De la réserve à la clôture',
    steps: [
      {
        title: 'Crée une FA depuis une réserve',
        text: 'Dans le cahier VT, ouvre la réserve concernée : la FA reprend la réserve, ses photos et le prochain numéro du registre. Complète l’objet, la description et tes propositions.',
        control: 'Cahier VT › Réserves › Créer la FA',
        demo: { status: 'À envoyer', lines: ['FA VT n°12 · Poste 2', 'Réserve R4 · photos reprises', 'Objet : fil dénudé au bornier 12'] },
      },
      {
        title: 'Envoie à la MOE',
        text: 'Depuis le registre, envoie les FA à la maîtrise d’œuvre : un brouillon de mail s’ouvre avec le bordereau et une fiche par FA. Relis-le et envoie-le depuis ta messagerie, puis confirme que le mail est parti.',
        control: 'Fiches d’anomalie › Envoyer à la MOE',
        demo: { status: 'Envoyée', lines: ['Bordereau d’envoi joint', 'Brouillon ouvert dans ta messagerie', 'Envoyée le jour de ta confirmation'] },
      },
      {
        title: 'Saisis le retour de la MOE',
        text: 'Quand la MOE accuse réception, reporte le nom et la date de l’accusé dans la fiche : elle passe « A/R MOE ». Reporte aussi sa décision dans la partie « Décision MOE ».',
        control: 'Fiche d’anomalie › Accusé de réception et décision MOE',
        demo: { status: 'A/R MOE', lines: ['Accusé de réception : nom et date', 'Décision MOE reportée'] },
      },
      {
        title: 'Clôture après vérification',
        text: 'Pour clôturer la fiche une fois la correction vérifiée sur place, saisis l’observation et la date de clôture. La réserve du cahier peut ensuite être levée avec la mention de la FA.',
        control: 'Fiche d’anomalie › Clôturer',
        demo: { status: 'Clôturée', lines: ['Observation et date de clôture', 'Levée de la réserve proposée dans le cahier'] },
      },
    ],
    tip: 'Le responsable VT gère les FA ; l’agent les consulte en lecture seule. Un brouillon ouvert n’est pas un mail envoyé. Les exemples de cette aide ne créent aucune FA et n’envoient aucun message.',
  },
];

export const GLOSSARY: { term: string; text: string }[] = [
  { term: 'FA — Fiche d’anomalie', text: 'Fiche qui décrit un écart constaté, à partir d’une réserve, pour que la maîtrise d’œuvre décide de sa correction.' },
  { term: 'MOE — Maîtrise d’œuvre', text: 'Destinataire des FA : elle accuse réception et rend sa décision sur chaque fiche.' },
  { term: 'A/R MOE', text: 'Accusé de réception de la MOE : la FA a été reçue, sa décision est attendue ou reportée.' },
];

/** The guides whose title, subtitle or step texts contain the query, case aside. */
export function search_guides(query: string): Guide[] {
  const q = query.trim().toLowerCase();
  if (!q) return GUIDES;
  return GUIDES.filter((g) => [g.title, g.subtitle, ...g.steps.flatMap((s) => [s.title, s.text])].some((t) => t.toLowerCase().includes(q)));
}

export const NO_GUIDE = 'Aucun guide trouvé. Essaie « FA », « MOE » ou « clôture ».';
