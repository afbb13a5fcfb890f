// A project's card in the list of "Chantiers": its status, its alerts and its folders' counts; a project held
// back on this workstation shows its refusal instead.
import { Show, createResource } from 'solid-js';
import type { Company } from '../api/companies';
import { STATUS_LABELS, type Project, type ProjectStatus } from '../api/projects';
import { Logo } from '../ui/logo';
import { plural } from '../ui/format';
import { maintenance_api } from '../api/maintenance';
import { setProjectsView } from '../nav/project_nav';
import { message_of } from '../bridge';
import { fa_counts } from '../fa/counts';

export function ProjectCard(props: { project: Project; companies: Company[] }) {
  const p = () => props.project;
  const company = () => props.companies.find((c) => c.id === p().companyId);
  const logo = () => p().details.logoHash || company()?.logoHash || null;
  // The project's counters hold ITE sheets under `sheetCount`: the maintenance sheets come from their listing.
  // A count that could not be made shows no figure: its failure is the title.
  const [maintenance] = createResource(
    () => p().id,
    (id) => maintenance_api.maintenance_list(id).then((l) => ({ count: l.items.length, failure: null }), (f) => ({ count: null, failure: message_of(f) })),
  );
  // The anomaly sheets from their listing too: the project's counters count rows by their stored status and leave
  // out a sheet that cannot be read, which the listing refuses instead.
  const [fa] = createResource(
    () => p().id,
    (id) => fa_counts(id).then((counts) => ({ counts, failure: null }), (f) => ({ counts: null, failure: message_of(f) })),
  );
  return (
    <li class="card project-card">
      <button type="button" class="project-card-button" onClick={() => setProjectsView({ kind: 'project', id: p().id, panel: 'info' })}>
        <span class="project-card-head">
          <Logo hash={logo()} label={company()?.name ?? p().name} />
          <span>
            <span class={`badge status-${p().status}`}>{STATUS_LABELS[p().status as ProjectStatus] ?? p().status}</span>
            <span class="project-number">{p().number}</span>
            <Show when={p().role === 'agent'}>
              <span class="badge">Agent VT</span>
            </Show>
            <Show when={p().alertsExpired > 0}>
              <span class="badge badge-danger" title="Habilitations ou outillage périmés">
                {plural(p().alertsExpired, 'périmé', 'périmés')}
              </span>
            </Show>
            <Show when={p().alertsSoon > 0}>
              <span class="badge badge-warning" title="Échéance dans moins de 30 jours">
                {p().alertsSoon} à J-30
              </span>
            </Show>
          </span>
        </span>
        <span class="project-name">{p().name}</span>
        <span class="card-text">{company()?.name ?? 'Entreprise non renseignée'}</span>
        <span class="card-text">{p().details.location || p().details.line || 'Localisation à préciser'}</span>
        <span class="counters">
          <span title={maintenance()?.failure ? `Fiches de maintenance non lues : ${maintenance()!.failure}` : 'Fiches de maintenance'}>
            <strong>{maintenance() ? maintenance()!.count ?? '—' : '…'}</strong> Maintenance
          </span>
          <Show when={p().sheetCount > 0}>
            <span title="Fiches ITE du chantier">
              <strong>{p().sheetCount}</strong> Fiches ITE
            </span>
          </Show>
          <span>
            <strong>{p().cahierCount}</strong> Cahiers VT / Contrôles
          </span>
          <span title={fa()?.counts ? `Fiches d’anomalie : ${fa()!.counts!.open} en cours sur ${fa()!.counts!.total}` : 'Fiches d’anomalie'} data-testid="project-card-fa">
            <strong>{fa() ? fa()!.counts?.open ?? '—' : '…'}</strong> FA en cours
          </span>
        </span>
        <Show when={fa()?.failure}>
          <span class="card-note" data-testid="project-card-fa-failed">Fiches d’anomalie non comptées : {fa()!.failure}</span>
        </Show>
        <span class="card-note">
          {p().reserveOpen + p().reserveLifted === 0
            ? 'Aucune réserve'
            : `${plural(p().reserveLifted, 'réserve levée', 'réserves levées')} · ${plural(p().reserveOpen, 'ouverte', 'ouvertes')}`}
        </span>
      </button>
    </li>
  );
}

/** A project held back on this workstation: its name and number with the refusal in place of its figures; it
 *  does not open. */
export function HeldProjectCard(props: { project: Project }) {
  const p = () => props.project;
  return (
    <li class="card project-card project-card-held" data-testid="project-card-held">
      <span class="project-card-head">
        <span>
          <span class={`badge status-${p().status}`}>{STATUS_LABELS[p().status as ProjectStatus] ?? p().status}</span>
          <span class="project-number">{p().number}</span>
          <span class="badge badge-warning">Inaccessible</span>
        </span>
      </span>
      <span class="project-name">{p().name}</span>
      <p class="card-text" role="note">{p().refusal}</p>
    </li>
  );
}
