// The dashboard's "Saisies non enregistrées": what was typed in a sheet editor and never saved (a tab closed, a
// crash) waits on this device; the dashboard says so and opens the folder that offers it back.
import { For, Show, createResource, createUniqueId } from 'solid-js';
import type { Project } from '../api/projects';
import { waiting_drafts, type WaitingDraft } from '../session/drafts';
import { go } from '../nav/frame_state';
import { setProjectsView, type ProjectPanel } from '../nav/project_nav';
import { format_date_time, plural } from '../ui/format';
import { panel_row } from './project_panels';

/** The project folder of each kind of draft: the one that offers it back above its list. */
const FOLDER_OF: Record<string, Exclude<ProjectPanel, 'info'>> = {
  maintenance: 'maintenance',
  cable: 'cables',
  'work-sheet': 'travaux',
  'work-sheet-reference': 'travaux',
};

export function folder_of(form: string): { panel: ProjectPanel; label: string } {
  const panel = FOLDER_OF[form];
  return panel ? { panel, label: panel_row(panel).folder ?? '' } : { panel: 'info', label: 'Chantier' };
}

/** "1 saisie attend sur cet appareil…", "2 saisies attendent…". */
export function waiting_text(n: number): string {
  const many = n > 1;
  return `${plural(n, 'saisie attend', 'saisies attendent')} sur cet appareil sans avoir été enregistrée${many ? 's' : ''}. ${many ? 'Chacune' : 'Elle'} vous est proposée dans son dossier, avant la liste.`;
}

export function DraftsWaiting(props: { projects: Project[] }) {
  const id = createUniqueId();
  const [drafts] = createResource(
    () => props.projects.map((p) => p.id),
    (ids) => waiting_drafts(ids).catch(() => [] as WaitingDraft[]),
  );
  const project = (d: WaitingDraft) => props.projects.find((p) => p.id === d.projectId);
  const resume = (d: WaitingDraft) => {
    setProjectsView({ kind: 'project', id: d.projectId, panel: folder_of(d.form).panel });
    void go('Chantiers');
  };
  return (
    <Show when={(drafts() ?? []).length > 0}>
      <article class="card notice-warning" aria-labelledby={id} data-testid="dashboard-drafts">
        <h2 id={id} class="card-title">
          Saisies non enregistrées ({drafts()!.length})
        </h2>
        <p class="card-text">{waiting_text(drafts()!.length)}</p>
        <ul class="record-list">
          <For each={drafts()}>
            {(d) => (
              <li>
                <span>
                  <strong>{d.label || 'Saisie sans titre'}</strong>
                  <span class="card-note">
                    {' '}
                    · {folder_of(d.form).label} · {project(d)?.number ?? ''} {project(d)?.name ?? ''}
                    {d.savedAt ? ` · gardée le ${format_date_time(d.savedAt)}` : ''}
                  </span>
                </span>
                <button type="button" class="button secondary" onClick={() => resume(d)}>
                  Reprendre<span class="visually-hidden"> {d.label}</span>
                </button>
              </li>
            )}
          </For>
        </ul>
      </article>
    </Show>
  );
}
