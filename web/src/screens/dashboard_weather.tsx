// The weather card of the home screen and its safety briefing: the forecast of the chosen place (the user's
// position or a base or poste of the open projects), asked again at each half-hour.
import { For, Match, Show, Switch, createEffect, createResource, createSignal, on, onCleanup, type JSX } from 'solid-js';
import { maps_api } from '../api/maps';
import { projects_api, type Project, type ProjectRecord } from '../api/projects';
import { ReadFailed } from '../ui/alerts';
import { weather_api, type Forecast } from '../api/weather';
import { message_of } from '../bridge';
import { parse_coordinates } from '../map/geo';
import { briefing, card_alerts, clock_of, condition, condition_icon, derive, next_days, rain_3h, type ConditionIcon } from '../map/weather';
import {
  Cloud, CloudDrizzle, CloudFog, CloudLightning, CloudMoon, CloudRain, CloudSnow, CloudSun, CloudSunRain, LocateFixed, Moon, RefreshCw, Sun,
  Sunrise, Sunset,
} from '../ui/icons';

const WEATHER_KEY = 'quentrovia.dashboard.weather';
const REFRESH_MS = 1_800_000;
// Without a forecast nothing is known of the weather: the briefing must not read as an all-clear.
export const VIGILANCE_UNREAD =
  'Vigilance météo non lue : aucune prévision n’a pu être obtenue. Vérifiez la vigilance météo avant d’aller sur les voies.';
export const VIGILANCE_LOADING = 'Lecture de la vigilance météo…';

type Choice = { mode: 'me' } | { mode: 'site'; lat: number; lng: number; label: string };

export function read_choice(text: string | null): Choice | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (v?.mode === 'me') return { mode: 'me' };
    if (v?.mode === 'site' && Number.isFinite(v.lat) && Number.isFinite(v.lng)) {
      return { mode: 'site', lat: v.lat as number, lng: v.lng as number, label: String(v.label ?? '') };
    }
  } catch {
    // An unreadable choice counts as none.
  }
  return null;
}

interface Place {
  lat: number;
  lng: number;
  label: string;
}

const ICONS: Record<ConditionIcon, (p: { size: number; 'aria-hidden': 'true' }) => JSX.Element> = {
  'clear-day': Sun,
  'clear-night': Moon,
  'partly-day': CloudSun,
  'partly-night': CloudMoon,
  cloudy: Cloud,
  fog: CloudFog,
  drizzle: CloudDrizzle,
  rain: CloudRain,
  showers: CloudSunRain,
  snow: CloudSnow,
  storm: CloudLightning,
};

/** Sunrise or sunset as "HH:MM", when the forecast gives it. */
function SunTime(props: { at: unknown; Icon: (p: { size: number; 'aria-hidden': 'true' }) => JSX.Element; said: string }) {
  return (
    <Show when={clock_of(props.at)}>
      {(t) => (
        <li>
          {props.Icon({ size: 16, 'aria-hidden': 'true' })} <span class="visually-hidden">{props.said} </span>
          {t()}
        </li>
      )}
    </Show>
  );
}

function ConditionIconView(props: { code: number; night: boolean; size: number }) {
  const kind = () => condition_icon(props.code, props.night);
  return <span class="weather-icon" data-icon={kind()}>{ICONS[kind()]({ size: props.size, 'aria-hidden': 'true' })}</span>;
}

export function Weather(props: { projects: Project[] }) {
  const [choice, setChoice] = createSignal<Choice | null>(read_choice(localStorage.getItem(WEATHER_KEY)));
  // The places of the projects whose records could not be read are missing from the list: told under it.
  const [placesFailure, setPlacesFailure] = createSignal<string | null>(null);
  const [places, { refetch: refetchPlaces }] = createResource(
    () => props.projects,
    async (projects) => {
      const out: Place[] = [];
      const failed: string[] = [];
      const lists = await Promise.all(
        projects.map((p) =>
          projects_api.list_project_records(p.id).catch((failure) => {
            failed.push(`${p.number || p.name} : ${message_of(failure)}`);
            return [] as ProjectRecord[];
          }),
        ),
      );
      setPlacesFailure(failed.length ? `Lieux des chantiers non lus (${failed.join(' ; ')})` : null);
      lists.forEach((records, i) => {
        for (const r of records) {
          if (r.kind !== 'site' && r.kind !== 'installation') continue;
          const at = parse_coordinates(r.fields.position);
          if (at) out.push({ ...at, label: `${r.fields.name} · ${projects[i].number || projects[i].name}` });
        }
      });
      return out;
    },
  );
  const [forecast, setForecast] = createSignal<Forecast | null>(null);
  const [state, setState] = createSignal<'idle' | 'loading' | string>('idle');
  const [label, setLabel] = createSignal('Ma position');
  let lastKey = '';

  const fetchAt = async (lat: number, lng: number, force = false) => {
    const rl = Math.round(lat * 100) / 100;
    const rg = Math.round(lng * 100) / 100;
    const key = `${rl},${rg}`;
    if (!force && key === lastKey && forecast()) return;
    lastKey = key;
    setState('loading');
    try {
      setForecast(await weather_api.weather_forecast(rl, rg));
      setState('idle');
    } catch (failure) {
      setState(message_of(failure) || 'Météo indisponible.');
    }
  };
  const refresh = async (force = false) => {
    const c = choice();
    if (c?.mode === 'site') {
      setLabel(c.label);
      return fetchAt(c.lat, c.lng, force);
    }
    try {
      const at = await maps_api.maps_locate();
      setLabel('Ma position');
      return fetchAt(at.lat, at.lng, force);
    } catch {
      const first = places()?.[0];
      if (first) {
        setLabel(first.label);
        return fetchAt(first.lat, first.lng, force);
      }
      setState(c?.mode === 'me' ? 'Position indisponible : autorisez la localisation ou choisissez une base.' : 'Choisissez un lieu pour la météo.');
    }
  };
  const timer = setInterval(() => void refresh(true), REFRESH_MS);
  onCleanup(() => clearInterval(timer));
  // Every new list of places may give the first place to fall back on; an unchanged place is not asked again.
  createEffect(
    on(places, () => {
      if (!places.loading) void refresh();
    }),
  );
  const choose = (value: string) => {
    if (value === 'me') {
      setChoice({ mode: 'me' });
    } else {
      const p = places()?.[Number(value)];
      if (!p) return;
      setChoice({ mode: 'site', lat: p.lat, lng: p.lng, label: p.label });
    }
    localStorage.setItem(WEATHER_KEY, JSON.stringify(choice()));
    void refresh();
  };
  const place = () => forecast()?.place || label().split(' · ')[0] || 'Ma position';
  // A forecast counts only while the card shows it: a failed refresh keeps the last one, which no longer holds.
  const shown = () => (state() === 'idle' ? forecast() : null);
  const d = () => (forecast() ? derive(forecast()!) : null);
  const sections = () => (shown() ? briefing(shown()!, new Date()) : []);
  const selectValue = () => {
    const c = choice();
    if (c?.mode !== 'site') return 'me';
    const i = (places() ?? []).findIndex((p) => p.lat === c.lat && p.lng === c.lng);
    return i < 0 ? 'me' : String(i);
  };
  return (
    <div class="stack">
      <article class="card weather-card" aria-labelledby="weather-title">
        <div class="card-head">
          <h2 id="weather-title" class="card-title">
            <CloudSun size={18} aria-hidden="true" /> Météo · {place()}
          </h2>
          <div class="button-row">
            <button
              type="button"
              class="icon-button"
              aria-label="Météo à ma position actuelle"
              title="Météo à ma position actuelle"
              onClick={() => choose('me')}
            >
              <LocateFixed size={18} aria-hidden="true" />
            </button>
            <button type="button" class="icon-button" aria-label="Actualiser la météo" title="Actualiser la météo" onClick={() => void refresh(true)}>
              <RefreshCw size={18} aria-hidden="true" />
            </button>
          </div>
        </div>
        <div class="field">
          <label class="field-label" for="weather-place">Lieu de la météo</label>
          <select id="weather-place" class="input select" value={selectValue()} onChange={(e) => choose(e.currentTarget.value)}>
            <option value="me">Ma position</option>
            <For each={places() ?? []}>{(p, i) => <option value={String(i())}>{p.label}</option>}</For>
          </select>
          <ReadFailed message={placesFailure()} onRetry={() => void refetchPlaces()} />
        </div>
        <Show when={state() === 'loading'}>
          <p class="card-text" role="status"> Météo en cours…</p>
        </Show>
        <Show when={state() !== 'loading' && state() !== 'idle'}>
          <p class="notice notice-warning" role="status">{state()}</p>
        </Show>
        <Show when={shown()}>
          {(f) => (
            <div class="weather-now">
              <div class="weather-condition">
                <ConditionIconView code={f().current?.weather_code ?? 0} night={f().current?.is_day === 0} size={36} />
                <p class="weather-temp">{Math.round(f().current?.temperature_2m ?? 0)}°</p>
                <p>{condition(f().current?.weather_code ?? 0)}</p>
              </div>
              <p class="card-text">
                Ressenti {Math.round(f().current?.apparent_temperature ?? 0)}° · {Math.round(Number(f().daily?.temperature_2m_min?.[0] ?? 0))}° /{' '}
                {Math.round(Number(f().daily?.temperature_2m_max?.[0] ?? 0))}°
              </p>
              <ul class="weather-facts">
                <li>
                  {Math.round(f().current?.wind_speed_10m ?? 0)} km/h · rafales {Math.round(f().current?.wind_gusts_10m ?? 0)}
                </li>
                <Show when={rain_3h(f()) !== null}>
                  <li>
                    {rain_3h(f())} % <span class="card-note">pluie 3 h</span>
                  </li>
                </Show>
                <SunTime at={f().daily?.sunrise?.[0]} Icon={Sunrise} said="Lever du soleil" />
                <SunTime at={f().daily?.sunset?.[0]} Icon={Sunset} said="Coucher du soleil" />
              </ul>
              <Show when={next_days(f()).length > 0}>
                <ul class="weather-days" aria-label="Trois prochains jours">
                  <For each={next_days(f())}>
                    {(day) => (
                      <li>
                        <span class="weather-day">{day.day}</span>
                        <ConditionIconView code={day.code} night={false} size={20} />
                        <span class="visually-hidden">{condition(day.code)}</span>
                        <span>
                          {day.max ?? '—'}° <span class="card-note">{day.min ?? '—'}°</span>
                        </span>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
              <ul class="alert-list">
                <For each={card_alerts(d()!)}>{(a) => <li class={`alert alert-${a.level}`}>{a.text}</li>}</For>
              </ul>
            </div>
          )}
        </Show>
      </article>
      <article class="card" aria-labelledby="briefing-title">
        <h2 id="briefing-title" class="card-title">Briefing sécurité</h2>
        <p class="card-note">Météo · {place()}</p>
        <Switch>
          <Match when={!shown()}>
            <Show
              when={state() === 'loading'}
              fallback={
                <p class="notice notice-warning" role="status">
                  {VIGILANCE_UNREAD}
                </p>
              }
            >
              <p class="card-text">{VIGILANCE_LOADING}</p>
            </Show>
          </Match>
          <Match when={sections().length === 0}>
            <p class="card-text"> Pas de vigilance météo particulière aujourd’hui.</p>
          </Match>
          <Match when={sections().length > 0}>
            <For each={sections()}>
              {(s) => (
                <section class={`briefing briefing-${s.level}`}>
                  <h3>{s.title}</h3>
                  <ul>
                    <For each={s.points}>{(pt) => <li>{pt}</li>}</For>
                  </ul>
                </section>
              )}
            </For>
          </Match>
        </Switch>
        <p class="card-note">À compléter lors du briefing sécurité, avant l’intervention, avec les consignes propres au chantier.</p>
      </article>
    </div>
  );
}
