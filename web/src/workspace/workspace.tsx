// The workspace frame: sidebar, top bar, content area and footer.
import { For, Show, createEffect, createMemo, on, onCleanup, onMount } from 'solid-js';
import { Lock, Moon, PanelLeftClose, PanelLeftOpen, Search, Sun, TrainFront } from '../ui/icons';
import { AREA_ICONS } from './icons';
import { DEFAULT_AREA, SIDEBAR_GROUPS, TERRAIN_AREAS, TERRAIN_BAR, display_label, type Area } from '../nav/areas';
import { boot, local_mode, lock, locked, take_resumed, user } from '../session/session';
import { effective_theme, terrain, toggle_theme } from '../prefs';
import { ComingSoon } from '../ui/coming_soon';
import { SyncButton } from '../sync/panel';
import { AREA_SCREENS, KEPT_SCREENS } from './area_screens';
import { QuickNav, shortcut_hint } from './quick_nav';
import { ExitProtection } from '../session/protected_entries';
import { CentralBar, ProfileKeyButton, pill_click, pill_title } from './central_bar';
import { set_page_title } from '../ui/page_title';
import { hash_of, parse_hash } from '../nav/history';
import { restore_sub, sub_path } from '../nav/routes';
import { may_leave } from '../nav/leave_guard';
import '../nav/project_nav';
import { app_status } from './status';
import { ServiceBanner } from './service_banner';
import { avatar_of } from '../session/photo';
import { start_glossary_refresh } from '../glossary/store';
import { start_push_registration } from '../session/push';
import { ContentLinks } from './content_links';
import { UpdatePanel } from '../updates/panel';
import { MissionNotices } from '../missions/notices_view';
import { listen_back_button } from './terrain_back';
import { watch_project_access } from './project_access';
import { bench_reading_running, flush_protected_entries } from '../registries';
import {
  allowed, area, collapsed, go, setArea, setCollapsed, quickNav, setQuickNav,
  setUnsavedProcedure, terrainBackToSheet,
} from '../nav/frame_state';

function initials(): string {
  const u = user();
  if (!u) return '';
  return ((u.firstName?.[0] ?? '') + (u.lastName?.[0] ?? '')).toUpperCase();
}

function NavItem(props: { area: Area }) {
  const Icon = AREA_ICONS[props.area];
  return (
    <li>
      <button
        type="button"
        class="nav-item"
        classList={{ current: area() === props.area }}
        aria-current={area() === props.area ? 'page' : undefined}
        title={collapsed() ? display_label(props.area) : undefined}
        onClick={() => void go(props.area)}
      >
        <Icon size={18} aria-hidden="true" />
        <span class="nav-label">{display_label(props.area)}</span>
      </button>
    </li>
  );
}

function Sidebar() {
  const status = app_status;
  return (
    <nav class="sidebar" classList={{ collapsed: collapsed() }} aria-label="Navigation principale">
      <div class="brand">
        <span class="brand-mark" aria-hidden="true">
          <TrainFront size={20} />
        </span>
        <span class="brand-text">
          <span class="brand-name">Quentrovia Studio</span>
          <span class="brand-sub">ESPACE DE TRAVAIL</span>
        </span>
      </div>
      <button type="button" class="search-button" onClick={() => setQuickNav('')} title="Rechercher">
        <Search size={16} aria-hidden="true" />
        <span class="nav-label">Rechercher</span>
        <kbd class="nav-label">{shortcut_hint()}</kbd>
      </button>
      <Show when={allowed('O.S.T.R.E.L')}>
        <ul class="nav-list nav-assistant">
          <NavItem area="O.S.T.R.E.L" />
        </ul>
      </Show>
      <div class="nav-groups" tabIndex={-1}>
        <For each={SIDEBAR_GROUPS}>
          {(group) => {
            const visible = createMemo(() => group.areas.filter(allowed));
            return (
              <Show when={visible().length > 0}>
                <div class="nav-group" role="group" aria-label={group.title}>
                  <p class="nav-group-title">{group.title}</p>
                  <ul class="nav-list">
                    <For each={visible()}>{(a) => <NavItem area={a} />}</For>
                  </ul>
                </div>
              </Show>
            );
          }}
        </For>
      </div>
      <div class="sidebar-bottom">
        <div class={`status-badge tone-${status().tone}`} title={status().detail} role="status">
          <span class="status-dot" aria-hidden="true" />
          <span class="nav-label">{status().label}</span>
        </div>
        <button
          type="button"
          class="icon-button collapse-button"
          aria-label={collapsed() ? 'Développer la navigation' : 'Réduire la navigation'}
          title={collapsed() ? 'Développer la navigation' : 'Réduire la navigation'}
          onClick={() => setCollapsed(!collapsed())}
        >
          {collapsed() ? <PanelLeftOpen size={18} aria-hidden="true" /> : <PanelLeftClose size={18} aria-hidden="true" />}
        </button>
      </div>
    </nav>
  );
}

function TopBar(props: { ref?: (el: HTMLElement) => void }) {
  const status = app_status;
  return (
    <header class="topbar" ref={props.ref}>
      <nav class="breadcrumb" aria-label="Fil d’Ariane">
        <span class="breadcrumb-root">Votre espace / </span>
        <span class="breadcrumb-current">{display_label(area())}</span>
      </nav>
      <div class="topbar-actions">
        {/* The terrain layout leaves the updates to the office workstation. */}
        <Show when={!terrain()}>
          <UpdatePanel
            profileReady={boot()?.mode === 'cloud' && !!user()}
            beforeInstall={async () => {
              if (bench_reading_running()) {
                throw { message: 'Lecture du banc en cours : installez la mise à jour une fois la lecture arrêtée.' };
              }
              await flush_protected_entries();
            }}
          />
        </Show>
        <Show when={!local_mode()}>
          <SyncButton />
          <Show when={!terrain()}>
            <ProfileKeyButton />
          </Show>
        </Show>
        <span
          class={`pill tone-${status().tone}`}
          title={pill_title(status())}
          data-testid="connection-pill"
          onClick={() => void pill_click()}
        >
          <span class="status-dot" aria-hidden="true" />
          <span class="pill-label">{status().label}</span>
        </span>
        {/* Without the sidebar, the quick navigation needs its own button (and no keyboard). */}
        <Show when={terrain()}>
          <button type="button" class="icon-button" aria-label="Rechercher une page" title="Rechercher une page" onClick={() => setQuickNav('')}>
            <Search size={18} aria-hidden="true" />
          </button>
        </Show>
        <button type="button" class="icon-button" aria-label="Changer de thème" title="Changer de thème" onClick={toggle_theme}>
          {effective_theme() === 'dark' ? <Sun size={18} aria-hidden="true" /> : <Moon size={18} aria-hidden="true" />}
        </button>
        <span class="topbar-separator" aria-hidden="true" />
        <button type="button" class="icon-button lock-button" aria-label="Verrouiller la session" title="Verrouiller la session" onClick={() => void lock()}>
          <Lock size={18} aria-hidden="true" />
        </button>
        <button type="button" class="avatar-button" title="Ouvrir mon profil" onClick={() => void go('Paramètres')}>
          <span class="visually-hidden">Ouvrir mon profil</span>
          <span class="avatar" aria-hidden="true">
            <Show when={avatar_of(user()?.id)} fallback={initials()}>
              {(src) => <img class="avatar-image" src={src()} alt="" />}
            </Show>
          </span>
        </button>
      </div>
    </header>
  );
}

function Content() {
  const back = () => void go(DEFAULT_AREA);
  const kept = (a: Area) => KEPT_SCREENS.some((k) => k.area === a);
  return (
    <>
      <For each={KEPT_SCREENS}>
        {(k) => (
          <Show when={k.opened()}>
            <div hidden={area() !== k.area}>
              <k.Screen active={area() === k.area} />
            </div>
          </Show>
        )}
      </For>
      <Show when={!kept(area())}>
        <Show
          when={AREA_SCREENS[area()]}
          keyed
          fallback={
            // The terrain bar is the way back in the terrain layout, whose home is not the dashboard.
            <ComingSoon title={display_label(area())} onBack={area() === DEFAULT_AREA || terrain() ? undefined : back} />
          }
        >
          {(Screen) => <Screen />}
        </Show>
      </Show>
    </>
  );
}

function TerrainBar() {
  return (
    <nav class="terrain-bar" aria-label="Navigation terrain">
      <For each={TERRAIN_BAR}>
        {(entry) => {
          const Icon = AREA_ICONS[entry.area];
          return (
            <button
              type="button"
              class="terrain-item"
              classList={{ current: area() === entry.area }}
              aria-current={area() === entry.area ? 'page' : undefined}
              onPointerDown={() => void go(entry.area)}
              onClick={(e) => e.detail === 0 && void go(entry.area)}
            >
              <Icon size={20} aria-hidden="true" />
              {/* The short label is what is seen, the area's own name what is announced. */}
              <Show when={entry.short !== entry.area} fallback={<span>{entry.short}</span>}>
                <span aria-hidden="true">{entry.short}</span>
                <span class="visually-hidden">{entry.area}</span>
              </Show>
            </button>
          );
        }}
      </For>
    </nav>
  );
}

/** The visible heading of the current screen (screens kept mounted are hidden, not removed). */
function visible_heading(): HTMLElement | null {
  for (const h of document.querySelectorAll<HTMLElement>('#content [data-page-heading]')) {
    if (h.offsetParent !== null) return h;
  }
  return null;
}

export function Workspace() {
  // The address the page was loaded at, read before the first screen writes its own.
  const loadedAt = window.location.hash;
  // While a place is being restored from the address, the address is only normalised, never pushed.
  let fromHistory = false;
  let replaceNext = false;
  // Area guard: an area the rights no longer allow falls back to the dashboard; the terrain
  // layout keeps to its own areas.
  createEffect(() => {
    const a = area();
    if (!allowed(a)) {
      replaceNext = true;
      setArea(DEFAULT_AREA);
      setUnsavedProcedure(false);
    } else if (terrain() && !TERRAIN_AREAS.includes(a)) {
      replaceNext = true;
      setArea('Mon travail');
    }
  });

  const here = () => hash_of(area(), sub_path(area()));
  const url_of = (hash: string) => `${window.location.pathname}${window.location.search}${hash}`;

  // The title and the address follow the screen and the place in it; Back and Forward move between them.
  // A move made by the guard above replaces the address instead of adding a step to the history.
  let lastArea: Area | undefined;
  createEffect(
    on(here, (h, previous) => {
      if (fromHistory || previous === undefined || replaceNext) window.history.replaceState({ place: h }, '', url_of(h));
      else if (window.location.hash !== h) window.history.pushState({ place: h }, '', url_of(h));
      replaceNext = false;
      // The new screen's heading takes the focus (not at the first display: the sign-in had it).
      const a = area();
      if (lastArea !== undefined && a !== lastArea) requestAnimationFrame(() => visible_heading()?.focus());
      lastArea = a;
    }),
  );
  createEffect(() => {
    if (!locked()) set_page_title(display_label(area()));
  });

  /** Shows the place an address names; a refused move leaves the address on the screen that stays. */
  const restore = async (hash: string) => {
    const target = parse_hash(hash);
    if (!target) return;
    fromHistory = true;
    try {
      if (target.area !== area()) await go(target.area);
      if (area() === target.area) restore_sub(target.area, target.sub);
    } finally {
      fromHistory = false;
    }
    if (window.location.hash !== here()) window.history.replaceState({ place: here() }, '', url_of(here()));
  };
  const onPop = () => {
    if (locked()) return;
    if (window.location.hash === here()) return;
    void leave_then_restore(window.location.hash);
  };
  // Back or Forward out of an editor with unsaved input asks first; kept, the address goes back to the editor.
  const leave_then_restore = async (hash: string) => {
    const stay = here();
    if (!(await may_leave())) {
      window.history.pushState({ place: stay }, '', url_of(stay));
      return;
    }
    await restore(hash);
  };
  // Below 900 px the sidebar keeps to its icons, leaving the width to the screen; it can still be opened.
  const narrow = window.matchMedia?.('(max-width: 900px)');
  const onNarrow = (e: { matches: boolean }) => setCollapsed(e.matches);
  if (narrow?.matches) setCollapsed(true);
  narrow?.addEventListener?.('change', onNarrow);
  onCleanup(() => narrow?.removeEventListener?.('change', onNarrow));
  onMount(() => {
    window.addEventListener('popstate', onPop);
    // A page reloaded while the core kept the session open comes back to the place its address names.
    // After the sign-in has finished resetting the frame (it mounts this screen before it does).
    if (take_resumed() && loadedAt) queueMicrotask(() => void restore(loadedAt));
    requestAnimationFrame(() => visible_heading()?.focus());
  });
  onCleanup(() => {
    window.removeEventListener('popstate', onPop);
    set_page_title(null);
  });

  // The dialogs of the component library and the questions (their own roots) carry their role, not aria-modal.
  const DIALOG_SHOWN = '[role="dialog"]:not([hidden]), [role="alertdialog"]:not([hidden])';
  const onKey = (e: KeyboardEvent) => {
    if (locked()) return;
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
      e.preventDefault();
      // Not over an editor's dialog nor over a question: what it shows is answered or closed first.
      if (quickNav() === null && (document.documentElement.classList.contains('modal-open') || document.querySelector(DIALOG_SHOWN))) return;
      setQuickNav('');
    }
  };
  onMount(() => window.addEventListener('keydown', onKey));
  onCleanup(start_glossary_refresh());
  // The terrain device registers for push messages while somebody is signed in (the workspace's life), and its
  // back button presses the way back of what is in front.
  if (terrain()) {
    onCleanup(start_push_registration());
    onCleanup(listen_back_button());
  }
  // The projects held open are closed when their access is withdrawn (central mode).
  if (!local_mode()) onCleanup(watch_project_access());
  onCleanup(() => window.removeEventListener('keydown', onKey));
  createEffect(() => {
    if (locked()) setQuickNav(null);
  });

  let observer: ResizeObserver | undefined;
  const topbarRef = (el: HTMLElement) => {
    observer = new ResizeObserver(() =>
      document.documentElement.style.setProperty('--terrain-top', `${el.getBoundingClientRect().height}px`),
    );
    observer.observe(el);
  };
  onCleanup(() => observer?.disconnect());

  let content!: HTMLElement;
  const skip = (e: MouseEvent) => {
    e.preventDefault();
    (visible_heading() ?? content).focus();
  };

  return (
    <div class="workspace" classList={{ terrain: terrain(), 'sidebar-collapsed': collapsed() }}>
      <a class="skip-link" href="#content" onClick={skip}>
        Aller au contenu
      </a>
      <Show when={!terrain()}>
        <Sidebar />
      </Show>
      <div class="main">
        <TopBar ref={topbarRef} />
        <ExitProtection />
        <CentralBar />
        <ServiceBanner />
        <main class="content" id="content" ref={content} tabIndex={-1}>
          <Show when={terrain() && terrainBackToSheet() && area() === 'Modes opératoires'}>
            <button type="button" class="button secondary terrain-back-to-sheet" data-terrain-back onClick={() => void go('Mon travail')}>
              Retour à la fiche
            </button>
          </Show>
          <Content />
        </main>
        <footer class="footer">
          <span>Quentrovia Studio {boot()?.version ?? ''}</span>
          <span aria-hidden="true">·</span>
          <span>{app_status().footer}</span>
        </footer>
      </div>
      <Show when={terrain()}>
        <TerrainBar />
      </Show>
      <QuickNav />
      <ContentLinks />
      <MissionNotices onOpen={() => void go(terrain() ? 'Mon travail' : DEFAULT_AREA)} />
    </div>
  );
}
