// Rules of the work screens that need no browser: positions pasted from links, sizes, shared-map
// kinds and rings, weather readings, the centres of a poste and the reader's zoom.
import { test, expect } from '@playwright/test';
import { format_coordinates, parse_coordinates, read_position } from '../../../web/src/map/geo';
import { format_size, of_name } from '../../../web/src/ui/format';
import { box_code, guess_kind, is_duplicate, preselected, read_tuples, zone_ring } from '../../../web/src/map/kml';
import { briefing, card_alerts, clock_of, condition, condition_icon, derive, next_days, rain_3h } from '../../../web/src/map/weather';
import { kind_count } from '../../../web/src/map/kinds';
import { read_centres, sort_postes, write_centres } from '../../../web/src/ui/record_rules';
import { read_zoom, zoom_step } from '../../../web/src/pdf/zoom';
import type { ProjectRecord } from '../../../web/src/api/studio';

test('a pasted position is read from coordinates or a map link, with 6 decimals', () => {
  const cases: [string, string | null][] = [
    ['', ''],
    ['48,2', '48.000000,2.000000'],
    [' -12.5 , 177.25 ', '-12.500000,177.250000'],
    ['91,2', null],
    ['45,181', null],
    ['https://www.google.com/maps/place/X/@48.8566,2.3522,17z', '48.856600,2.352200'],
    ['https://maps.google.com/?q=48.1234%2C-1.5', '48.123400,-1.500000'],
    ['https://www.google.com/maps/dir/?api=1&DESTINATION=43.6,1.44', '43.600000,1.440000'],
    ['https://www.google.com/maps/place/X/data=!3d45.75!4d4.85', '45.750000,4.850000'],
    // Numbers inside links must have a decimal point.
    ['https://www.google.com/maps/@48,2,17z', null],
    ['nulle part', null],
  ];
  for (const [text, expected] of cases) expect(read_position(text), text).toBe(expected);
  expect(parse_coordinates('48.856600, 2.352200')).toEqual({ lat: 48.8566, lng: 2.3522 });
  expect(format_coordinates({ lat: 49.07, lng: 2.5661 })).toBe('49.070000,2.566100');
});

test('"de" before a name is elided before a vowel or a mute h, as French writes it', () => {
  const cases: [string, string][] = [
    ['Camille Roussel (croussel)', 'de Camille Roussel (croussel)'],
    ['Anouk Petit (apetit)', 'd’Anouk Petit (apetit)'],
    ['Élodie Martin', 'd’Élodie Martin'],
    ['Hélène Fabre', 'd’Hélène Fabre'],
    ['Yves Garnier', 'd’Yves Garnier'],
    ['Yanis Benali', 'de Yanis Benali'],
    ['omar (osaid)', 'd’omar (osaid)'],
  ];
  for (const [name, text] of cases) expect(of_name(name), name).toBe(text);
});

test('sizes are shown in Ko, Mo or Go at the right bounds', () => {
  const cases: [number, string][] = [
    [0, '1\u00a0Ko'],
    [1_048_575, '1024\u00a0Ko'],
    [1_048_576, '1\u00a0Mo'],
    [1_073_741_823, '1024\u00a0Mo'],
    [1_073_741_824, '1,0\u00a0Go'],
    [2_791_728_742, '2,6\u00a0Go'],
  ];
  for (const [bytes, text] of cases) expect(format_size(bytes), String(bytes)).toBe(text);
});

test('the kind of an imported point comes from its title, else from its layer', () => {
  const cases: [string, string, string][] = [
    ['PRCI-12 Nord', 'Accès chantier', 'poste'],
    ['PN 14', 'Repères', 'acces'],
    ['pn14', 'Repères', 'acces'],
    ['Repère', 'Signalisation', 'signal'],
    ['Repère', 'Signaux', 'repere'],
    ['CE 3', 'Divers', 'acces'],
    ['Carré 512', 'Divers', 'signal'],
    ['Sémaphore 7', 'Divers', 'signal'],
    ['Ancien poste de garde', 'Divers', 'poste'],
    ['Portail', 'Postes', 'acces'],
    ['Bâtiment', 'Accès aux voies', 'acces'],
    ['Bâtiment', 'Postes PRS', 'poste'],
    ['Bâtiment', 'Zone PRCI', 'poste'],
    ['Bâtiment', 'Divers', 'repere'],
  ];
  for (const [title, layer, kind] of cases) expect(guess_kind(title, layer), `${title} / ${layer}`).toBe(kind);
  expect(box_code('psp3 voie 1')).toBe('PSP 3');
  expect(box_code('Poste SEI+ - 12b')).toBe('SEI+ 12B');
  expect(box_code('PRSA 3')).toBeNull();
});

test('a ring loses its closing point and is thinned to 200 points; bad tuples are skipped', () => {
  const ring: [number, number][] = Array.from({ length: 250 }, (_, i) => [i / 1000, 45 + i / 1000]);
  const thinned = zone_ring([...ring, ring[0]]);
  expect(thinned).toHaveLength(200);
  expect(thinned[0]).toEqual(ring[0]);
  expect(thinned[199]).toEqual(ring[Math.floor((199 * 250) / 200)]);
  expect(zone_ring([[1, 1], [2, 2], [1, 1]])).toEqual([[1, 1], [2, 2]]);
  expect(read_tuples(' 2.5,46.6,0\n\t190,4 3,86 x,y 1.5,2 ')).toEqual([[2.5, 46.6], [1.5, 2]]);
});

test('duplicates are the same title within 10 m; itineraries start unticked', () => {
  const a = { title: 'PN 14', coordinates: [[2.5, 49]] as [number, number][] };
  expect(is_duplicate(a, { title: 'pn 14', coordinates: [[2.50005, 49.00005]] })).toBe(true);
  expect(is_duplicate(a, { title: 'pn 14', coordinates: [[2.5002, 49]] })).toBe(false);
  expect(is_duplicate(a, { title: 'PN 15', coordinates: [[2.5, 49]] })).toBe(false);
  const item = { kind: 'point' as const, title: 'x', notes: '', coordinates: [[1, 1]] as [number, number][] };
  expect(preselected({ name: 'Itinéraire vers la base', items: [item], lines: 0 })).toBe(false);
  expect(preselected({ name: 'ITINERAIRE', items: [item], lines: 0 })).toBe(false);
  expect(preselected({ name: 'Accès', items: [item], lines: 0 })).toBe(true);
  expect(preselected({ name: 'Tracés', items: [], lines: 3 })).toBe(false);
});

test('weather readings give the card alerts and the briefing sections', () => {
  const calm = { current: { temperature_2m: 15, weather_code: 1, wind_gusts_10m: 20, is_day: 1 }, hourly: { temperature_2m: [16, 17] } };
  expect(card_alerts(derive(calm))).toEqual([]);
  // Missing hourly gusts: the current gust still counts.
  const windy = { current: { temperature_2m: 12, weather_code: 3, wind_gusts_10m: 85, is_day: 1 }, hourly: { weather_code: [3] } };
  expect(derive(windy).gust).toBe(85);
  expect(card_alerts(derive(windy))).toEqual([{ level: 'red', text: 'Rafales 85 km/h : vent violent' }]);
  const stormy = {
    current: { temperature_2m: 31, weather_code: 2, wind_gusts_10m: 10, is_day: 0 },
    hourly: { weather_code: [2, 96, 45], precipitation_probability: [10, 70, 0, 0, 0, 0, 95] },
  };
  const ids = briefing(stormy, new Date()).map((s) => `${s.id}:${s.level}:${s.title}`);
  expect(ids).toEqual([
    'orage:red:Orage annoncé',
    'chaleur:amber:Chaleur (31 °C)',
    'brouillard:amber:Brouillard',
    'pluie:amber:Pluie probable (70 %)',
    'nuit:amber:Intervention de nuit',
  ]);
  // At night the fog section leaves out the day-time reminder.
  expect(briefing(stormy, new Date()).find((s) => s.id === 'brouillard')!.points).toHaveLength(1);
  const labels: [number, string][] = [[0, 'Ciel dégagé'], [45, 'Brouillard'], [55, 'Bruine'], [65, 'Pluie'], [75, 'Neige'], [81, 'Averses'], [86, 'Neige'], [95, 'Orage']];
  for (const [code, label] of labels) expect(condition(code), String(code)).toBe(label);
});

test('the briefing’s night: from sunset’s own minute to before sunrise’s, else the current reading’s is_day = 0 alone', () => {
  const sun = { sunrise: ['2026-03-20T06:45'], sunset: ['2026-03-20T18:52'] };
  const secs = { sunrise: ['2026-03-20T06:45:30'], sunset: ['2026-03-20T18:52:30'] };
  const at = (day: number, h: number, m: number, s = 0) => new Date(2026, 2, day, h, m, s);
  const night = (f: Parameters<typeof briefing>[0], now: Date) => briefing(f, now).some((x) => x.id === 'nuit');
  const cases: [string, Parameters<typeof briefing>[0], Date, boolean][] = [
    ['a minute before sunrise', { current: { is_day: 1 }, daily: sun }, at(20, 6, 44, 59), true],
    ['sunrise’s own minute', { current: { is_day: 0 }, daily: sun }, at(20, 6, 45), false],
    ['a minute before sunset', { current: { is_day: 0 }, daily: sun }, at(20, 18, 51, 59), false],
    ['sunset’s own minute', { current: { is_day: 1 }, daily: sun }, at(20, 18, 52), true],
    ['after sunset', { current: { is_day: 1 }, daily: sun }, at(20, 23, 0), true],
    // Hours given with their seconds: their first 16 characters, the minute, are compared.
    ['sunrise’s own minute, with seconds', { current: { is_day: 0 }, daily: secs }, at(20, 6, 45), false],
    ['sunset’s own minute, with seconds', { current: { is_day: 1 }, daily: secs }, at(20, 18, 52), true],
    ['a minute before sunset, with seconds', { current: { is_day: 0 }, daily: secs }, at(20, 18, 51), false],
    // Another day than the sunrise's, or a sun hour missing: the current reading alone says it.
    ['the next day, is_day 0', { current: { is_day: 0 }, daily: sun }, at(21, 12, 0), true],
    ['the next day, is_day 1', { current: { is_day: 1 }, daily: sun }, at(21, 2, 0), false],
    ['the next day, is_day absent', { current: {}, daily: sun }, at(21, 2, 0), false],
    ['no sunset, is_day 0', { current: { is_day: 0 }, daily: { sunrise: sun.sunrise } }, at(20, 12, 0), true],
    ['no sunrise, is_day 1', { current: { is_day: 1 }, daily: { sunset: sun.sunset } }, at(20, 23, 0), false],
    ['no sun hours, is_day absent', { current: {} }, at(20, 23, 0), false],
    ['no current reading', {}, at(20, 23, 0), false],
  ];
  for (const [what, f, now, expected] of cases) expect([what, night(f, now)]).toEqual([what, expected]);
});

test('weather limits: every code label, each alert and section on both sides of its limit, the hours each value reads', () => {
  const labels: [number, string][] = [
    [0, 'Ciel dégagé'], [1, 'Plutôt ensoleillé'], [2, 'Éclaircies'], [3, 'Couvert'], [4, 'Brouillard'], [48, 'Brouillard'],
    [49, 'Bruine'], [57, 'Bruine'], [58, 'Pluie'], [67, 'Pluie'], [68, 'Neige'], [77, 'Neige'], [78, 'Orage'], [79, 'Orage'],
    [80, 'Averses'], [82, 'Averses'], [83, 'Orage'], [84, 'Orage'], [85, 'Neige'], [86, 'Neige'], [87, 'Orage'], [99, 'Orage'],
  ];
  for (const [code, label] of labels) expect([code, condition(code)]).toEqual([code, label]);
  // One reading at a time against a mild, calm, dry day.
  type Reading = { code?: number; gust?: number; temp?: number; hourly?: Record<string, unknown> };
  const forecast = (r: Reading) => ({
    current: { temperature_2m: r.temp ?? 15, weather_code: r.code ?? 3, wind_gusts_10m: r.gust ?? 10, is_day: 1 },
    hourly: r.hourly ?? {},
  });
  const alerts = (r: Reading) => card_alerts(derive(forecast(r))).map((a) => `${a.level}:${a.text}`);
  const sections = (r: Reading) => briefing(forecast(r), new Date(2026, 2, 20, 12, 0)).map((s) => `${s.id}:${s.level}:${s.title}`);
  const cases: [string, Reading, string[], string[]][] = [
    ['code 94', { code: 94 }, [], []],
    ['code 95', { code: 95 }, ['red:Orage annoncé : travaux extérieurs à reporter'], ['orage:red:Orage annoncé']],
    ['code 70', { code: 70 }, [], []],
    ['code 71', { code: 71 }, [], ['neige:amber:Neige']],
    ['code 77', { code: 77 }, [], ['neige:amber:Neige']],
    ['code 78', { code: 78 }, [], []],
    ['code 84', { code: 84 }, [], []],
    ['code 85', { code: 85 }, [], ['neige:amber:Neige']],
    ['code 86', { code: 86 }, [], ['neige:amber:Neige']],
    ['code 87', { code: 87 }, [], []],
    ['code 44', { code: 44 }, [], []],
    ['code 45', { code: 45 }, ['amber:Brouillard : visibilité réduite'], ['brouillard:amber:Brouillard']],
    ['code 48', { code: 48 }, ['amber:Brouillard : visibilité réduite'], ['brouillard:amber:Brouillard']],
    ['code 49', { code: 49 }, [], []],
    ['gust 59.4', { gust: 59.4 }, [], []],
    ['gust 60', { gust: 60 }, [], ['vent:amber:Vent fort (rafales 60 km/h)']],
    ['gust 79.6', { gust: 79.6 }, [], ['vent:amber:Vent fort (rafales 80 km/h)']],
    ['gust 80', { gust: 80 }, ['red:Rafales 80 km/h : vent violent'], ['vent:red:Vent fort (rafales 80 km/h)']],
    ['temperature 0.4', { temp: 0.4 }, [], []],
    ['temperature 0', { temp: 0 }, ['amber:Gel : rails et passerelles glissants'], ['gel:amber:Gel / risque de verglas (0 °C)']],
    ['temperature 27.9', { temp: 27.9 }, [], []],
    ['temperature 28', { temp: 28 }, ['amber:Chaleur (28 °C)'], ['chaleur:amber:Chaleur (28 °C)']],
    ['temperature 32.6', { temp: 32.6 }, ['amber:Chaleur (33 °C)'], ['chaleur:amber:Chaleur (33 °C)']],
    ['temperature 33', { temp: 33 }, ['red:Forte chaleur (33 °C) : hydratation, pauses'], ['chaleur:red:Forte chaleur (33 °C)']],
    ['rain 59.4', { hourly: { precipitation_probability: [59.4] } }, [], []],
    ['rain 60', { hourly: { precipitation_probability: [60] } },
      ['amber:Pluie probable (60 %) : protéger les coffrets ouverts'], ['pluie:amber:Pluie probable (60 %)']],
    // The first 8 hourly codes, the first 6 hourly probabilities, every hourly gust and temperature.
    ['the first hourly code', { hourly: { weather_code: [95] } }, ['red:Orage annoncé : travaux extérieurs à reporter'], ['orage:red:Orage annoncé']],
    ['the 8th hourly code', { hourly: { weather_code: [3, 3, 3, 3, 3, 3, 3, 45] } }, ['amber:Brouillard : visibilité réduite'], ['brouillard:amber:Brouillard']],
    ['the 9th hourly code', { hourly: { weather_code: [3, 3, 3, 3, 3, 3, 3, 3, 95] } }, [], []],
    ['the first hourly probability', { hourly: { precipitation_probability: [80, 0] } },
      ['amber:Pluie probable (80 %) : protéger les coffrets ouverts'], ['pluie:amber:Pluie probable (80 %)']],
    ['the 6th hourly probability', { hourly: { precipitation_probability: [0, 0, 0, 0, 0, 70] } },
      ['amber:Pluie probable (70 %) : protéger les coffrets ouverts'], ['pluie:amber:Pluie probable (70 %)']],
    ['the 7th hourly probability', { hourly: { precipitation_probability: [0, 0, 0, 0, 0, 0, 90] } }, [], []],
    ['a gust late in the day', { hourly: { wind_gusts_10m: [...Array(30).fill(10), 85] } },
      ['red:Rafales 85 km/h : vent violent'], ['vent:red:Vent fort (rafales 85 km/h)']],
    ['a frost late in the day', { hourly: { temperature_2m: [...Array(30).fill(10), -2.6] } },
      ['amber:Gel : rails et passerelles glissants'], ['gel:amber:Gel / risque de verglas (-3 °C)']],
  ];
  for (const [what, r, card, brief] of cases) {
    expect([what, alerts(r)]).toEqual([what, card]);
    expect([what, sections(r)]).toEqual([what, brief]);
  }
  // By day the fog section ends with the reminder the night section holds.
  expect(briefing(forecast({ code: 45 }), new Date(2026, 2, 20, 12, 0))[0].points).toEqual([
    'Visibilité réduite : renforcer la vigilance et l’annonce des circulations.',
    'Gilet haute visibilité et SAM lumineux portés en permanence.',
  ]);
});

test('the weather card: its icon by code and by night, the rain of the next 3 hours, the sun’s hours, the next three days', () => {
  const icons: [number, boolean, string][] = [
    [0, false, 'clear-day'], [0, true, 'clear-night'], [1, true, 'partly-night'], [2, false, 'partly-day'], [3, true, 'cloudy'],
    [45, false, 'fog'], [53, false, 'drizzle'], [63, true, 'rain'], [81, false, 'showers'], [75, false, 'snow'], [86, false, 'snow'],
    [95, false, 'storm'], [99, true, 'storm'],
  ];
  for (const [code, night, icon] of icons) expect([code, night, condition_icon(code, night)]).toEqual([code, night, icon]);
  // Every code takes the icon of its label, at each limit of the codes.
  const labels: Record<string, string> = {
    'Ciel dégagé': 'clear-day', 'Plutôt ensoleillé': 'partly-day', Éclaircies: 'partly-day', Couvert: 'cloudy', Brouillard: 'fog',
    Bruine: 'drizzle', Pluie: 'rain', Averses: 'showers', Neige: 'snow', Orage: 'storm',
  };
  for (let code = 0; code <= 99; code++) expect([code, condition_icon(code, false)]).toEqual([code, labels[condition(code)]]);
  // The highest of the next three hours only, rounded; none without hourly probabilities.
  expect(rain_3h({ hourly: { precipitation_probability: [10, 35.4, 20, 90] } })).toBe(35);
  expect(rain_3h({ hourly: { precipitation_probability: [40, 10, 5, 90] } })).toBe(40);
  expect(rain_3h({ hourly: { precipitation_probability: [10, 20, 35, 90] } })).toBe(35);
  expect(rain_3h({ hourly: {} })).toBeNull();
  const clocks: [unknown, string | null][] = [
    ['2026-03-20T06:45', '06:45'], ['2026-03-20T06:45:30', '06:45'], ['06:45', null], ['2026-3-20T06:45', null],
    ['2026-03-2T06:45', null], ['2026-03-20T6:45', null], ['2026-03-20T06:4', null], [null, null],
  ];
  for (const [value, clock] of clocks) expect([value, clock_of(value)]).toEqual([value, clock]);
  const days = next_days({
    daily: {
      time: ['2026-03-20', '2026-03-21', '2026-03-22', '2026-03-23', '2026-03-24'],
      weather_code: [0, 61, 3, 95, 1],
      temperature_2m_max: [14, 12.6, 15.2, 9, 20],
      temperature_2m_min: [3, 4.4, 6, -1.5, 7],
    },
  });
  expect(days).toEqual([
    { day: 'sam.', code: 61, max: 13, min: 4 },
    { day: 'dim.', code: 3, max: 15, min: 6 },
    { day: 'lun.', code: 95, max: 9, min: -1 },
  ]);
  expect(next_days({ daily: { time: ['2026-03-20'] } })).toEqual([]);
  // A day without its code shows a cloud; one without temperatures, none.
  expect(next_days({ daily: { time: ['2026-04-20', '2026-04-21', '2026-04-22'], weather_code: [0, 61], temperature_2m_max: [10, 9] } })).toEqual([
    { day: 'mar.', code: 61, max: 9, min: null },
    { day: 'mer.', code: 3, max: null, min: null },
  ]);
});

test('the counts of a map import are French plurals', () => {
  expect(kind_count('signal', 2)).toBe('2 signaux');
  expect(kind_count('zone', 2)).toBe('2 zones de travaux');
  expect(kind_count('zone', 1)).toBe('1 zone de travaux');
  expect(kind_count('acces', 3)).toBe('3 accès');
  expect(kind_count('poste', 2)).toBe('2 postes');
  expect(kind_count('repere', 2)).toBe('2 repères');
  expect(kind_count('signal', 1)).toBe('1 signal');
});

test('the centres of a poste read back only well-formed entries; postes follow their order', () => {
  expect(read_centres('{"id":"a","n":"x"}')).toEqual([]);
  expect(read_centres('pas du json')).toEqual([]);
  expect(read_centres('[{"id":"a","n":" "},{"n":"sans id"},{"id":"b","n":"KM 456","pk":"456+194"}]')).toEqual([
    { id: 'b', n: 'KM 456', pk: '456+194', de: '', a: '' },
  ]);
  expect(write_centres([{ id: 'b', n: '  KM 456 ', pk: '', de: '', a: '' }, { id: 'c', n: '', pk: '', de: '', a: '' }])).toBe(
    '[{"id":"b","n":"KM 456","pk":"","de":"","a":""}]',
  );
  expect(write_centres([])).toBe('');
  const poste = (name: string, order?: string): ProjectRecord => ({
    id: name, projectId: 'p', kind: 'installation', parentId: null, equipmentId: null, revision: 1,
    fields: order === undefined ? { name } : { name, order },
  });
  const sorted = sort_postes([poste('Poste 10'), poste('Poste 2'), poste('Z', '2'), poste('A', '10'), poste('B', '1a')]);
  expect(sorted.map((r) => r.fields.name)).toEqual(['Z', 'A', 'B', 'Poste 2', 'Poste 10']);
});

test('the reader zooms by steps of 25 % between 25 and 300 %', () => {
  expect(zoom_step(110, true)).toBe(125);
  expect(zoom_step(110, false)).toBe(100);
  expect(zoom_step(100, true)).toBe(125);
  expect(zoom_step(100, false)).toBe(75);
  expect(zoom_step(25, false)).toBe(25);
  expect(zoom_step(300, true)).toBe(300);
  expect(read_zoom('33,5 %')).toBe(33.5);
  expect(read_zoom('150%')).toBe(150);
  expect(read_zoom('400')).toBeNull();
  expect(read_zoom('abc')).toBeNull();
});

