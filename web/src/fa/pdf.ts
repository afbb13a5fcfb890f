// The anomaly sheet's PDF (A4 portrait) and the cover of a batch (A4 landscape), drawn with the
// writer's standard fonts. Layout of our own from the sheet's texts.
import type { FaSheet } from '../api/fiches_anomalie';
import { A4, A4_LANDSCAPE, TextDoc, picture_of } from '../pdf/text_doc';
import { STATUS_LABELS, batch_line, fa_label, french_date } from './rules';
import { isolated, isolated_join } from '../ui/format';

export interface SheetPdfInput {
  sheet: FaSheet;
  project: { name: string; number: string };
  logo?: string | null;
  signature?: string | null;
  photos?: { url: string; caption: string }[];
}

export async function sheet_pdf(input: SheetPdfInput): Promise<Uint8Array> {
  const s = input.sheet;
  const d = await TextDoc.create(fa_label(s), A4);
  d.setFooter(isolated_join([input.project.name, input.project.number, fa_label(s)]));
  d.page();
  const logo = picture_of(input.logo);
  if (logo) await d.image(logo.bytes, logo.png, 40, 16);
  d.title('FICHE D’ANOMALIE', 16);
  d.text(`${fa_label(s)} · ${STATUS_LABELS[s.status] ?? s.status}${s.blocking ? ' · BLOQUANTE' : ''}${s.reprise ? ' · REPRISE réalisée' : ''}`, { bold: true, size: 12 });
  d.space(2);
  d.field('Chantier', `${isolated(input.project.name)} (${isolated(input.project.number)})`);
  d.field('N° de commande', s.orderNumber);
  d.field('Poste', s.poste);
  d.field('Centre', s.centre);
  d.field('Installation', isolated_join([s.installation, s.installationName]));
  d.field('Documents de référence', s.referenceDocs);
  d.field('Indice', s.indice);
  if (s.reserve) d.field('Réserve', `R${s.reserve.reserveNumber} · ${s.reserve.cahierTitle ?? ''}`);
  d.rule();
  d.text('Objet', { bold: true });
  d.text(s.subject);
  d.space(2);
  d.text('Description', { bold: true });
  d.text(s.description || '—');
  d.space(2);
  d.text('Propositions', { bold: true });
  d.text(s.proposals || '—');
  d.rule();
  d.text('Envoi', { bold: true });
  d.text(s.sent ? isolated_join([s.sent.name, s.sent.function, french_date(s.sent.date)]) : 'Non envoyée');
  const signature = picture_of(input.signature);
  if (s.sent && signature) await d.image(signature.bytes, signature.png, 40, 18);
  d.space(2);
  d.text('Décision MOE', { bold: true });
  d.field('Accusé de réception', s.acknowledged ? isolated_join([s.acknowledged.name, s.acknowledged.function, french_date(s.acknowledged.date)]) : '');
  const dec = s.decision;
  d.field('Étude nécessaire', dec?.studyRequired === true ? 'Oui' : dec?.studyRequired === false ? 'Non' : '');
  d.field('Date et auteur de l’étude', isolated_join([dec?.studyDate ? french_date(dec.studyDate) : '', dec?.studyBy ?? '']));
  d.field('Observations', dec?.observations ?? '');
  d.field('Décision', dec?.decision ?? '');
  d.space(2);
  d.text('Clôture', { bold: true });
  d.text(s.closure ? `${isolated(s.closure.observation)} — ${isolated_join([s.closure.signature.name, french_date(s.closure.signature.date)])}` : '—');
  if (s.status === 'annulee') d.field('Motif d’annulation', s.cancelReason);
  for (const p of input.photos ?? []) {
    const pic = picture_of(p.url);
    if (pic) await d.image(pic.bytes, pic.png, 120, 90, p.caption);
  }
  return d.bytes();
}

export async function cover_pdf(sheets: FaSheet[], project: { name: string; number: string }, date: string, chase: boolean, logo?: string | null): Promise<Uint8Array> {
  const title = chase ? 'Relance — fiches d’anomalie' : 'Bordereau d’envoi de fiches d’anomalie';
  const d = await TextDoc.create(title, A4_LANDSCAPE);
  d.setFooter(isolated_join([project.name, project.number]));
  d.page();
  const l = picture_of(logo);
  if (l) await d.image(l.bytes, l.png, 40, 16);
  d.title(title, 16);
  d.field('Chantier', `${isolated(project.name)} (${isolated(project.number)})`);
  d.field('Date', french_date(date));
  d.space(3);
  d.table([40, 40, 60, 129], ['FA', 'Poste', 'Installation', 'Objet'], [...sheets].sort((a, b) => a.number - b.number).map((s) => [
    fa_label(s), s.poste, s.installationName || s.installation, batch_line(s).replace(/^- FA [^–]+– [^–]+– (?:[^–]+– )?/, ''),
  ]));
  return d.bytes();
}
