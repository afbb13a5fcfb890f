// "Mon travail" (terrain layout): the missions entrusted to this agent, the fiches of a mission, and the entry
// of a fiche. Reloads on the business events; the refresh asks the synchronisation control for a run.
import { Show } from 'solid-js';
import './terrain.css';
import { create_mon_travail } from './work_state';
import { List } from './work_list';
import { MissionView, Fiche } from './mission_view';

export function MonTravail() {
  const s = create_mon_travail();
  const { wide, current, view, openTarget, ficheKey, rows, loading } = s;
  return (
    <div class="terrain-screen page" classList={{ 'terrain-wide': wide() }}>
      <Show
        when={wide()}
        fallback={
          <Show when={current()} fallback={<List s={s} />}>
            {(row) => (
              <Show when={view().kind === 'fiche' && openTarget()} fallback={<MissionView s={s} row={row()} />}>
                <Show keyed when={ficheKey()}>
                  <Fiche s={s} row={row()} target={openTarget()!} />
                </Show>
              </Show>
            )}
          </Show>
        }
      >
        <div class="terrain-columns">
          <aside class="terrain-side">
            <Show when={view().kind === 'fiche' && current()} fallback={<List s={s} />}>
              {(row) => <MissionView s={s} row={row()} />}
            </Show>
          </aside>
          <div class="terrain-main">
            <Show
              when={current()}
              fallback={
                <div class="card empty-state">
                  <Show
                    when={rows().length > 0 || loading()}
                    fallback={<p>Aucune mission en cours.</p>}
                  >
                    <p>
                      <strong>Choisissez une mission à gauche.</strong>
                    </p>
                    <p class="card-note">Ses fiches s’affichent ici ; la fiche ouverte prend ensuite cette place.</p>
                  </Show>
                </div>
              }
            >
              {(row) => (
                <Show when={view().kind === 'fiche' && openTarget()} fallback={<MissionView s={s} row={row()} />}>
                  <Show keyed when={ficheKey()}>
                    <Fiche s={s} row={row()} target={openTarget()!} />
                  </Show>
                </Show>
              )}
            </Show>
          </div>
        </div>
      </Show>
    </div>
  );
}
