// "Mémos": the offline library of aide-memoires: the list with its search, and each memo.
import { For, Match, Show, Switch, createEffect, createSignal, createUniqueId, on } from 'solid-js';
import { MEMOS, memo_by_id, memo_count, search_memos, type MemoId } from './catalogue';
import { CableMemo } from './cable_memo';
import { SignalsMemo } from './signals_memo';
import { LampsMemo } from './lamps_memo';
import { CutoutsMemo } from './cutouts_memo';
import { Breadcrumb, focus_heading } from '../tools/fields';
import { memoPlace, setMemoPlace } from './place';
import { register_route, split_path } from '../nav/routes';
import { go } from '../nav/frame_state';
import '../tools/tools.css';

const [openMemo, setOpenMemo] = createSignal<MemoId | null>(null);

register_route('Mémos', {
  path: () => (openMemo() ? [openMemo(), memoPlace()].filter(Boolean).join('/') : ''),
  restore: (path) => {
    const [id, ...rest] = split_path(path);
    setOpenMemo(memo_by_id(id)?.id ?? null);
    setMemoPlace(rest.map(encodeURIComponent).join('/'));
  },
});

/** Opens a memo from anywhere in the workspace. */
export async function open_memo(id: MemoId): Promise<void> {
  await go('Mémos');
  setMemoPlace('');
  setOpenMemo(id);
}

function MemoList() {
  const id = createUniqueId();
  const searchId = createUniqueId();
  const [query, setQuery] = createSignal('');
  const shown = () => search_memos(query());
  return (
    <section class="page" aria-labelledby={id}>
      <header class="page-header">
        <div>
          <p class="eyebrow">Bibliothèque terrain</p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            Mémos
          </h1>
          <p class="page-subtitle">Vos aide-mémoire techniques, consultables à tout moment, même sans réseau.</p>
        </div>
        <div class="tool-header-badges">
          <span class="badge badge-success">Disponibles hors ligne</span>
          <span class="badge badge-info">{memo_count(MEMOS.length)}</span>
        </div>
      </header>
      <div class="field memo-search">
        <label class="visually-hidden" for={searchId}>
          Rechercher un mémo
        </label>
        <input
          id={searchId}
          class="input"
          type="search"
          placeholder="Rechercher un mémo, une famille de câble…"
          value={query()}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
      </div>
      <Show when={shown().length > 0} fallback={<p role="status">Aucun mémo ne correspond à « {query().trim()} ».</p>}>
        <ul class="tool-grid">
          <For each={shown()}>
            {(m) => (
              <li class="card tool-card">
                <p class="eyebrow">{m.kicker}</p>
                <h2 class="card-title">{m.title}</h2>
                <p class="card-text">{m.description}</p>
                <ul class="tool-tags" aria-label="Repères">
                  <For each={m.words.slice(0, 3)}>{(w) => <li class="tool-tag">{w}</li>}</For>
                </ul>
                <button type="button" class="button primary" onClick={() => void open_memo(m.id)}>
                  Ouvrir le mémo<span class="visually-hidden"> {m.title}</span>
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </section>
  );
}

export function MemosScreen() {
  const id = createUniqueId();
  createEffect(on(openMemo, focus_heading, { defer: true }));
  return (
    <Show when={memo_by_id(openMemo())} fallback={<MemoList />}>
      {(memo) => (
        <section class="page tool-page" aria-labelledby={id}>
          <Breadcrumb
            root="Mémos"
            title={memo().title}
            onRoot={() => {
              setMemoPlace('');
              setOpenMemo(null);
            }}
          />
          <header class="page-header">
            <div>
              <p class="eyebrow">{memo().kicker}</p>
              <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
                {memo().title}
              </h1>
              <p class="page-subtitle">{memo().description}</p>
            </div>
          </header>
          <Switch>
            <Match when={memo().id === 'cable-expansion'}>
              <CableMemo />
            </Match>
            <Match when={memo().id === 'signals'}>
              <SignalsMemo />
            </Match>
            <Match when={memo().id === 'lampes'}>
              <LampsMemo />
            </Match>
            <Match when={memo().id === 'coupures'}>
              <CutoutsMemo />
            </Match>
          </Switch>
        </section>
      )}
    </Show>
  );
}
