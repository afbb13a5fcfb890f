// The assistant's own answers, given before any command: the question's length check, greetings, the name
// and help answers, the glossary and the cable memo. Pure: the screen chains them with the remote layers.
import type { GlossaryEntry } from '../glossary/data';
import { answer_cable_question } from '../memos/cables';

export const MAX_QUESTION = 200;
export const TOO_LONG = 'Question trop longue : raccourcissez-la avant l’envoi.';

/** A question longer than 200 characters or 200 UTF-8 bytes is refused. */
export function question_too_long(question: string): boolean {
  return [...question].length > MAX_QUESTION || new TextEncoder().encode(question).length > MAX_QUESTION;
}

export interface Normalised {
  text: string;
  /** The question asked for French ("en français" before or after). */
  french: boolean;
}

/** Accents removed, lower case, the dotted name unpointed, apostrophes and hyphens as spaces, no punctuation. */
export function normalise_question(question: string): Normalised {
  let t = question
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/o\.s\.t\.r\.e\.l\.?/g, 'ostrel')
    .replace(/['’‘`\-‐‑–—]/g, ' ')
    .replace(/[?!.,]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  let french = false;
  const lead = /^(et )?en francais( |$)/.exec(t);
  if (lead) {
    french = true;
    t = t.slice(lead[0].length).trim();
  } else if (/(^| )en francais$/.test(t)) {
    french = true;
    t = t.replace(/(^| )en francais$/, '').trim();
  }
  return { text: t, french };
}

export interface BuiltInAnswer {
  text: string;
  status: 'answered' | 'clarification_required';
  model: string;
  source?: string;
}

const GREETINGS = new Set(['bonjour', 'bonsoir', 'salut', 'hello', 'coucou']);
export const GREETING =
  'Bonjour ! Je suis O.S.T.R.E.L, votre assistant documentaire ferroviaire. Posez-moi une question sur un équipement, un sigle ou un référentiel.';
export const TRANSLATION_QUESTION = 'Souhaitez-vous la traduction du nom O.S.T.R.E.L ou celle d’un terme ferroviaire ?';
/** The expansion of the assistant's name: the product's own. */
export const NAME_EXPANSION = 'O.S.T.R.E.L : Outil de Synthèse des Textes, des Règles, des Essais et du Lexique ferroviaires.';
export const PRESENTATION =
  'Je suis l’assistant documentaire ferroviaire de Quentrovia Studio : je vous aide à trouver et à comprendre les référentiels, avec des liens vers les pages sources.';
export const HELP =
  'Posez une question sur un équipement, un sigle, un symbole NS1 ou une règle métier : je cherche dans les référentiels autorisés, les modes opératoires et le catalogue NS1, et je cite les pages sources à vérifier.';

const NAME_QUESTIONS = [
  /\b(que|qu) (signifie|veut dire) (ostrel|ton nom)\b/,
  /\b(signification|sens) (de |du )?(ostrel|ton nom)\b/,
  /\b(ostrel|ton nom) (signifie|veut dire)\b/,
  /\bc est quoi (ostrel|ton nom)\b/,
  /\bquel est ton nom\b/,
  /^(qui es tu|tu es qui|qui est ostrel|qui etes vous)$/,
  /\bpresente toi\b|\bpresentez vous\b|\bpeux tu te presenter\b/,
];
const HELP_QUESTIONS = [/^(aide|help)$/, /\bque (sais|peux) tu faire\b/, /\bcomment (ca|tu) (marche|fonctionne)s?\b/];

const builtin = (text: string, status: BuiltInAnswer['status'] = 'answered'): BuiltInAnswer => ({
  text,
  status,
  model: 'ostrel-local',
});

/** Greetings, the name and help: the answers given whatever the scope. */
export function greeting_answer(question: string): BuiltInAnswer | null {
  const { text, french } = normalise_question(question);
  if (GREETINGS.has(text)) return builtin(GREETING);
  if (french && (text === 'ca' || text === 'sa')) return builtin(TRANSLATION_QUESTION, 'clarification_required');
  if (NAME_QUESTIONS.some((re) => re.test(text))) return builtin(french ? NAME_EXPANSION : `${NAME_EXPANSION} ${PRESENTATION}`);
  if (HELP_QUESTIONS.some((re) => re.test(text))) return builtin(HELP);
  return null;
}

const TERM_QUESTIONS = [
  /^(?:que|qu) (?:signifie|veut dire) (?:le |la |les |l |un |une )?(.+)$/,
  /^c est quoi (?:le |la |les |l |un |une )?(.+)$/,
  /^(?:definition|signification|sens) (?:de |du |des |d )?(?:le |la |l )?(.+)$/,
  /^(.+) (?:c est quoi|signifie quoi|veut dire quoi)$/,
];

const plain = (s: string) => normalise_question(s).text;

/** The glossary’s meanings of the term the question asks about (entries with a definition). */
export function glossary_answer(question: string, entries: GlossaryEntry[]): BuiltInAnswer | null {
  const { text } = normalise_question(question);
  let wanted: string | null = null;
  for (const re of TERM_QUESTIONS) {
    const m = re.exec(text);
    if (m) {
      wanted = m[1].trim();
      break;
    }
  }
  // A question that is a term on its own ("BAL", "KVB") is looked up too.
  if (wanted === null && text && !text.includes(' ')) wanted = text;
  if (!wanted) return null;
  const found = entries.filter((e) => plain(e.term) === wanted && e.definition.trim());
  if (!found.length) return null;
  const term = found[0].term;
  const meanings = found.map((e) => e.definition);
  const text_ =
    meanings.length === 1 ? `${term} : ${meanings[0]}.` : `${term} a plusieurs sens : ${meanings.map((m) => `« ${m} »`).join(', ')}.`;
  return { ...builtin(text_), source: 'Glossaire' };
}

/** The answers of the glossary and the memos (the cable colours). */
export function local_answer(question: string, entries: GlossaryEntry[]): BuiltInAnswer | null {
  const cable = answer_cable_question(question);
  if (cable) return { text: cable.text, status: cable.status, model: cable.model, source: cable.source };
  return glossary_answer(question, entries);
}

const SYMBOL_IN_TEXT = /\b(\d[.\s]?\d{3}[.\s]?\d{4})\b/;

/** The eight digits of a symbol named in the question, when it names one. */
export function symbol_in_question(question: string): string | null {
  const m = SYMBOL_IN_TEXT.exec(question);
  return m ? m[1].replace(/[.\s]/g, '') : null;
}

/** The NS1 designation named in the question ("symbole du NS1 …"), when it names one. */
export function designation_in_question(question: string): string | null {
  const m = /\b(N\.?\s?S\.?\s?1\b.*|N\.?\s?CO\b.*)$/i.exec(question.trim());
  if (!m) return null;
  return m[1].replace(/[?!.]+$/, '').trim() || null;
}

const RAILWAY_WORDS = [
  'relais', 'signal', 'signaux', 'voie', 'cdv', 'circuit', 'aiguill', 'poste', 'ns1', 'symbole', 'cable', 'câble',
  'kvb', 'bal', 'ite', 'joint', 'rail', 'itineraire', 'enclenchement', 'carre', 'semaphore', 'pn', 'passage a niveau',
  'referentiel', 'norme', 'regle', 'mt', 'ig', 'in ', 'equipement', 'transformateur', 'batterie', 'isolement', 'terre',
  'tension', 'frequence', 'shunt', 'maintenance', 'essai', 'verification', 'controle', 'train', 'ferroviaire', 'sncf',
  'procedure', 'mode operatoire', 'signalisation', 'lampe', 'feu',
];

/** A search is only for railway references: a question naming none of their words, digits or sigles is refused. */
export function is_railway_query(question: string): boolean {
  const t = ` ${normalise_question(question).text} `;
  if (/\d/.test(t)) return true;
  if (/\b[A-Z]{2,}\d*\b/.test(question)) return true;
  return RAILWAY_WORDS.some((w) => t.includes(w));
}
export const NOT_RAILWAY = 'Ostrel est réservé aux référentiels ferroviaires. Recherchez un équipement, un symbole ou une règle métier.';
