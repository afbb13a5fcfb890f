// The safety documents as PDF: the briefing (French; English and Arabic keep the French texts marked
// "traduction à compléter", the Arabic one laid out right to left with Noto Sans Arabic), the sheet of the
// ten life-saving rules with our own neutral pictograms, the "Installation en service" notice and the
// insulation follow-up sheet. Layouts of our own from the documents' texts.
import { rgb } from 'pdf-lib';
import type { SafetyDoc } from '../api/safety';
import { A3_LANDSCAPE, A4, A4_LANDSCAPE, MM, TextDoc, picture_of, type UnicodeFonts } from '../pdf/text_doc';
import { BRIEFING_ITEMS, LANGUAGES, RULES, SECTIONS, TRANSLATION_PENDING, french_date } from './texts';
import { visual_runs } from './bidi';

async function arabic_fonts(): Promise<UnicodeFonts> {
  const get = async (name: string) => new Uint8Array(await (await fetch(`/fonts/${name}`)).arrayBuffer());
  return {
    regular: await get('NotoSansArabic-Regular.ttf'), bold: await get('NotoSansArabic-Bold.ttf'),
    latin: await get('LiberationSans-Regular.ttf'), latinBold: await get('LiberationSans-Bold.ttf'), rtl: true, runs: (t) => visual_runs(t, true),
  };
}

const str = (doc: SafetyDoc, k: string) => String(doc[k] ?? '');
type Item = { on: boolean; value: string };

async function doc_for(title: string, size: [number, number], lang: string): Promise<TextDoc> {
  const d = await TextDoc.create(title, size, lang === 'ar' ? await arabic_fonts() : undefined);
  d.setFooter('Généré avec Quentrovia Studio');
  d.page();
  if (lang !== 'fr') {
    const name = LANGUAGES.find(([k]) => k === lang)?.[1] ?? lang;
    d.text(`${name} · ${TRANSLATION_PENDING}`, { size: 9, color: [0.7, 0.1, 0.1] });
  }
  return d;
}

export async function briefing_pdf(doc: SafetyDoc, logo: string | null): Promise<Uint8Array> {
  const lang = str(doc, 'lang') || 'fr';
  const d = await doc_for('BRIEFING SÉCURITÉ', A4, lang);
  const pic = picture_of(logo);
  if (pic) await d.image(pic.bytes, pic.png, 40, 16);
  d.title('BRIEFING SÉCURITÉ', 16);
  d.field('Briefing réalisé par', str(doc, 'realisePar'));
  d.field('Rôle', str(doc, 'role'));
  d.field('Date et heure', `${french_date(str(doc, 'date'))} à ${str(doc, 'heure')}`);
  d.field('Chantier', str(doc, 'chantier'));
  d.field('N° projet', str(doc, 'numeroProjet'));
  const participants = (doc.participants as { nom: string; entite: string }[] | undefined) ?? [];
  d.field('Participants', String(participants.length));
  const items = (doc.items as Record<string, Item> | undefined) ?? {};
  const asp = !!doc.asp;
  for (const [section, heading] of SECTIONS) {
    d.space(2);
    d.text(heading, { bold: true, size: 11 });
    d.rule();
    if (section === 'asp' && !asp) {
      d.text('Sans objet : chantier sans annonce (ASP).');
      continue;
    }
    for (const it of BRIEFING_ITEMS.filter((x) => x.section === section)) {
      const v = items[it.key] ?? { on: false, value: '' };
      if (it.key === 'ruleAnnonce' || it.key === 'ruleOrdre') {
        d.text(`• ${it.label}`);
        continue;
      }
      if (it.key === 'typeChantier') {
        d.field(it.label, str(doc, 'typeChantier') || v.value);
        continue;
      }
      if (it.key === 'regles') {
        const list = (doc.regles as number[] | undefined) ?? [];
        d.field(it.label, v.on ? `Oui · règle(s) n° ${list.join(', ')}` : '');
        continue;
      }
      d.field(`${v.on ? '[x]' : '[ ]'} ${it.label}`, v.value);
    }
  }
  d.space(3);
  d.text('NOM ET SIGNATURE DES PARTICIPANTS', { bold: true, size: 11 });
  const depart = asp ? 'Départ (briefing ASP) : heure et signature' : 'Départ : heure et signature';
  d.table([50, 40, 46, 46], ['Nom', 'Entité', 'Arrivée : heure et signature', depart], participants.map((p) => [p.nom, p.entite, '', '']), 8);
  d.text('Par sa signature, chaque participant atteste avoir assisté au briefing et l’avoir compris (règle qui sauve n° 6).', { size: 8 });
  return d.bytes();
}

export async function rules_pdf(lang: string, date: string, ticked: number[]): Promise<Uint8Array> {
  const d = await doc_for('LES 10 RÈGLES QUI SAUVENT', A4, lang);
  d.text('LES 10 RÈGLES', { bold: true, size: 20, align: 'center' });
  d.text('QUI SAUVENT', { bold: true, size: 20, align: 'center' });
  d.text('SÉCURITÉ AU TRAVAIL · SANTÉ', { size: 11, align: 'center' });
  d.text('Priorité à l’action !', { size: 11, align: 'center' });
  d.space(4);
  const page = d.doc.getPages()[d.doc.getPageCount() - 1];
  let y = 70;
  RULES.forEach(([key, rule], i) => {
    const n = i + 1;
    // Our own neutral pictogram: a framed disc with the rule's number.
    const cx = 24;
    page.drawCircle({ x: cx * MM, y: (297 - y - 7) * MM, size: 7 * MM, borderColor: rgb(0.09, 0.24, 0.29), borderWidth: 1.2, color: rgb(0.93, 0.96, 0.97) });
    d.draw(String(n), cx, y + 4, { size: 14, bold: true, align: 'center' });
    d.draw(key, 36, y, { size: 11, bold: true });
    const lines = d.wrap(rule, 9, 150);
    lines.forEach((l, k) => d.draw(l, 36, y + 5 + k * 4, { size: 9 }));
    if (ticked.includes(n)) d.draw(date ? `ABORDÉE LE ${french_date(date)}` : 'ABORDÉE', 196, y, { size: 8, bold: true, align: 'right', color: [0.1, 0.45, 0.2] });
    y += 21;
  });
  d.draw('APPLIQUONS-LES !', 105, y + 2, { size: 16, bold: true, align: 'center' });
  d.draw('Pictogrammes à compléter', 105, y + 10, { size: 7, align: 'center', color: [0.45, 0.45, 0.45] });
  return d.bytes();
}

export async function ies_pdf(doc: SafetyDoc, logo: string | null): Promise<Uint8Array> {
  const d = await doc_for('INSTALLATION EN SERVICE', A4_LANDSCAPE, 'fr');
  const pic = picture_of(logo);
  if (pic) await d.image(pic.bytes, pic.png, 50, 20);
  const dots = (v: string) => v.trim() || '…………………………………………';
  d.text('INSTALLATION EN SERVICE', { bold: true, size: 28, align: 'center' });
  d.space(3);
  d.text(dots(str(doc, 'installation')), { size: 18, align: 'center' });
  d.space(4);
  d.text('NE PAS INTERVENIR SANS L’AUTORISATION DE :', { bold: true, size: 16, align: 'center' });
  d.space(2);
  const contacts = (doc.contacts as { nom: string; fonction: string; telephone: string }[] | undefined) ?? [];
  d.table([90, 90, 89], ['Nom', 'Fonction', 'Téléphone'], contacts.map((c) => [dots(c.nom), dots(c.fonction), dots(c.telephone)]), 12);
  d.text(`Date : ${str(doc, 'date') ? french_date(str(doc, 'date')) : dots('')}`, { size: 11 });
  d.space(3);
  d.text(dots(str(doc, 'mention')), { bold: true, size: 14, align: 'center' });
  return d.bytes();
}

export async function isolement_pdf(doc: SafetyDoc): Promise<Uint8Array> {
  const a3 = str(doc, 'format') === 'A3';
  const d = await doc_for('Feuille de suivi de l’isolement', a3 ? A3_LANDSCAPE : A4_LANDSCAPE, 'fr');
  d.title(`FEUILLE DE SUIVI DE L’ISOLEMENT${str(doc, 'poste') ? ` · ${str(doc, 'poste')}` : ''}`, 14);
  const batteries = (doc.batteries as { lieu: string; moyenne: string }[] | undefined) ?? [];
  const w = (a3 ? 392 : 269) / 4;
  d.table([w, w, w, w], ['Batterie / lieu de mesure', 'Moyenne des 5 derniers relevés', 'Relevé avant travaux', 'Relevé après travaux'],
    batteries.map((b) => [b.lieu, b.moyenne?.trim() ? b.moyenne : '———— (barrée)', '', '']), 9);
  const indices = (doc.indices as { label: string }[] | undefined) ?? [];
  if (indices.length) d.table([w * 2, w, w], ['Indice / phase', 'Pose', 'Dépose'], indices.map((i) => [i.label, '', '']), 9);
  const alerts = (doc.alertes as { nom: string; telephone: string }[] | undefined) ?? [];
  d.text('Personnes à prévenir en cas de défaut d’isolement', { bold: true });
  d.table([w * 2, w * 2], ['Nom', 'Téléphone'], alerts.map((a) => [a.nom, a.telephone]), 9);
  return d.bytes();
}
