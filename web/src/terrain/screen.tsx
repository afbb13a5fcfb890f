// "Mon travail" (terrain layout): the missions entrusted to this agent, the fiches of a mission, and the entry
// of a fiche. Reloads on the business events; the refresh asks the synchronisation control for a run.
import { Show } from 'solid-js';
import './terrain.css';
import { create_mon_travail, type MonTravailState } from './work_state';
import type { WorkRow } from './rules';
import { List } from './work_list';
import { MissionView, Fiche } from './mission_view';

export function MonTravail() {
  const s = create_mon_travail();
  const { wide, current, view, rows, loading } = s;
  return (
    <div class="terrain-screen page" classList={{ 'terrain-wide': wide() }}>
      <Show
        when={wide()}
        fallback={
          <Show when={current()} fallback={<List s={s} />}>
            {(row) => <Opened s={s} row={row()} />}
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
              {(row) => <Opened s={s} row={row()} />}
            </Show>
          </div>
        </div>
      </Show>
    </div>
  );
}

/** A mission opened: its fiches, or the fiche opened in it. */
function Opened(props: { s: MonTravailState; row: WorkRow }) {
  const { view, openTarget, ficheKey } = props.s;
  return (
    <Show when={view().kind === 'fiche' && openTarget()} fallback={<MissionView s={props.s} row={props.row} />}>
      <Show keyed when={ficheKey()}>
        <Fiche s={props.s} row={props.row} target={openTarget()!} />
      </Show>
    </Show>
  );
}
