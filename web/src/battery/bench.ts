// The discharge bench's files and frames, free of any screen: reading and writing a measurement file, the
// summary of a recording, the live frame decoder, the recorder that turns frames into points, and the
// autosave schedule of a live reading.

export interface Recording {
  id: string;
  fichier: string;
  banc: string;
  version: string;
  gammeV: number | null;
  gammeI: number | null;
  vDebut: number | null;
  vMin: number | null;
  iDecharge: number | null;
  dureeMax: number | null;
  pas: number | null;
  debut: string;
  client: string;
  testeur: string;
  remarque: string;
  points: [number, number, number, number][];
  ignorees: number;
}

export const MAX_FILE_BYTES = 8_388_608;

export function too_large_message(name: string): string {
  return `« ${name} » est trop volumineux pour un fichier de décharge.`;
}
export function no_header_message(name: string): string {
  return `« ${name} » n’est pas un fichier de mesure du banc de décharge : en-tête du banc introuvable.`;
}
export function no_point_message(name: string): string {
  return `« ${name} » ne contient aucune mesure lisible.`;
}

/** UTF-8 when valid, else Windows-1252; without its byte-order mark. */
export function decode_text(bytes: Uint8Array): string {
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    text = new TextDecoder('windows-1252').decode(bytes);
  }
  return text.replace(/^\uFEFF/, '');
}

const DATA_LINE = /^\s*-?\d+\s+[-+]?\d+(?:[.,]\d+)?\s+[-+]?\d+(?:[.,]\d+)?\s+[-+]?\d+(?:[.,]\d+)?\s*$/;
const num = (s: string) => Number(s.replace(',', '.'));

/** Reads a bench file; throws the file's message when it is not one. */
export function parse_bench_file(name: string, bytes: Uint8Array): Recording {
  if (bytes.length > MAX_FILE_BYTES) throw new Error(too_large_message(name));
  const lines = decode_text(bytes).split(/\r\n|\r|\n/);
  const header = lines[0] ?? '';
  if (DATA_LINE.test(header)) throw new Error(no_header_message(name));
  const tokens = header.trim().split(/\s+/).filter(Boolean);
  const v: number[] = [];
  const a: number[] = [];
  const s: number[] = [];
  let debut = '';
  let first = -1; // only its sign is read
  tokens.forEach((t, i) => {
    const m = /^(\d+(?:[.,]\d+)?)([VAs])$/i.exec(t);
    const d = /^(\d{2})\/(\d{2})\/(\d{4})_(\d{2}):(\d{2}):(\d{2})$/.exec(t);
    if (m) {
      const unit = m[2].toUpperCase();
      (unit === 'V' ? v : unit === 'A' ? a : s).push(num(m[1]));
      if (first < 0) first = i;
    } else if (d) {
      debut = `${d[3]}-${d[2]}-${d[1]}T${d[4]}:${d[5]}:${d[6]}`;
      if (first < 0) first = i;
    }
  });
  if (v.length === 0 || s.length === 0) throw new Error(no_header_message(name));
  const before = tokens.slice(0, first < 0 ? tokens.length : first);
  const rec: Recording = {
    id: crypto.randomUUID(), fichier: name, banc: before[0] ?? '', version: before.slice(1).join(' '),
    gammeV: v[0] ?? null, vDebut: v[1] ?? null, vMin: v[2] ?? null, gammeI: a[0] ?? null, iDecharge: a[1] ?? null,
    dureeMax: s[0] ?? null, pas: s[1] ?? null, debut, client: '', testeur: '', remarque: '', points: [], ignorees: 0,
  };
  for (const raw of lines.slice(1)) {
    const line = raw.trim();
    if (!line) continue;
    const rem = /^REM([123])\s?(.*)$/.exec(line);
    if (rem) {
      const text = rem[2].trim();
      if (rem[1] === '1') rec.client = text.replace(/^Courbe client:\s*/, '');
      else if (rem[1] === '2') rec.testeur = text.replace(/^Testeur:\s*/, '');
      else rec.remarque = text.replace(/^Remarque:\s*/, '');
      continue;
    }
    const parts = line.split(/\s+/);
    const last = rec.points[rec.points.length - 1];
    if (parts.length !== 4 || !/^-?\d+$/.test(parts[0]) || parts.slice(1).some((p) => !/^[-+]?\d+(?:[.,]\d+)?$/.test(p))) { // a whole first passes the second test too
      rec.ignorees++;
      continue;
    }
    const p = [Number(parts[0]), num(parts[1]), num(parts[2]), num(parts[3])] as [number, number, number, number];
    if (last && p[0] < last[0]) {
      rec.ignorees++;
      continue;
    }
    rec.points.push(p);
  }
  if (rec.points.length === 0) throw new Error(no_point_message(name));
  return rec;
}

function fixed(n: number | null, digits: number): string {
  return n === null || !Number.isFinite(n) ? '' : n.toFixed(digits);
}

function bench_date(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})/.exec(iso);
  return m ? `${m[3]}/${m[2]}/${m[1]}_${m[4]}:${m[5]}:${m[6]}` : '';
}

const unit = (n: number | null, u: string, digits?: number) =>
  n === null || !Number.isFinite(n) ? '' : `${digits === undefined ? String(n) : n.toFixed(digits)}${u}`;

/** The recording written back in the bench's own layout, LF line ends and a final LF. */
export function write_bench_file(r: Recording): string {
  const header = [
    r.banc, r.version, unit(r.gammeV, 'V'), unit(r.gammeI, 'A'), unit(r.vDebut, 'V', 2), unit(r.vMin, 'V', 2),
    unit(r.iDecharge, 'A', 1), unit(r.dureeMax, 's'), unit(r.pas, 's'), bench_date(r.debut),
  ].join(' ');
  const out = [header, `REM1 Courbe client: ${r.client}`, `REM2 Testeur: ${r.testeur}`, `REM3 Remarque: ${r.remarque}`];
  for (const [t, u, i, c] of r.points) out.push(`${t} ${fixed(u, 2)} ${fixed(i, 1)} ${fixed(c, 1)}`);
  return out.join('\n') + '\n';
}

/** HHhMMmnSSs. */
export function duration_text(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const p = (n: number) => String(n).padStart(2, '0');
  return `${p(Math.floor(s / 3600))}h${p(Math.floor((s % 3600) / 60))}mn${p(s % 60)}s`;
}

export interface Summary {
  measured: number;
  recalculated: number;
  meanCurrent: number;
  duration: number;
  end: string;
}

export function summary(r: Recording, alarmCTime = false): Summary {
  const pts = r.points;
  const last = pts[pts.length - 1] ?? [0, 0, 0, 0]; // no point (never from a file nor the bench): nothing measured, its time and current unread
  let integral = 0;
  for (let k = 1; k < pts.length; k++) integral += ((pts[k][2] + pts[k - 1][2]) / 2) * (pts[k][0] - pts[k - 1][0]);
  const duration = pts.length ? last[0] - pts[0][0] : 0;
  let end: string;
  if (r.vMin !== null && last[1] <= r.vMin + 0.05) end = 'Décharge complète (tension min atteinte)';
  else if (r.dureeMax !== null && duration >= r.dureeMax - Math.max(r.pas ?? 0, 60)) end = 'Durée max atteinte'; // no step, or a shorter one: a minute
  else end = alarmCTime ? 'Arrêt à l’apparition de l’alarme C (69,9 %)' : 'Décharge interrompue avant la fin';
  return { measured: last[3], recalculated: integral / 3600, meanCurrent: duration > 0 ? integral / duration : 0, duration, end };
}

// ---- Live frames ----

export const STATE_TEXTS: Record<string, string> = {
  '0': 'Banc en attente', '1': 'Batterie connectée', '2': 'Décharge en cours', '3': 'Fin de décharge', '8': 'Inversion de polarité !',
};

export interface Frame {
  state: number;
  stateText: string;
  current: number;
  maxHours: number;
  maxMinutes: number;
  minVoltage: number;
  voltage: number;
  elapsedHours: number;
  elapsedMinutes: number;
  capacity: number;
}

/** A bench frame: exactly 35 characters, the first 34 digits; anything else is no frame. */
export function decode_frame(text: string): Frame | null {
  if (text.length !== 35 || !/^\d{34}$/.test(text.slice(0, 34))) return null;
  const f = (at: number, len: number) => Number(text.slice(at, at + len));
  const state = f(0, 1);
  return {
    state, stateText: STATE_TEXTS[String(state)] ?? 'Défaut du banc', current: f(7, 3), maxHours: f(11, 1), maxMinutes: f(12, 2),
    minVoltage: f(14, 4) / 10, voltage: f(21, 4) / 10, elapsedHours: f(26, 1), elapsedMinutes: f(27, 2), capacity: f(29, 4),
  };
}

export function voltage_range(u: number): number {
  if (u < 18) return 12;
  if (u < 30) return 24;
  if (u < 42) return 36;
  if (u < 87.5) return 48;
  if (u < 178.5) return 127;
  if (u < 340) return 230;
  return 450;
}

export function current_range(i: number): number {
  if (i <= 50) return 50;
  if (i <= 100) return 100;
  return 200;
}

/** "decharge_YYYYMMDD_HHhMMmSSs.txt" in local time. */
export function live_file_name(at: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `decharge_${at.getFullYear()}${p(at.getMonth() + 1)}${p(at.getDate())}_${p(at.getHours())}h${p(at.getMinutes())}m${p(at.getSeconds())}s.txt`;
}

function local_iso(at: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${p(at.getMonth() + 1)}-${p(at.getDate())}T${p(at.getHours())}:${p(at.getMinutes())}:${p(at.getSeconds())}`;
}

/**
 * Frames into a recording. The first frame in state 2 starts it; each later one adds its share of charge
 * (trapezoid over the wall-clock interval, every interval counted) and appends at most one point per
 * second; a frame in state 3 ends it. Appending is constant work per frame.
 */
export class LiveRecorder {
  recording: Recording | null = null;
  finished = false;
  // The first frame sets start, lastAt, lastI and total before any is read.
  private start = 0; // ms, wall clock of t = 0
  private lastAt = 0;
  private lastI = 0;
  private total = 0;
  private steps = new Map<number, number>(); // step in seconds → how many times it was seen
  private stepCount = 0;

  /** Continues a recording after an interruption, from its last point. */
  resume(r: Recording, now: number) {
    this.recording = r;
    const last = r.points[r.points.length - 1];
    this.total = last ? last[3] : 0;
    this.start = now - (last ? last[0] : 0) * 1000; // set again by the next frame, which re-anchors the time
    this.lastAt = 0;
  }

  /** Takes one frame received at `at` (ms); answers true when a point was appended. */
  frame(f: Frame, at: number): boolean {
    if (this.finished) return false;
    if (f.state === 3) {
      if (this.recording) this.finished = true;
      return false;
    }
    if (f.state !== 2) return false;
    if (!this.recording) {
      const when = new Date(at);
      this.recording = {
        id: crypto.randomUUID(), fichier: live_file_name(when), banc: 'BANC', version: '', gammeV: voltage_range(f.voltage),
        gammeI: current_range(f.current), vDebut: f.voltage, vMin: f.minVoltage, iDecharge: f.current,
        dureeMax: f.maxHours * 3600 + f.maxMinutes * 60, pas: null, debut: local_iso(when), client: '', testeur: '', remarque: '',
        points: [[0, f.voltage, f.current, 0]], ignorees: 0,
      };
      this.start = at;
      this.lastAt = at;
      this.lastI = f.current;
      this.total = 0;
      return true;
    }
    const r = this.recording;
    if (this.lastAt === 0) {
      // After a reconnection: the time goes on from the later of the last point and the bench's own count.
      const last = r.points[r.points.length - 1];
      const bench = f.elapsedHours * 3600 + f.elapsedMinutes * 60;
      const from = Math.max(last ? last[0] : 0, bench); // a started reading always holds its first point
      this.start = at - from * 1000;
      this.lastAt = at;
      this.lastI = f.current;
      return false;
    }
    this.total += ((this.lastI + f.current) / 2) * ((at - this.lastAt) / 1000) / 3600;
    this.lastAt = at;
    this.lastI = f.current;
    const t = Math.floor((at - this.start) / 1000);
    const last = r.points[r.points.length - 1];
    if (t <= last[0]) return false;
    const c = Math.round(Math.max(this.total, f.capacity) * 10) / 10;
    const step = t - last[0];
    this.steps.set(step, (this.steps.get(step) ?? 0) + 1);
    this.stepCount++;
    r.points.push([t, f.voltage, f.current, c]);
    r.pas = median(this.steps, this.stepCount);
    return true;
  }

  /** The link was lost: the next frame re-anchors the time. */
  interrupted() {
    this.lastAt = 0;
  }
}

/** The median step of the whole recording, from the count of each step (almost all are 1 s: a handful of values). */
function median(counts: Map<number, number>, n: number): number {
  const sorted = [...counts.entries()].sort((a, b) => a[0] - b[0]);
  let seen = 0;
  for (const [v, c] of sorted) {
    seen += c;
    if (seen * 2 >= n) return v;
  }
  return 1; // not reached: a step is counted before the median is asked
}

/**
 * The autosave schedule of a live reading: at most every 30 s and once at the end. A failed save is
 * retried at the next frame whatever the delay (the whole recording is sent each time), and two failures
 * in a row raise a warning, so that hours of bench data are never lost unseen.
 */
export class LiveAutosave {
  static readonly PERIOD_MS = 30_000;
  failures = 0;
  private lastOk = -Infinity;
  private running = false;

  constructor(private save: () => Promise<unknown>, private warn: (failures: number, failure: unknown) => void, private ok: () => void = () => {}) {}

  due(now: number): boolean {
    if (this.running) return false;
    return this.failures > 0 || now - this.lastOk >= LiveAutosave.PERIOD_MS;
  }

  async tick(now: number, force = false): Promise<void> {
    if (this.running || (!force && !this.due(now))) return;
    this.running = true;
    try {
      await this.save();
      this.failures = 0;
      this.lastOk = now;
      this.ok();
    } catch (failure) {
      this.failures++;
      if (this.failures >= 2) this.warn(this.failures, failure);
    } finally {
      this.running = false;
    }
  }
}

export const AUTOSAVE_WARNING =
  'Sauvegarde automatique de la courbe impossible : les mesures restent en mémoire sur ce poste et la sauvegarde est retentée à chaque mesure. Ne fermez pas l’application.';

// ---- Test document helpers ----

/** The first number of a text, with a decimal comma accepted. */
export function first_number(text: unknown): number | null {
  const m = /[-+]?\d+(?:[.,]\d+)?/.exec(String(text ?? ''));
  return m ? Number(m[0].replace(',', '.')) : null;
}

/** Element values that differ from the branch median by more than 5 % of it (with at least 3 values). */
export function flagged_elements(values: string[]): boolean[] {
  const nums = values.map(first_number);
  const present = nums.filter((n): n is number => n !== null).sort((a, b) => a - b);
  if (present.length < 3) return nums.map(() => false);
  const mid = present.length % 2 ? present[(present.length - 1) / 2] : (present[present.length / 2 - 1] + present[present.length / 2]) / 2;
  return nums.map((n) => n !== null && Math.abs(n - mid) > 0.05 * mid);
}

/** Expected floating voltage: elements × (U float per element + coefficient / 1000 × (T − 20 °C)). */
export function expected_floating(elements: number, uFloatElt: number | null, coefT: number | null, temperature: number | null): number {
  const u = uFloatElt ?? 2.23;
  const k = coefT ?? -3;
  return elements * (u + (k / 1000) * ((temperature ?? 20) - 20));
}

// ---- MCA alarm timeline and reading prompts ----

export type McaMode = 'coupure' | 'modules';

export interface McaSettings {
  /** Programmed capacity Cn (Ah): `cnMca`, else the battery capacity. */
  cn: number;
  /** CP threshold in % of Cn (30 when not given). */
  cpPct: number | null;
  /** B threshold: 3 % of Cn, or 6 % of CP. */
  seuilB: '3cn' | '6cp';
  /** MCA current (A), added to the bench's. */
  iMca: number;
  /** Total current (A) for the theoretical times. */
  iTotal: number | null;
  mode: McaMode;
}

export interface McaAlarm {
  label: string;
  /** Seconds from the start of the recording, from the measured amounts; null when not reached. */
  at: number | null;
  /** Seconds from the total current; null without a current. */
  theoretical: number | null;
}

/** The settings of a test document, or null without a capacity. */
export function mca_settings(doc: Record<string, unknown>): McaSettings | null {
  const cn = first_number(doc.cnMca) ?? first_number(doc.capacite);
  if (cn === null || !(cn > 0)) return null;
  const iMca = first_number(doc.iMca) ?? 0;
  return { ...mca_mode(doc), cn, iMca, iTotal: total_current(doc) };
}

/** The total current: as typed, else the MCA's and the bench's together when both are given (one alone is not it). */
export function total_current(doc: Record<string, unknown>): number | null {
  const typed = first_number(doc.iTotal);
  if (typed !== null) return typed;
  const mca = first_number(doc.iMca);
  const bench = first_number(doc.iBanc);
  return mca !== null && bench !== null ? mca + bench : null;
}

function mca_mode(doc: Record<string, unknown>): Omit<McaSettings, 'cn' | 'iMca' | 'iTotal'> {
  return {
    cpPct: first_number(doc.cpPct), seuilB: doc.seuilB === '6cp' ? '6cp' : '3cn',
    mode: doc.modeEssai === 'modules' ? 'modules' : 'coupure',
  };
}

export function mca_thresholds(s: McaSettings): { cp: number; b: number } {
  const cp = (s.cn * (s.cpPct ?? 30)) / 100;
  return { cp, b: s.seuilB === '6cp' ? 0.06 * cp : 0.03 * s.cn };
}

/** The recording's capacity at t, interpolated between points (0 before the first). */
function capacity_at(points: Recording['points'], t: number): number {
  if (points.length === 0 || t <= points[0][0]) return points[0]?.[3] ?? 0;
  for (let i = 1; i < points.length; i++) {
    const [t1, , , c1] = points[i];
    if (t <= t1) {
      const [t0, , , c0] = points[i - 1];
      return t1 === t0 ? c1 : c0 + ((c1 - c0) * (t - t0)) / (t1 - t0);
    }
  }
  return points[points.length - 1][3];
}

/** The amount counted by the MCA at t: capacity plus MCA current since the start, less that amount at 180 s. */
export function mca_amount(points: Recording['points'], iMca: number, t: number): number {
  if (t < 180) return 0;
  const q = (x: number) => capacity_at(points, x) + (iMca * x) / 3600;
  return q(t) - q(180);
}

/** The moment the MCA amount reaches `threshold`, interpolated between the recording's times; null if never. */
export function mca_time(points: Recording['points'], iMca: number, threshold: number): number | null {
  const times = [180, ...points.map((p) => p[0]).filter((t) => t > 180)];
  if (points.length === 0) return null;
  let prev = times[0];
  let prevAmount = mca_amount(points, iMca, prev);
  if (prevAmount >= threshold) return prev;
  for (const t of times.slice(1)) {
    const amount = mca_amount(points, iMca, t);
    if (amount >= threshold) return amount === prevAmount ? t : prev + ((threshold - prevAmount) * (t - prev)) / (amount - prevAmount);
    prev = t;
    prevAmount = amount;
  }
  return null;
}

/** The alarms the MCA is expected to raise, in order, measured and theoretical. */
export function mca_timeline(points: Recording['points'], s: McaSettings): McaAlarm[] {
  const { cp, b } = mca_thresholds(s);
  const theory = (amount: number) => (s.iTotal && s.iTotal > 0 ? (amount / s.iTotal) * 3600 + 180 : null);
  const c: McaAlarm = { label: 'Alarme C « Dech>CP »', at: mca_time(points, s.iMca, cp), theoretical: theory(cp) };
  if (s.mode === 'coupure') {
    return [
      { label: 'Alarme A « Absence secteur »', at: 20, theoretical: 20 },
      { label: 'Passage en décharge confirmé', at: 180, theoretical: 180 },
      c,
    ];
  }
  const bAt = mca_time(points, s.iMca, b);
  const bTheory = theory(b);
  return [
    { label: 'Alarme B « Dech Batt sect pres »', at: bAt, theoretical: bTheory },
    { label: 'Coupure secteur (INTS)', at: bAt, theoretical: bTheory },
    { label: 'Alarme A « Absence secteur »', at: bAt === null ? null : bAt + 20, theoretical: bTheory === null ? null : bTheory + 20 },
    c,
  ];
}

const percent = (x: number) => (Math.round(x * 10) / 10).toLocaleString('fr-FR');

/**
 * The mains-cut prompt of a `modules` reading at `elapsed` seconds: before alarm B, how long until it; for 600 s
 * after it, cut now; otherwise nothing.
 */
export function ints_prompt(points: Recording['points'], s: McaSettings, elapsed: number): string | null {
  if (s.mode !== 'modules') return null;
  const { b } = mca_thresholds(s);
  const p = percent((b / s.cn) * 100);
  const reached = mca_time(points, s.iMca, b);
  if (reached !== null) {
    return elapsed - reached < 600 ? `Alarme B atteinte (${p} % de Cn) : coupez le secteur maintenant, ouvrez l’INTS.` : null;
  }
  if (!s.iTotal || s.iTotal <= 0) return null;
  const left = Math.max(0, b - mca_amount(points, s.iMca, Math.max(elapsed, 180)));
  const seconds = (left / s.iTotal) * 3600 + Math.max(0, 180 - elapsed);
  return `À ${p} % de Cn (alarme B), coupez le secteur : ouvrez l’INTS · dans ${Math.max(1, Math.round(seconds / 60))} min environ.`;
}

/** The element reading due in the first 600 s of each full hour of discharge. */
export function hourly_alert(elapsed: number): { hour: number; title: string; text: string } | null {
  const hour = Math.floor(elapsed / 3600);
  if (hour < 1 || elapsed - hour * 3600 >= 600) return null;
  const palier = hour <= 2 ? ` (palier « Après ${hour} heure${hour > 1 ? 's' : ''} de décharge »)` : '';
  return { hour, title: `${hour} h de décharge : relevé des éléments`, text: `Relevez la tension de chaque élément et la tension batterie${palier}` };
}
