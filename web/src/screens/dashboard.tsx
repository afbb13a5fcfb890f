// "Tableau de bord": the greeting, the day's summary, the counters of the open projects, the
// weather of the chosen place and its safety briefing.
import { For, Show, createEffect, createMemo, on, createResource, createSignal, createUniqueId, onCleanup, onMount } from 'solid-js';
import { maps_api } from '../api/maps';
import { projects_api, SYNCED_EVENT, is_open, type Project } from '../api/projects';
import { weather_api, type Forecast } from '../api/weather';
import { RESTARTED_MESSAGE, UNREACHABLE_MESSAGE, message_of } from '../bridge';
import { probe, service_restarted, service_up } from '../session/service';
import { user } from '../session/session';
import { go } from '../nav/frame_state';
import { setProjectsView } from '../nav/project_nav';
import { parse_coordinates } from '../map/geo';
import { briefing, card_alerts, condition, derive } from '../map/weather';
import { CloudSun, LocateFixed, RefreshCw, TriangleAlert } from '../ui/icons';
import { plural } from '../ui/format';
import { CHANGED_EVENT } from '../api/maintenance';
import { BUS } from '../events';
import { load_days } from './dashboard_data';
import { DraftsWaiting } from './dashboard_drafts';
import { span_of } from '../planning/dates';
import { when_text } from '../planning/rules';
import { directions_url } from '../map/kinds';

const WEATHER_KEY = 'quentrovia.dashboard.weather';
const REFRESH_MS = 1_800_000;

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

/** ISO week number. */
export function iso_week(d: Date): number {
  const t = new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()));
  const day = t.getUTCDay() || 7;
  t.setUTCDate(t.getUTCDate() + 4 - day);
  const start = new Date(Date.UTC(t.getUTCFullYear(), 0, 1));
  return Math.ceil(((t.getTime() - start.getTime()) / 86_400_000 + 1) / 7);
}

interface Place {
  lat: number;
  lng: number;
  label: string;
}

export function Dashboard() {
  const id = createUniqueId();
  // A failed read is told, never shown as empty counters and a quiet day.
  const [loadFailure, setLoadFailure] = createSignal<string | null>(null);
  const [projects, { refetch }] = createResource(() =>
    projects_api
      .list_projects()
      .then((list) => {
        setLoadFailure(null);
        return list;
      })
      .catch((failure) => {
        setLoadFailure(message_of(failure));
        return [] as Project[];
      }),
  );
  const unavailable = () => loadFailure() !== null || !service_up();
  // The service back: the day is read again.
  createEffect(on(service_up, (up) => up && loadFailure() !== null && void refetch(), { defer: true }));
  const retry = async () => {
    if (await probe()) void refetch();
  };
  const onSynced = () => void refetch();
  onMount(() => window.addEventListener(SYNCED_EVENT, onSynced));
  onCleanup(() => window.removeEventListener(SYNCED_EVENT, onSynced));
  const open = createMemo(() => (projects() ?? []).filter((p) => is_open(p.status)));
  // Counters come from the listings that hold what they name (refreshed with the projects).
  const [days] = createResource(open, (list) => load_days(list));
  const day = (p: Project) => days()?.get(p.id);
  const coming = createMemo(() =>
    open()
      .flatMap((p) => day(p)?.upcoming ?? [])
      .sort((a, b) => (span_of(a.item.event)?.start ?? 0) - (span_of(b.item.event)?.start ?? 0))
      .slice(0, 8),
  );
  const onChanged = () => void refetch();
  onMount(() => {
    window.addEventListener(CHANGED_EVENT, onChanged);
    window.addEventListener(BUS.faChanged, onChanged);
  });
  onCleanup(() => {
    window.removeEventListener(CHANGED_EVENT, onChanged);
    window.removeEventListener(BUS.faChanged, onChanged);
  });
  const now = new Date();
  const first = () => {
    const n = user()?.firstName?.trim() ?? '';
    return n && !n.includes('@') ? ` ${n}` : '';
  };
  const greeting = () => `${now.getHours() >= 18 ? 'Bonsoir' : 'Bonjour'}${first()}`;
  const longDate = now.toLocaleDateString('fr-FR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
  const expired = () => open().reduce((n, p) => n + p.alertsExpired, 0);
  const faToSend = () => open().reduce((n, p) => n + (day(p)?.faToSend ?? 0), 0);
  const faOpen = () => open().reduce((n, p) => n + p.faOpen, 0);
  const summary = () => {
    if (unavailable()) return 'Votre journée ne peut pas être préparée : les données de ce poste ne sont pas lisibles.';
    if (projects.loading || days.loading) return 'Préparation de votre journée…';
    const parts: string[] = [];
    const today = open().reduce((n, p) => n + (day(p)?.eventsToday ?? 0), 0);
    if (today > 0) parts.push(plural(today, 'événement aujourd’hui', 'événements aujourd’hui'));
    if (expired() > 0) parts.push(plural(expired(), 'échéance dépassée', 'échéances dépassées'));
    if (faToSend() > 0) parts.push(`${faToSend()} FA à envoyer`);
    const missions = open().reduce((n, p) => n + (day(p)?.missions ?? 0), 0);
    if (missions > 0) parts.push(plural(missions, 'mission à traiter', 'missions à traiter'));
    return parts.length ? parts.join(' · ') : 'Rien d’urgent : bonne journée sur les voies.';
  };
  const counters = () => [
    { label: 'Chantiers ouverts', value: open().length },
    { label: 'Fiches de maintenance', value: open().reduce((n, p) => n + (day(p)?.maintenance ?? 0), 0) },
    { label: 'Cahiers VT / Contrôles', value: open().reduce((n, p) => n + p.cahierCount, 0) },
    { label: 'FA en cours', value: faOpen() },
  ];
  const lateProjects = () => open().filter((p) => p.alertsExpired > 0 || p.alertsSoon > 0);

  return (
    <section class="page" aria-labelledby={id}>
      <header class="page-header">
        <div>
          <p class="eyebrow">
            {longDate} · S{String(iso_week(now)).padStart(2, '0')}
          </p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            Tableau de bord
          </h1>
          <p class="greeting">{greeting()}</p>
          <p class="page-subtitle" role="status">
            {summary()}
          </p>
        </div>
      </header>
      <Show when={unavailable()}>
        <section class="card notice notice-error dashboard-unavailable" role="alert" aria-label="Données indisponibles">
          <h2 class="card-title">{service_up() ? 'Données indisponibles' : service_restarted() ? 'Service local redémarré' : 'Service local injoignable'}</h2>
          <p class="card-text">{service_up() ? loadFailure() : service_restarted() ? RESTARTED_MESSAGE : UNREACHABLE_MESSAGE}</p>
          <p class="card-text">Les compteurs et les échéances ne sont pas affichés tant qu’ils ne sont pas lus. Ce que vous avez saisi reste à l’écran et sur cet appareil.</p>
          <div class="button-row">
            <button type="button" class="button primary" onClick={() => void retry()}>
              Réessayer
            </button>
          </div>
        </section>
      </Show>
      <Show when={!unavailable()}>
      <DraftsWaiting projects={open()} />
      <ul class="counter-grid" aria-label="Compteurs des chantiers ouverts">
        <For each={counters()}>
          {(c) => (
            <li class="card counter">
              <span class="counter-value">{c.value}</span>
              <span class="counter-label">{c.label}</span>
            </li>
          )}
        </For>
      </ul>
      <div class="project-columns">
        <div class="stack">
          <Show
            when={lateProjects().length > 0 || faOpen() > 0}
            fallback={
              <article class="card">
                <h2 class="card-title">Tout est à jour</h2>
                <p class="card-text">Aucune habilitation ni aucun outillage périmé, aucune FA en attente.</p>
              </article>
            }
          >
            <Show when={faOpen() > 0}>
              <article class="card">
                <h2 class="card-title">Fiches d’anomalie</h2>
                <p class="card-text">
                  {plural(faOpen(), 'fiche d’anomalie en cours', 'fiches d’anomalie en cours')}
                  {faToSend() > 0 ? `, dont ${faToSend()} à envoyer` : ''}.
                </p>
              </article>
            </Show>
            <Show when={lateProjects().length > 0}>
            <article class="card">
              <h2 class="card-title">
                <TriangleAlert size={18} aria-hidden="true" /> Échéances
              </h2>
              <ul class="record-list">
                <For each={lateProjects()}>
                  {(p) => (
                    <li>
                      <span>
                        <strong>{p.name}</strong>
                        <span class="card-text">
                          {p.alertsExpired > 0 ? plural(p.alertsExpired, 'périmé', 'périmés') : ''}
                          {p.alertsExpired > 0 && p.alertsSoon > 0 ? ' · ' : ''}
                          {p.alertsSoon > 0 ? `${p.alertsSoon} à J-30` : ''}
                        </span>
                      </span>
                    </li>
                  )}
                </For>
              </ul>
            </article>
            </Show>
          </Show>
          <article class="card">
            <h2 class="card-title">Événements à venir</h2>
            <Show when={coming().length > 0} fallback={<p class="card-text">Aucun événement prévu dans les 7 prochains jours.</p>}>
              <ul class="record-list">
                <For each={coming()}>
                  {(u) => (
                    <li>
                      <span>
                        <button
                          type="button"
                          class="link-button"
                          onClick={() => {
                            setProjectsView({ kind: 'project', id: u.project.id, panel: 'planning', date: u.item.event.start.slice(0, 10) });
                            void go('Chantiers');
                          }}
                        >
                          {u.item.event.title}
                        </button>
                        <span class="card-note">
                          {when_text(u.item.event)} · {u.project.number}
                          {u.place ? ` · ${u.place}` : ''}
                        </span>
                      </span>
                      <Show when={u.position}>
                        <button
                          type="button"
                          class="button secondary"
                          aria-label={`Itinéraire vers ${u.place || u.item.event.title}`}
                          onClick={() => void maps_api.maps_open(directions_url(u.position!.lat, u.position!.lng)).catch(() => undefined)}
                        >
                          Itinéraire
                        </button>
                      </Show>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </article>
          <article class="card">
            <h2 class="card-title">Chantiers en cours</h2>
            <Show when={open().length > 0} fallback={<p class="card-text">Aucun chantier ouvert.</p>}>
              <ul class="record-list">
                <For each={open()}>
                  {(p) => (
                    <li>
                      <button
                        type="button"
                        class="link-button"
                        onClick={() => {
                          setProjectsView({ kind: 'project', id: p.id, panel: 'info' });
                          void go('Chantiers');
                        }}
                      >
                        {p.number} · {p.name}
                      </button>
                      <span class="card-note">
                        {plural(day(p)?.maintenance ?? 0, 'fiche de maintenance', 'fiches de maintenance')} · {p.faOpen} FA en cours
                      </span>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </article>
        </div>
        <Weather projects={open()} />
      </div>
      </Show>
    </section>
  );
}

function Weather(props: { projects: Project[] }) {
  const [choice, setChoice] = createSignal<Choice | null>(read_choice(localStorage.getItem(WEATHER_KEY)));
  const [places] = createResource(
    () => props.projects,
    async (projects) => {
      const out: Place[] = [];
      const lists = await Promise.all(projects.map((p) => projects_api.list_project_records(p.id).catch(() => [])));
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
  const d = () => (forecast() ? derive(forecast()!) : null);
  const sections = () => (forecast() ? briefing(forecast()!, new Date()) : []);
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
        </div>
        <Show when={state() === 'loading'}>
          <p class="card-text" role="status"> Météo en cours…</p>
        </Show>
        <Show when={state() !== 'loading' && state() !== 'idle'}>
          <p class="notice notice-warning" role="status">{state()}</p>
        </Show>
        <Show when={state() === 'idle' && forecast()}>
          {(f) => (
            <div class="weather-now">
              <p class="weather-temp">{Math.round(f().current?.temperature_2m ?? 0)}°</p>
              <p>{condition(f().current?.weather_code ?? 0)}</p>
              <p class="card-text">
                Ressenti {Math.round(f().current?.apparent_temperature ?? 0)}° · {Math.round(Number(f().daily?.temperature_2m_min?.[0] ?? 0))}° /{' '}
                {Math.round(Number(f().daily?.temperature_2m_max?.[0] ?? 0))}°
              </p>
              <p class="card-text">
                {Math.round(f().current?.wind_speed_10m ?? 0)} km/h · rafales {Math.round(f().current?.wind_gusts_10m ?? 0)}
              </p>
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
        <Show when={sections().length > 0} fallback={<p class="card-text"> Pas de vigilance météo particulière aujourd’hui.</p>}>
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
        </Show>
        <p class="card-note">À compléter lors du briefing sécurité, avant l’intervention, avec les consignes propres au chantier.</p>
      </article>
    </div>
  );
}
