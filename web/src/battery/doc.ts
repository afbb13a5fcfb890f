// The battery discharge test document: a new test, its title and file names, and its PDFs (dossier and
// discharge curve), drawn with the writer's standard fonts. Layout of our own from the test's texts.
import { rgb } from 'pdf-lib';
import type { BatteryDoc } from '../api/battery';
import { A4, MM, TextDoc, picture_of } from '../pdf/text_doc';
import type { FontSource } from '../pdf/script_fonts';
import { decimal as fixed } from '../ui/format';
import { duration_text, first_number, summary, total_current, type Recording } from './bench';

export const PALIERS = ['À tension de floating', 'Après 1 heure de décharge', 'Après 2 heures de décharge', 'À 69,9 % de la capacité batterie'];
export const MAX_RECORDINGS = 10;

/** A synchronisation asked while this editor's save is still running. */
export const BATTERY_SAVE_RUNNING = 'Attendez la fin de l’enregistrement de la décharge batterie.';
export const DOSSIER_DESCRIPTION =
  'Dossier VT : relevés avant décharge, tensions des éléments au floating, à 1 h, 2 h et 69,9 %, alarmes au MCA, courbe du banc. Dossier PDF au format du dossier VT.';
export const FULL_CHARGE_HINT = 'Doit être à 100 % : recharger avant l’essai';

const decimal = (n: number) => (Math.round(n * 10) / 10).toLocaleString('fr-FR', { maximumFractionDigits: 1 });

/** "C/10 = <capacity/10> A", with the test's own regime when a current is known; none without a capacity. */
export function regime_hint(doc: Record<string, unknown>): string | null {
  const capacity = first_number(doc.capacite);
  if (capacity === null || !(capacity > 0)) return null;
  const current = total_current(doc);
  const tenth = `C/10 = ${decimal(capacity / 10)} A`;
  return current !== null && current > 0 ? `${tenth} · essai à C/${decimal(capacity / current)}` : tenth;
}

/** The state of charge before the test, when it is typed and is not full. */
export function charge_not_full(doc: Record<string, unknown>): boolean {
  const charge = first_number(doc.etatInitial);
  return charge !== null && charge !== 100;
}

export function new_test(project: { name: string }, poste: string, recordings: Recording[]): BatteryDoc {
  const first = recordings[0];
  const date = first?.debut ? first.debut.slice(0, 10) : new Date().toISOString().slice(0, 10);
  const batteries = [1, 2].map((n) => ({ id: crypto.randomUUID(), label: `Branche ${n}`, elements: 12 }));
  const list = (labels: string[]) => labels.map((label) => ({ id: crypto.randomUUID(), label, valeur: '', etat: '' }));
  return {
    date, logoHash: null, titre: poste ? `${poste} – Test autonomie batterie` : 'Test autonomie batterie', poste, centre: '', installation: '',
    reference: '', indice: '01a', objet: 'Création du document', dateVersion: date, etabliPar: '', verifiePar: '', validePar: '', moa: '',
    moe: '', marche: '', capacite: '', iMca: '', iBanc: '', iTotal: '', floating: '', temperature: '', etatInitial: '', regime: 'C/10',
    modeEssai: 'coupure', cnMca: '', cpPct: '', seuilB: '3cn', uFloatElt: '', coefT: '', batteries,
    paliers: PALIERS.map((titre) => ({ id: crypto.randomUUID(), titre, ubat: {}, valeurs: {} })),
    alarmes: list(['Heure de coupure secteur', 'Passage en décharge au MCA après 3 mn de débit', 'Apparition alarme type A : « Absence secteur »']),
    alarmeC: list(['Heure d’apparition de l’alarme', 'Intitulé de l’alarme au MCA : « Déch. > CP »', 'Temps compté pour l’apparition de l’alarme', 'Vérification coupure de boucle d’alarme au bornier S21/22/23']),
    recharge: list(['Courant de recharge mesuré au MCA']),
    modeCharge: '', remarques: '', enregistrements: recordings.slice(0, MAX_RECORDINGS), principal: first?.id ?? null, tableau: true, intervalle: 10,
    projectName: project.name,
  };
}

/** A stored palier title from an older version reads as the 69.9 % one. */
export function palier_title(t: string): string {
  return t.startsWith('À 70 % de la capacité') ? 'À 69,9 % de la capacité batterie' : t;
}

/**
 * Where the hourly readings go: the palier "Après <h> heure(s) de décharge" for the first two hours (titles
 * compared without case or surrounding blanks); after that no palier is meant and the choice stays.
 */
export function palier_for_hour(paliers: { titre: string }[], hour: number): number | null {
  if (hour < 1 || hour > 2) return null;
  const wanted = `après ${hour} heure${hour > 1 ? 's' : ''} de décharge`;
  const at = paliers.findIndex((p) => palier_title(p.titre ?? '').trim().toLocaleLowerCase('fr') === wanted);
  return at < 0 ? null : at;
}

const FORBIDDEN = /[\\/:*?"<>|]/g;

export function test_file_base(doc: BatteryDoc, project: string): string {
  const s = (k: string) => String(doc[k] ?? '').trim();
  const d = /^(\d{4})-(\d{2})-(\d{2})/.exec(s('date'));
  const date = d ? `${d[3]}-${d[2]}-${d[1]}` : s('date');
  const base = s('reference') ? `${s('reference')}-${s('indice')}` : `${project} - ${s('titre')} ${date}`;
  return base.replace(/’/g, "'").replace(FORBIDDEN, '_');
}

function recordings_of(doc: BatteryDoc): Recording[] {
  return (doc.enregistrements as Recording[] | undefined) ?? [];
}

export function main_recording(doc: BatteryDoc): Recording | null {
  const list = recordings_of(doc);
  return list.find((r) => r.id === doc.principal) ?? list[0] ?? null;
}

async function draw_curve(d: TextDoc, r: Recording, logo: string | null = null) {
  const page = d.page();
  // The curve's place on the page is fixed: a logo goes above its title, inside the top margin's band.
  if (logo) {
    const pic = picture_of(logo);
    if (pic) await d.image(pic.bytes, pic.png, 30, 10);
  }
  d.title(`Courbe de décharge batterie · ${r.fichier}`, 13);
  const x0 = 25, y0 = 60, w = 165, h = 110;
  const pts = r.points;
  const tMax = Math.max(1, pts[pts.length - 1]?.[0] ?? 1);
  const us = pts.map((p) => p[1]);
  const uMin = Math.min(...us), uMax = Math.max(...us);
  const span = Math.max(0.1, uMax - uMin);
  const X = (t: number) => (x0 + (w * t) / tMax) * MM;
  const Y = (u: number) => (297 - (y0 + h - (h * (u - uMin)) / span)) * MM;
  page.drawRectangle({ x: x0 * MM, y: (297 - y0 - h) * MM, width: w * MM, height: h * MM, borderColor: rgb(0.6, 0.65, 0.68), borderWidth: 0.6 });
  const step = Math.max(1, Math.floor(pts.length / 2000));
  for (let k = step; k < pts.length; k += step) {
    page.drawLine({ start: { x: X(pts[k - step][0]), y: Y(pts[k - step][1]) }, end: { x: X(pts[k][0]), y: Y(pts[k][1]) }, thickness: 0.8, color: rgb(0.03, 0.49, 0.67) });
  }
  d.draw(`${fixed(uMax, 2)} V`, x0 - 2, y0, { size: 7, align: 'right' });
  d.draw(`${fixed(uMin, 2)} V`, x0 - 2, y0 + h - 3, { size: 7, align: 'right' });
  d.draw(duration_text(tMax), x0 + w, y0 + h + 2, { size: 7, align: 'right' });
  const s = summary(r);
  d.space(y0 + h + 10 - 22);
  d.text(`Capacité mesurée : ${fixed(s.measured, 1)} Ah · recalculée : ${fixed(s.recalculated, 1)} Ah · courant moyen : ${fixed(s.meanCurrent, 1)} A`);
  d.text(`Durée : ${duration_text(s.duration)} · ${s.end}`);
}

export const DEFAULT_INTERVAL_MIN = 10;

/** The minutes between the printed points: the test's own when it is a whole number of at least 1, else 10. */
export function points_interval(doc: BatteryDoc): number {
  const n = first_number(doc.intervalle);
  return n !== null && Number.isInteger(n) && n >= 1 ? n : DEFAULT_INTERVAL_MIN;
}

/** The points printed in the dossier's table: the first point at or after every interval from the start, and the
 * last point of the recording. */
export function printed_points(r: Recording, minutes: number): [number, number, number, number][] {
  const step = Math.max(1, minutes) * 60;
  const out: [number, number, number, number][] = [];
  let mark = 0;
  for (const p of r.points) {
    if (p[0] < mark) continue;
    out.push(p);
    mark = (Math.floor(p[0] / step) + 1) * step;
  }
  const last = r.points[r.points.length - 1];
  if (last && out[out.length - 1] !== last) out.push(last);
  return out;
}

/** The table of points of the main recording, one row every interval. */
function draw_points(d: TextDoc, r: Recording, minutes: number) {
  d.page();
  d.title(`Tableau des points · ${r.fichier}`, 13);
  d.text(`Un point toutes les ${minutes} min, et le dernier point de l’enregistrement.`, { size: 9 });
  const n = (v: number, digits: number) => v.toLocaleString('fr-FR', { minimumFractionDigits: digits, maximumFractionDigits: digits });
  d.table([45, 45, 45, 47], ['Temps', 'Tension (V)', 'Courant (A)', 'Capacité (Ah)'],
    printed_points(r, minutes).map(([t, u, i, c]) => [duration_text(t), n(u, 2), n(i, 1), n(c, 1)]), 9);
}

/** The logo at the top of the first page (an unreadable picture is left out). */
async function draw_logo(d: TextDoc, logo: string | null) {
  const pic = picture_of(logo);
  if (pic) await d.image(pic.bytes, pic.png, 40, 16);
}

export async function curve_pdf(doc: BatteryDoc, logo: string | null = null, fonts?: FontSource): Promise<Uint8Array> {
  const d = await TextDoc.create('Courbe de décharge batterie', A4, { fonts });
  d.setFooter(String(doc.titre ?? ''));
  const r = main_recording(doc);
  if (r) {
    await draw_curve(d, r, logo);
  } else {
    await draw_logo(d, logo);
    d.text('Aucun enregistrement du banc.');
  }
  return d.bytes();
}

export async function dossier_pdf(doc: BatteryDoc, logo: string | null = null, fonts?: FontSource): Promise<Uint8Array> {
  const s = (k: string) => String(doc[k] ?? '');
  const d = await TextDoc.create('Test autonomie batterie', A4, { fonts });
  d.setFooter(`${s('titre')} · ${s('reference')}${s('indice') ? `-${s('indice')}` : ''}`);
  d.page();
  await draw_logo(d, logo);
  d.title(s('titre') || 'Test autonomie batterie', 15);
  for (const [k, l] of [['poste', 'Poste'], ['centre', 'Centre'], ['installation', 'Installation'], ['reference', 'Référence'], ['indice', 'Indice'],
    ['objet', 'Objet'], ['etabliPar', 'Établi par'], ['verifiePar', 'Vérifié par'], ['validePar', 'Validé par'], ['capacite', 'Capacité (Ah)'],
    ['iMca', 'Courant MCA (A)'], ['iBanc', 'Courant banc (A)'], ['temperature', 'Température (°C)'], ['regime', 'Régime']] as [string, string][]) d.field(l, s(k));
  d.space(2);
  d.text('Relevés avant décharge, tensions des éléments au floating, à 1 h, 2 h et 69,9 %', { bold: true });
  const batteries = (doc.batteries as { id: string; label: string; elements: number }[] | undefined) ?? [];
  for (const p of (doc.paliers as { id: string; titre: string; valeurs: Record<string, string[]> }[] | undefined) ?? []) {
    d.text(palier_title(p.titre), { bold: true, size: 9 });
    for (const b of batteries) {
      const vals = p.valeurs?.[b.id] ?? [];
      d.text(`${b.label} : ${vals.filter(Boolean).join(' · ') || 'à relever'}`, { size: 8 });
    }
  }
  d.space(2);
  d.text('Alarmes au MCA', { bold: true });
  for (const a of [...((doc.alarmes as { label: string; valeur: string }[]) ?? []), ...((doc.alarmeC as { label: string; valeur: string }[]) ?? [])]) d.field(a.label, a.valeur, { size: 8 });
  for (const r of recordings_of(doc)) await draw_curve(d, r);
  const main = main_recording(doc);
  if (doc.tableau !== false && main && main.points.length) draw_points(d, main, points_interval(doc));
  return d.bytes();
}
