// The words of the briefing and of the sheet of the ten life-saving rules in each language they are printed
// in: French (the documents' own texts), English and Arabic (the product's own translations; the French text
// prevails). Sigles of the regulation (ASP, DCO, PRS, S9, VUT, IPCS, LTV, PK, SST) are kept as they stand.
import { BRIEFING_ITEMS, RULES, SECTIONS } from './texts';

export type Lang = 'fr' | 'en' | 'ar';

export interface SafetyWords {
  title: string;
  header: { realisePar: string; role: string; dateHeure: string; at: string; chantier: string; numeroProjet: string; participants: string };
  sections: Record<string, string>;
  items: Record<string, string>;
  /** The values offered for the type of worksite, by their French value. */
  typesChantier: Record<string, string>;
  noAnnouncement: string;
  yes: string;
  ruleNumbers: string;
  signatures: { title: string; name: string; entity: string; arrival: string; departure: string; departureAsp: string; attestation: string };
  rules: { title: [string, string]; subtitle: string; priority: string; apply: string; discussedOn: string; discussed: string; keys: string[]; texts: string[] };
  footer: string;
  page: string;
}

const FR: SafetyWords = {
  title: 'BRIEFING SÉCURITÉ',
  header: { realisePar: 'Briefing réalisé par', role: 'Rôle', dateHeure: 'Date et heure', at: ' à ', chantier: 'Chantier', numeroProjet: 'N° projet', participants: 'Participants' },
  sections: Object.fromEntries(SECTIONS),
  items: Object.fromEntries(BRIEFING_ITEMS.map((i) => [i.key, i.label])),
  typesChantier: { Fixe: 'Fixe', Mobile: 'Mobile', Itinérant: 'Itinérant' },
  noAnnouncement: 'Sans objet : chantier sans annonce (ASP).',
  yes: 'Oui',
  ruleNumbers: 'règle(s) n°',
  signatures: {
    title: 'NOM ET SIGNATURE DES PARTICIPANTS',
    name: 'Nom',
    entity: 'Entité',
    arrival: 'Arrivée : heure et signature',
    departure: 'Départ : heure et signature',
    departureAsp: 'Départ (briefing ASP) : heure et signature',
    attestation: 'Par sa signature, chaque participant atteste avoir assisté au briefing et l’avoir compris (règle qui sauve n° 6).',
  },
  rules: {
    title: ['LES 10 RÈGLES', 'QUI SAUVENT'],
    subtitle: 'SÉCURITÉ AU TRAVAIL · SANTÉ',
    priority: 'Priorité à l’action !',
    apply: 'APPLIQUONS-LES !',
    discussedOn: 'ABORDÉE LE',
    discussed: 'ABORDÉE',
    keys: RULES.map((r) => r[0]),
    texts: RULES.map((r) => r[1]),
  },
  footer: 'Généré avec Quentrovia Studio',
  page: 'Page',
};

const EN: SafetyWords = {
  title: 'SAFETY BRIEFING',
  header: { realisePar: 'Briefing given by', role: 'Role', dateHeure: 'Date and time', at: ' at ', chantier: 'Worksite', numeroProjet: 'Project no.', participants: 'Participants' },
  sections: {
    local: 'Local features',
    chantier: 'Worksite characteristics',
    asp: 'Part specific to the ASP briefing',
    rappels: 'Safety rules reminders',
  },
  items: {
    ligne: 'Line',
    regime: 'Operating regime',
    vitesse: 'Line speed',
    planVoies: 'Presentation of the track layout / running conditions on the worksite track(s) and adjacent track(s) (S9 – start and end of the track closure period, VUT, IPCS, running speed and LTV)',
    zoneDangereuse: 'Danger zone',
    tension: 'Overhead line voltage',
    tensionAutre: 'Other',
    dco: 'DCO',
    prs: 'Emergency services assembly point (PRS) – no. and location',
    telAlarme: 'Nearest emergency telephone',
    autres: 'Other local features',
    nature: 'Nature of the work, planned activity phases',
    voiesPk: 'Work track(s) and limits of the work zone (PK)',
    delai: 'Clearance time',
    typeChantier: 'Type of worksite',
    outillage: 'Tool category',
    annonce: 'Train warning system: track(s) covered, direction(s) covered',
    garage: 'Place(s) of safety to reach',
    ruleAnnonce: 'When a train is announced, all workers and their tools must reach the place of safety without waiting.',
    ruleOrdre: 'Work is started, and resumed after each interruption, only on the order of the ASP – Crossing the tracks requires the ASP’s authorisation.',
    epi: 'Wearing of regulation clothing, PPE and safety equipment',
    sst: 'First aiders (SST) present',
    protections: 'Collective protection in place (chain, fence, barrier)',
    regles: 'Life-saving rules covered',
    emargement: 'Signing after this briefing (everyone) + when leaving the worksite (ASP briefing)',
    reformulation: 'Briefing restated by',
  },
  typesChantier: { Fixe: 'Fixed', Mobile: 'Mobile', Itinérant: 'Travelling' },
  noAnnouncement: 'Not applicable: worksite without train warning (ASP).',
  yes: 'Yes',
  ruleNumbers: 'rule no(s).',
  signatures: {
    title: 'PARTICIPANTS’ NAMES AND SIGNATURES',
    name: 'Name',
    entity: 'Organisation',
    arrival: 'Arrival: time and signature',
    departure: 'Departure: time and signature',
    departureAsp: 'Departure (ASP briefing): time and signature',
    attestation: 'By signing, each participant confirms having attended the briefing and understood it (life-saving rule no. 6).',
  },
  rules: {
    title: ['THE 10 LIFE-SAVING', 'RULES'],
    subtitle: 'SAFETY AT WORK · HEALTH',
    priority: 'Action comes first!',
    apply: 'LET’S APPLY THEM!',
    discussedOn: 'COVERED ON',
    discussed: 'COVERED',
    keys: ['Authorisation', 'PPE', 'Zero alcohol', 'Walking on the tracks', 'At the wheel', 'Briefing', 'Machines & tools', 'Screens', 'Electricity', 'Machine zone'],
    texts: [
      'I only carry out the tasks I am authorised to do',
      'I always use, correctly, all the PPE and safety equipment suited to my task',
      'I never work after drinking alcohol or taking drugs',
      'I never walk on the tracks without an operational need and without taking the railway risk into account',
      'I never use a phone while driving',
      'I take part in the briefing and make sure I have understood it',
      'I follow the instructions for using machines and tools',
      'I use a phone or a tablet only in a situation that presents no danger',
      'I treat every electrical installation and every electric cable as live',
      'I never move within the working area of a machine or the movement area of a load without having made my intervention safe',
    ],
  },
  footer: 'Generated with Quentrovia Studio',
  page: 'Page',
};

const AR: SafetyWords = {
  title: 'إحاطة السلامة',
  header: { realisePar: 'مقدّم الإحاطة', role: 'الصفة', dateHeure: 'التاريخ والساعة', at: '، الساعة ', chantier: 'الورشة', numeroProjet: 'رقم المشروع', participants: 'المشاركون' },
  sections: {
    local: 'الخصوصيات المحلية',
    chantier: 'خصائص الورشة',
    asp: 'الجزء الخاص بإحاطة ASP',
    rappels: 'تذكير بقواعد السلامة',
  },
  items: {
    ligne: 'الخط',
    regime: 'نظام الاستغلال',
    vitesse: 'سرعة الخط',
    planVoies: 'عرض مخطط السكك / شروط السير على سكة (سكك) الورشة والسكة (السكك) المجاورة (S9 – بداية فترة المنع ونهايتها، VUT، IPCS، سرعة السير وLTV)',
    zoneDangereuse: 'المنطقة الخطرة',
    tension: 'جهد الخط الهوائي (الكاتينار)',
    tensionAutre: 'جهد آخر',
    dco: 'DCO',
    prs: 'نقطة تجمّع الإسعاف (PRS) – الرقم والموقع',
    telAlarme: 'أقرب هاتف إنذار',
    autres: 'خصوصيات محلية أخرى',
    nature: 'طبيعة الأشغال ومراحل الأنشطة المبرمجة',
    voiesPk: 'سكة (سكك) العمل وحدود منطقة العمل (PK)',
    delai: 'مهلة الإخلاء',
    typeChantier: 'نوع الورشة',
    outillage: 'صنف العُدّة',
    annonce: 'جهاز الإعلان عن القطارات: السكة (السكك) المُعلَن عنها، الاتجاه (الاتجاهات) المُعلَن عنه',
    garage: 'مكان (أماكن) الاحتماء الواجب بلوغها',
    ruleAnnonce: 'عند الإعلان عن مرور قطار، يجب على جميع المتدخّلين وعُدّتهم بلوغ مكان الاحتماء دون انتظار.',
    ruleOrdre: 'يعطي ASP أمر بدء العمل واستئنافه بعد كل توقّف – يخضع عبور السكك لإذن ASP.',
    epi: 'ارتداء الملابس ومعدّات الحماية الفردية والتجهيزات النظامية',
    sst: 'حضور المسعفين في العمل (SST)',
    protections: 'الحماية الجماعية في مكانها (سلسلة، سياج، حاجز)',
    regles: 'القواعد المنقذة للحياة التي تمّ تناولها',
    emargement: 'التوقيع إثر هذه الإحاطة (الجميع) + عند مغادرة الورشة (حالة إحاطة ASP)',
    reformulation: 'إعادة صياغة الإحاطة من طرف',
  },
  typesChantier: { Fixe: 'ثابتة', Mobile: 'متحرّكة', Itinérant: 'جوّالة' },
  noAnnouncement: 'لا ينطبق: ورشة بدون إعلان (ASP).',
  yes: 'نعم',
  ruleNumbers: 'القاعدة (القواعد) رقم',
  signatures: {
    title: 'أسماء المشاركين وتوقيعاتهم',
    name: 'الاسم',
    entity: 'الجهة',
    arrival: 'الوصول: الساعة والتوقيع',
    departure: 'المغادرة: الساعة والتوقيع',
    departureAsp: 'المغادرة (إحاطة ASP): الساعة والتوقيع',
    attestation: 'بتوقيعه، يشهد كل مشارك بأنه حضر الإحاطة وفهمها (القاعدة المنقذة للحياة رقم 6).',
  },
  rules: {
    title: ['القواعد العشر', 'المنقذة للحياة'],
    subtitle: 'السلامة في العمل · الصحة',
    priority: 'الأولوية للفعل!',
    apply: 'لنطبّقها!',
    discussedOn: 'تمّ تناولها في',
    discussed: 'تمّ تناولها',
    keys: ['الترخيص', 'معدّات الحماية الفردية', 'صفر كحول', 'التنقّل في السكك', 'أثناء القيادة', 'الإحاطة', 'الآليات والأدوات', 'الشاشات', 'الكهرباء', 'منطقة الآلية'],
    texts: [
      'لا أنجز إلا المهام المرخّص لي بها',
      'أستعمل دائمًا وبشكل صحيح جميع معدّات الحماية الفردية والتجهيزات الملائمة لمهمّتي',
      'لا أعمل أبدًا بعد تناول الكحول أو مادة مخدّرة',
      'لا أتنقّل أبدًا في السكك دون ضرورة خدمة ودون مراعاة الخطر السككي',
      'لا أستعمل الهاتف أبدًا أثناء القيادة',
      'أشارك في الإحاطة وأتأكّد من أنّني فهمتها',
      'أحترم تعليمات استعمال الآليات والأدوات',
      'لا أستعمل الهاتف أو اللوحة الرقمية إلا في وضعية لا تنطوي على خطر',
      'أعتبر كل منشأة كهربائية وكل كابل كهربائي تحت الجهد',
      'لا أتنقّل أبدًا في منطقة عمل آلية أو منطقة حركة حمولة دون تأمين تدخّلي',
    ],
  },
  footer: 'أُنشئ بواسطة Quentrovia Studio',
  page: 'صفحة',
};

export const WORDS: Record<Lang, SafetyWords> = { fr: FR, en: EN, ar: AR };

/** The words of a language, French for any language the documents are not printed in. */
export function words_of(lang: string): SafetyWords {
  return WORDS[(lang in WORDS ? lang : 'fr') as Lang];
}

export const RTL_LANGS = new Set<string>(['ar']);
