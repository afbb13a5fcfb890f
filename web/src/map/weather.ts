// Reading a forecast: condition labels, the card's alerts and the safety briefing.
import type { Forecast } from '../api/weather';

export function condition(code: number): string {
  if (code === 0) return 'Ciel dégagé';
  if (code === 1) return 'Plutôt ensoleillé';
  if (code === 2) return 'Éclaircies';
  if (code === 3) return 'Couvert';
  if (code <= 48) return 'Brouillard';
  if (code <= 57) return 'Bruine';
  if (code <= 67) return 'Pluie';
  if (code >= 80 && code <= 82) return 'Averses';
  if (code <= 77 || code === 85 || code === 86) return 'Neige';
  return 'Orage';
}

export interface Derived {
  codes: number[];
  gust: number;
  min: number;
  max: number;
  rain: number;
}

const nums = (v: unknown): number[] => (Array.isArray(v) ? v.filter((x): x is number => typeof x === 'number' && Number.isFinite(x)) : []);

export function derive(f: Forecast): Derived {
  const cur = f.current ?? {};
  const hourly = f.hourly ?? {};
  const codes = [cur.weather_code, ...nums(hourly.weather_code).slice(0, 8)].filter((x): x is number => typeof x === 'number');
  const gusts = [cur.wind_gusts_10m, ...nums(hourly.wind_gusts_10m)].filter((x): x is number => typeof x === 'number');
  const temps = [cur.temperature_2m, ...nums(hourly.temperature_2m)].filter((x): x is number => typeof x === 'number');
  const rain = nums(hourly.precipitation_probability).slice(0, 6);
  return {
    codes,
    gust: gusts.length ? Math.max(...gusts) : 0,
    min: temps.length ? Math.min(...temps) : Number.POSITIVE_INFINITY,
    max: temps.length ? Math.max(...temps) : Number.NEGATIVE_INFINITY,
    rain: rain.length ? Math.max(...rain) : 0,
  };
}

export interface Alert {
  level: 'red' | 'amber';
  text: string;
}

export function card_alerts(d: Derived): Alert[] {
  const out: Alert[] = [];
  const r = Math.round;
  if (d.codes.some((c) => c >= 95)) out.push({ level: 'red', text: 'Orage annoncé : travaux extérieurs à reporter' });
  if (d.gust >= 80) out.push({ level: 'red', text: `Rafales ${r(d.gust)} km/h : vent violent` });
  if (d.min <= 0) out.push({ level: 'amber', text: 'Gel : rails et passerelles glissants' });
  if (d.max >= 33) out.push({ level: 'red', text: `Forte chaleur (${r(d.max)} °C) : hydratation, pauses` });
  else if (d.max >= 28) out.push({ level: 'amber', text: `Chaleur (${r(d.max)} °C)` });
  if (d.codes.some((c) => c >= 45 && c <= 48)) out.push({ level: 'amber', text: 'Brouillard : visibilité réduite' });
  if (d.rain >= 60) out.push({ level: 'amber', text: `Pluie probable (${r(d.rain)} %) : protéger les coffrets ouverts` });
  return out;
}

function local_minute(now: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}T${p(now.getHours())}:${p(now.getMinutes())}`;
}

export function is_night(f: Forecast, now: Date): boolean {
  const sunrise = f.daily?.sunrise?.[0];
  const sunset = f.daily?.sunset?.[0];
  const t = local_minute(now);
  if (typeof sunrise === 'string' && typeof sunset === 'string' && t.slice(0, 10) === sunrise.slice(0, 10)) {
    return t < sunrise.slice(0, 16) || t >= sunset.slice(0, 16);
  }
  return f.current?.is_day === 0;
}

export interface Section {
  id: string;
  level: 'red' | 'amber';
  title: string;
  points: string[];
}

export function briefing(f: Forecast, now: Date): Section[] {
  const d = derive(f);
  const night = is_night(f, now);
  const r = Math.round;
  const out: Section[] = [];
  if (d.codes.some((c) => c >= 95))
    out.push({ id: 'orage', level: 'red', title: 'Orage annoncé', points: [
      'Interrompre les travaux extérieurs dès les premiers coups de tonnerre.',
      'S’éloigner des mâts, poteaux, caténaires et arbres ; s’abriter dans un véhicule ou un local.',
      'Ne pas manipuler de câbles ni d’appareils de mesure raccordés aux installations pendant l’orage.',
    ] });
  if (d.codes.some((c) => (c >= 71 && c <= 77) || c === 85 || c === 86))
    out.push({ id: 'neige', level: 'amber', title: 'Neige', points: [
      'Rails, traverses et passerelles glissants : circuler sur la piste ou le ballast, jamais sur les rails ni les traverses.',
      'Repérer les obstacles masqués par la neige (câbles, caniveaux, regards).',
      'Dégager neige et givre des coffrets et organes avant les vérifications.',
    ] });
  if (d.min <= 0)
    out.push({ id: 'gel', level: 'amber', title: `Gel / risque de verglas (${r(d.min)} °C)`, points: [
      'Rails, traverses et passerelles glissants : marcher sur la piste ou le ballast, jamais sur les rails ni les traverses.',
      'Chaussures de sécurité antidérapantes et tenue chaude ; gants pour les pièces métalliques froides.',
      'Prudence sur les échelles, marchepieds et platelages givrés.',
    ] });
  if (d.gust >= 60)
    out.push({ id: 'vent', level: d.gust >= 80 ? 'red' : 'amber', title: `Vent fort (rafales ${r(d.gust)} km/h)`, points: [
      'Arrimer coffrets ouverts, couvercles, documents et matériel léger.',
      'Se tenir à distance des voies au passage des trains : souffle et projections renforcés.',
      'Limiter le travail en hauteur et sur les passerelles exposées.',
    ] });
  if (d.max >= 28)
    out.push({ id: 'chaleur', level: d.max >= 33 ? 'red' : 'amber', title: `${d.max >= 33 ? 'Forte chaleur' : 'Chaleur'} (${r(d.max)} °C)`, points: [
      'Boire régulièrement et prévoir des pauses à l’ombre.',
      'Rails et coffrets métalliques brûlants : gants de protection.',
      'Surveiller les signes de coup de chaleur dans l’équipe (maux de tête, vertiges).',
    ] });
  if (d.codes.some((c) => c >= 45 && c <= 48))
    out.push({ id: 'brouillard', level: 'amber', title: 'Brouillard', points: [
      'Visibilité réduite : renforcer la vigilance et l’annonce des circulations.',
      ...(night ? [] : ['Gilet haute visibilité et SAM lumineux portés en permanence.']),
    ] });
  if (d.rain >= 60)
    out.push({ id: 'pluie', level: 'amber', title: `Pluie probable (${r(d.rain)} %)`, points: [
      'Sols, traverses et passerelles glissants : redoubler de prudence en circulant.',
      'Protéger de l’eau les coffrets ouverts et les appareils de mesure.',
      'Mesures d’isolement : tenir compte de l’humidité dans l’interprétation.',
    ] });
  if (night)
    out.push({ id: 'nuit', level: 'amber', title: 'Intervention de nuit', points: [
      'Gilet haute visibilité et SAM lumineux portés en permanence, lampe frontale bien chargée.',
    ] });
  return out;
}

/** The icon of a condition: codes 0 to 2 have a night form, taken when `is_day` says night. */
export type ConditionIcon =
  | 'clear-day' | 'clear-night' | 'partly-day' | 'partly-night' | 'cloudy' | 'fog' | 'drizzle' | 'rain' | 'showers' | 'snow' | 'storm';

const ICON_OF: Record<string, ConditionIcon> = {
  'Ciel dégagé': 'clear-day',
  'Plutôt ensoleillé': 'partly-day',
  Éclaircies: 'partly-day',
  Couvert: 'cloudy',
  Brouillard: 'fog',
  Bruine: 'drizzle',
  Pluie: 'rain',
  Averses: 'showers',
  Neige: 'snow',
  Orage: 'storm',
};

/** The icon of a condition, by its label (one reading of the codes for both); night forms for codes 0 to 2. */
export function condition_icon(code: number, night: boolean): ConditionIcon {
  const day = ICON_OF[condition(code)];
  if (!night) return day;
  return day === 'clear-day' ? 'clear-night' : day === 'partly-day' ? 'partly-night' : day;
}

/** The highest precipitation probability of the next 3 hours, rounded; null when the forecast gives none. */
export function rain_3h(f: Forecast): number | null {
  const next = nums(f.hourly?.precipitation_probability).slice(0, 3);
  return next.length ? Math.round(Math.max(...next)) : null;
}

/** "HH:MM" of a local date-time text ("2026-03-20T06:45"); null when it is not one. */
export function clock_of(value: unknown): string | null {
  return typeof value === 'string' && /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(value) ? value.slice(11, 16) : null;
}

const WEEKDAY = new Intl.DateTimeFormat('fr-FR', { weekday: 'short', timeZone: 'UTC' });

/** The three days after today: short French weekday, condition code, maximum and minimum (rounded). */
export function next_days(f: Forecast): { day: string; code: number; max: number | null; min: number | null }[] {
  const daily = f.daily ?? {};
  const out: { day: string; code: number; max: number | null; min: number | null }[] = [];
  (daily.time ?? []).slice(1, 4).forEach((time, k) => {
    const i = k + 1;
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(time));
    if (!m) return;
    const n = (v: unknown) => (Number.isFinite(v) ? Math.round(v as number) : null);
    const code = daily.weather_code?.[i];
    out.push({
      day: WEEKDAY.format(new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])))),
      code: typeof code === 'number' ? code : 3,
      max: n(daily.temperature_2m_max?.[i]),
      min: n(daily.temperature_2m_min?.[i]),
    });
  });
  return out;
}
