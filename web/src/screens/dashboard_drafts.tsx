// The dashboard's "Saisies non enregistrées": what was typed in a sheet editor and never saved (a tab closed, a
// crash) waits on this device; the dashboard says so and opens the folder that offers it back.
import { For, Show, createResource, createUniqueId } from 'solid-js';
import type { Project } from '../api/projects';
import { waiting_drafts, type WaitingDraft } from '../session/drafts';
import { go } from '../nav/frame_state';
import { setProjectsView, type ProjectPanel } from '../nav/project_nav';
import { format_date_time, plural } from '../ui/format';
import { PROJECT_FOLDERS, panel_row } from './project_panels';
import { message_of } from '../bridge';
import { ReadFailed } from '../ui/alerts';

/** The project folder of each kind of draft: the one that offers it back above its list (a plan's, in the plans). */
const FOLDER_OF: Record<string, Exclude<ProjectPanel, 'info'> | 'plans' | 'cahiers'> = {
  maintenance: 'maintenance',
  cable: 'cables',
  'cable-settings': 'cables',
  'work-sheet': 'travaux',
  'work-sheet-reference': 'travaux',
  'work-sheet-new': 'travaux',
  fa: 'fa',
  'fa-act': 'fa',
  'fa-settings': 'fa',
  'cahier_vt-lift': 'cahiers',
  'cahier_vt-reserve': 'cahiers',
  'cahier_vt-add': 'cahiers',
  'cahier_vt-new': 'cahiers',
  'cahier_vt-measure': 'cahiers',
  'cahier_vt-rows': 'cahiers',
  'mission-instructions': 'cahiers',
  'mission-send-back': 'cahiers',
  'mission-withdraw': 'cahiers',
  'bsp-generation': 'maintenance',
  'management-person': 'management',
  'management-correction': 'management',
  planning: 'planning',
  record: 'donnees',
  'battery-test': 'batteries',
  safety: 'securite',
  geo: 'plans',
  cahier_vt: 'cahiers',
};

/** Where a draft is offered back: its folder's name, and the way there. */
export function folder_of(form: string): { label: string; open: (projectId: string) => void } {
  const folder = FOLDER_OF[form];
  const panel = (to: ProjectPanel) => (projectId: string) => {
    setProjectsView({ kind: 'project', id: projectId, panel: to });
    void go('Chantiers');
  };
  if (folder === 'plans' || folder === 'cahiers') return { label: PROJECT_FOLDERS[folder].folder, open: PROJECT_FOLDERS[folder].open };
  if (folder) return { label: panel_row(folder).folder ?? '', open: panel(folder) };
  return { label: 'Chantier', open: panel('info') };
}

/** "1 saisie attend sur cet appareil…", "2 saisies attendent…". */
export function waiting_text(n: number): string {
  const many = n > 1;
  return `${plural(n, 'saisie attend', 'saisies attendent')} sur cet appareil sans avoir été enregistrée${many ? 's' : ''}. ${many ? 'Chacune' : 'Elle'} vous est proposée dans son dossier, avant la liste.`;
}

export function DraftsWaiting(props: { projects: Project[] }) {
  const id = createUniqueId();
  const [waiting, { refetch }] = createResource(
    () => props.projects.map((p) => p.id),
    (ids) => waiting_drafts(ids).catch((failure) => ({ drafts: [] as WaitingDraft[], failures: [{ projectId: '', message: message_of(failure) }] })),
  );
  const drafts = () => waiting()?.drafts;
  const project = (d: { projectId: string }) => props.projects.find((p) => p.id === d.projectId);
  const resume = (d: WaitingDraft) => folder_of(d.form).open(d.projectId);
  return (
    <>
    <For each={waiting()?.failures ?? []}>
      {(f) => (
        <ReadFailed
          what={`Saisies non enregistrées${project(f) ? ` de ${project(f)!.number}` : ''}`}
          message={f.message}
          onRetry={() => void refetch()}
        />
      )}
    </For>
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
    </>
  );
}
