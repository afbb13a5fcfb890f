// The projects this workstation holds back (granted, but their stored authorisation does not hold now), told in one
// line where a screen's project list stands: how many, and the refusal their commands answer.
import { Show } from 'solid-js';
import { held_back, type Project } from '../api/projects';
import { plural } from './format';

/** "2 chantiers inaccessibles sur ce poste : <refusal>"; null when none is held back. */
export function held_back_text(projects: Project[] | null | undefined): string | null {
  const held = (projects ?? []).filter(held_back);
  if (!held.length) return null;
  const why = [...new Set(held.map((p) => p.refusal!))].join(' ');
  return `${plural(held.length, 'chantier inaccessible', 'chantiers inaccessibles')} sur ce poste : ${why}`;
}

/** The line of the projects held back among `projects` (the whole listing), shown while there is one. */
export function HeldBack(props: { projects: Project[] | null | undefined }) {
  return (
    <Show when={held_back_text(props.projects)}>
      {(text) => (
        <p class="notice notice-warning" role="status" data-testid="projects-held-back">
          {text()}
        </p>
      )}
    </Show>
  );
}
