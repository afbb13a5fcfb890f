// The project's home: its header, its information, its team, its map and its folders.
import { For, Show, createEffect, createSignal, createUniqueId, on } from 'solid-js';
import type { Company } from '../api/companies';
import { STATUS_LABELS, is_open, type Project, type ProjectStatus } from '../api/projects';
import { Logo } from '../ui/logo';
import { ArrowLeft, FolderOpen, MapIcon, Pencil } from '../ui/icons';
import { setProjectsView, type ProjectPanel } from '../nav/project_nav';
import { PAGE_FOLDERS } from './project_panels';
import { ProjectDeletion } from './project_delete';
import { IteSheetsToAttach } from './ite_attach';
import { TeamPanel } from './team_panel';
import { CONTACTS, DETAIL_FIELDS, company_name, reader, setListNotice } from './projects_common';

export function ProjectHome(props: { project: Project; companies: Company[]; go: (panel: ProjectPanel) => void }) {
  const id = createUniqueId();
  const p = () => props.project;
  const company = () => props.companies.find((c) => c.id === p().companyId) ?? null;
  const editable = () => !reader() && is_open(p().status);
  const contacts = () =>
    CONTACTS.filter((c) => p().details[c.key] || p().details[`${c.key}Phone`] || p().details[`${c.key}CompanyId`]);
  const data = () =>
    DETAIL_FIELDS.filter((d) => p().details[d.key]).concat(
      [{ key: 'location', label: 'Localisation' }, { key: 'contact', label: 'Contact' }].filter((d) => p().details[d.key]),
    );
  return (
    <section class="page" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'list' })}>
          <ArrowLeft size={16} aria-hidden="true" /> Chantiers
        </button>
      </div>
      <header class="card project-header">
        <Logo hash={p().details.logoHash || company()?.logoHash} label={company()?.name ?? p().name} size={64} />
        <div class="project-header-body">
          <p class="eyebrow">
            {p().number} · <span class={`badge status-${p().status}`}>{STATUS_LABELS[p().status as ProjectStatus] ?? p().status}</span>
          </p>
          <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
            {p().name}
          </h1>
          <p class="card-text">{company()?.name ?? 'Entreprise à renseigner'}</p>
          <p class="card-text">{p().details.location || p().details.line || 'Localisation à renseigner'}</p>
        </div>
        <Show when={editable()}>
          <div class="button-row">
            <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'form', id: p().id })}>
              <Pencil size={16} aria-hidden="true" /> Modifier le chantier
            </button>
            <ProjectDeletion
              project={p()}
              onDeleted={() => {
                setProjectsView({ kind: 'list' });
                setListNotice(`Chantier « ${p().name} » (${p().number}) supprimé définitivement.`);
              }}
            />
          </div>
        </Show>
      </header>
      <div class="project-columns">
        <article class="card">
          <h2 class="card-title">Informations du chantier</h2>
          <Show
            when={contacts().length > 0 || data().length > 0 || p().details.description || p().details.notes}
            fallback={<p class="card-text">Aucune information complémentaire</p>}
          >
            <div class="contact-grid">
              <For each={contacts()}>
                {(c) => {
                  const cid = () => p().details[`${c.key}CompanyId`];
                  const cname = () => (cid() ? company_name(props.companies, cid()!) ?? 'Entreprise indisponible' : 'Entreprise non renseignée');
                  return (
                    <div class="contact-card">
                      <p class="setting-title">{c.title}</p>
                      <p>{p().details[c.key] || 'Non renseigné'}</p>
                      <p class="card-text">{p().details[`${c.key}Phone`] || 'Téléphone non renseigné'}</p>
                      <p class="card-text">{cname()}</p>
                    </div>
                  );
                }}
              </For>
            </div>
            <dl class="data-list">
              <For each={data()}>
                {(d) => (
                  <div>
                    <dt>{d.label}</dt>
                    <dd>{p().details[d.key]}</dd>
                  </div>
                )}
              </For>
            </dl>
            <Show when={p().details.description}>
              <p class="pre-line">{p().details.description}</p>
            </Show>
            <Show when={p().details.notes}>
              <p class="pre-line card-note">{p().details.notes}</p>
            </Show>
          </Show>
        </article>
        <TeamPanel projectId={p().id} />
      </div>
      <IteSheetsToAttach projectId={p().id} editable={editable()} />
      <article class="card map-card">
        <div>
          <h2 class="card-title">Carte du chantier</h2>
          <p class="card-text">Repères, postes, signaux, accès et zones de travaux sur fond IGN.</p>
        </div>
        <button type="button" class="button primary" onClick={() => props.go('carte')}>
          <MapIcon size={16} aria-hidden="true" /> Ouvrir la carte
        </button>
      </article>
      <h2 class="section-title">Dossiers du chantier</h2>
      <ul class="folder-grid">
        <For each={PAGE_FOLDERS}>
          {(f) => {
            // Read beside the page rather than as a resource, which would hold the whole page back; a note that
            // cannot be read leaves the folder as it is (the panel says why once opened).
            const [note, setNote] = createSignal<string | null>(null);
            createEffect(on(() => p().id, (projectId) => {
              setNote(null);
              f.note?.(projectId).then((text) => projectId === p().id && setNote(text), () => undefined);
            }));
            return (
              <li>
                <button
                  type="button"
                  class="folder"
                  disabled={!f.panel && !f.open}
                  aria-describedby={f.panel || f.open ? undefined : `${id}-soon`}
                  onClick={() => (f.open ? f.open(p().id) : f.panel && props.go(f.panel))}
                >
                  <FolderOpen size={20} aria-hidden="true" />
                  <span>{f.label}</span>
                  <Show when={note()}>
                    <span class="card-note">{note()}</span>
                  </Show>
                  <Show when={!f.panel && !f.open}>
                    <span class="badge badge-info">Bientôt disponible</span>
                  </Show>
                </button>
              </li>
            );
          }}
        </For>
      </ul>
      <p id={`${id}-soon`} class="visually-hidden">
        Ce dossier fait partie des prochaines étapes de développement.
      </p>
    </section>
  );
}
