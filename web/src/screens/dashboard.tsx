// "Tableau de bord": the greeting, the day's summary, the counters of the open projects, the
// weather of the chosen place and its safety briefing.
import { For, Show, createEffect, createMemo, on, createResource, createSignal, createUniqueId, onCleanup, onMount } from 'solid-js';
import { maps_api } from '../api/maps';
import { projects_api, SYNCED_EVENT, held_back, is_open, type Project } from '../api/projects';
import { RESTARTED_MESSAGE, UNREACHABLE_MESSAGE, message_of } from '../bridge';
import { probe, service_restarted, service_up } from '../session/service';
import { user } from '../session/session';
import { go } from '../nav/frame_state';
import { setProjectsView } from '../nav/project_nav';
import { TriangleAlert } from '../ui/icons';
import { plural } from '../ui/format';
import { counted, counted_plural } from '../ui/unreadable';
import { toast_failure } from '../ui/toast';
import { CHANGED_EVENT } from '../api/maintenance';
import { BUS } from '../events';
import { load_days, type ProjectDay } from './dashboard_data';
import { ReadFailed } from '../ui/alerts';
import { Weather } from './dashboard_weather';
export { read_choice } from './dashboard_weather';
import { DraftsWaiting } from './dashboard_drafts';
import { span_of } from '../planning/dates';
import { when_text } from '../planning/rules';
import { directions_url } from '../map/kinds';

/** ISO week number. */
export function iso_week(d: Date): number {
  const t = new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()));
  const day = t.getUTCDay() || 7;
  t.setUTCDate(t.getUTCDate() + 4 - day);
  const start = new Date(Date.UTC(t.getUTCFullYear(), 0, 1));
  return Math.ceil(((t.getTime() - start.getTime()) / 86_400_000 + 1) / 7);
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
  // A project held back on this workstation is neither read nor counted: it is shown with its refusal.
  const open = createMemo(() => (projects() ?? []).filter((p) => is_open(p.status) && !held_back(p)));
  const held = createMemo(() => (projects() ?? []).filter((p) => is_open(p.status) && held_back(p)));
  // Counters come from the listings that hold what they name (refreshed with the projects).
  const [days, { refetch: refetchDays }] = createResource(open, (list) => load_days(list));
  const day = (p: Project) => days()?.get(p.id);
  // The listings of the day that could not be read: their counters are unknown, and no all-clear is given.
  const dayFailures = () => open().flatMap((p) => day(p)?.failures ?? []);
  /** The sum of one count over the open projects; null when a project's count could not be made. */
  const total = (count: (d: ProjectDay) => number | null) => {
    let n = 0;
    for (const p of open()) {
      const d = day(p);
      const c = d ? count(d) : 0;
      if (c === null) return null;
      n += c;
    }
    return n;
  };
  const planningUnread = () => open().some((p) => day(p)?.upcoming === null);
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
  const faToSend = () => total((d) => d.faToSend) ?? 0;
  // Counted from the sheets read, not from the project's counter, which leaves out a sheet it cannot read.
  const faOpen = () => total((d) => d.faOpen);
  // A sheet that does not read may be of any status: the counts made without it are floors.
  const faUnreadable = () => total((d) => d.faUnreadable) ?? 0;
  const summary = () => {
    if (unavailable()) return 'Votre journée ne peut pas être préparée : les données de ce poste ne sont pas lisibles.';
    if (projects.loading || days.loading) return 'Préparation de votre journée…';
    const parts: string[] = [];
    const today = total((d) => d.eventsToday) ?? 0;
    if (today > 0) parts.push(plural(today, 'événement aujourd’hui', 'événements aujourd’hui'));
    if (expired() > 0) parts.push(plural(expired(), 'échéance dépassée', 'échéances dépassées'));
    if (faToSend() > 0) parts.push(`${counted(faToSend(), faUnreadable())} FA à envoyer`);
    if (held().length > 0) parts.push(plural(held().length, 'chantier inaccessible sur ce poste', 'chantiers inaccessibles sur ce poste'));
    const missions = total((d) => d.missions) ?? 0;
    if (missions > 0) parts.push(plural(missions, 'mission à traiter', 'missions à traiter'));
    // What could not be read may hold what is urgent: no all-clear then.
    if (dayFailures().length > 0) parts.push('certaines données n’ont pas pu être lues');
    return parts.length ? parts.join(' · ') : 'Rien d’urgent : bonne journée sur les voies.';
  };
  const counters = () => [
    { label: 'Chantiers ouverts', value: open().length },
    { label: 'Fiches de maintenance', value: total((d) => d.maintenance) },
    { label: 'Cahiers VT / Contrôles', value: open().reduce((n, p) => n + p.cahierCount, 0) },
    { label: 'FA en cours', value: faOpen() === null ? null : counted(faOpen()!, faUnreadable()) },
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
              <span class="counter-value">{c.value ?? '—'}</span>
              <span class="counter-label">{c.label}</span>
              <Show when={c.value === null}>
                <span class="card-note">Non compté : lecture impossible</span>
              </Show>
            </li>
          )}
        </For>
      </ul>
      <Show when={dayFailures().length > 0}>
        <section class="card" aria-label="Lectures impossibles">
          <h2 class="card-title">Lectures impossibles</h2>
          <ul class="record-list">
            <For each={dayFailures()}>
              {(f) => (
                <li>
                  <ReadFailed what={`${f.project.number} · ${f.what}`} message={f.message} />
                </li>
              )}
            </For>
          </ul>
          <div class="button-row">
            <button type="button" class="button primary" onClick={() => void refetchDays()}>
              Réessayer
            </button>
          </div>
        </section>
      </Show>
      <div class="project-columns">
        <div class="stack">
          <Show
            when={lateProjects().length > 0 || faOpen() !== 0 || held().length > 0}
            fallback={
              <article class="card">
                <h2 class="card-title">Tout est à jour</h2>
                <p class="card-text">Aucune habilitation ni aucun outillage périmé, aucune FA en attente.</p>
              </article>
            }
          >
            <Show when={faOpen() !== 0}>
              <article class="card">
                <h2 class="card-title">Fiches d’anomalie</h2>
                <Show
                  when={faOpen() !== null}
                  fallback={<p class="card-text">Les fiches d’anomalie n’ont pas toutes pu être lues : leur nombre n’est pas connu.</p>}
                >
                  <p class="card-text">
                    {counted_plural(faOpen()!, faUnreadable(), 'fiche d’anomalie en cours', 'fiches d’anomalie en cours')}
                    {faToSend() > 0 ? `, dont ${counted(faToSend(), faUnreadable())} à envoyer` : ''}.
                  </p>
                </Show>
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
            <Show when={planningUnread()}>
              <p class="card-text">Le planning n’a pas pu être lu pour tous les chantiers : d’autres événements peuvent être prévus.</p>
            </Show>
            <Show
              when={coming().length > 0}
              fallback={<Show when={!planningUnread()}><p class="card-text">Aucun événement prévu dans les 7 prochains jours.</p></Show>}
            >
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
                          onClick={() => void maps_api.maps_open(directions_url(u.position!.lat, u.position!.lng)).catch(toast_failure)}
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
            <Show when={open().length + held().length > 0} fallback={<p class="card-text">Aucun chantier ouvert.</p>}>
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
                        {day(p)?.maintenance === null ? 'fiches de maintenance non lues' : plural(day(p)?.maintenance ?? 0, 'fiche de maintenance', 'fiches de maintenance')}
                        {' · '}
                        {day(p)?.faOpen === null ? 'FA non lues' : day(p) ? `${counted(day(p)!.faOpen!, day(p)!.faUnreadable)} FA en cours` : '…'}
                      </span>
                    </li>
                  )}
                </For>
                <For each={held()}>
                  {(p) => (
                    <li data-testid="dashboard-project-held">
                      <span>
                        {p.number} · {p.name}
                      </span>
                      <span class="card-note">{p.refusal}</span>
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
