// "Management": the project's quality, health-and-safety and synthesis folders with their sections, the
// counters of expired and soon-expiring entries, and the documents of each section.
import { For, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { ArrowLeft, FolderOpen } from '../ui/icons';
import type { Project } from '../api/projects';
import { FOLDERS, deadline_alerts, due_text, type Folder } from './rules';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows, counted, counted_plural } from '../ui/unreadable';
import { SectionDocuments } from './documents';
import { create_listing } from './listing';
import './management.css';

function today(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

export default function ManagementPanel(props: { project: Project; onBack: () => void; onPlanning: () => void }) {
  const id = createUniqueId();
  const { items, unreadable, failure, reload, ctx } = create_listing(() => props.project);
  const shown = (n: number) => counted(n, unreadable().length);
  const [folder, setFolder] = createSignal<Folder | null>(null);
  const alerts = createMemo(() => deadline_alerts(items() ?? [], today()));
  const inFolder = (f: Folder) => (items() ?? []).filter((i) => f.sections.some((s) => s.code === i.document.section));
  const folderAlert = (f: Folder) => {
    const ids = new Set(inFolder(f).map((i) => i.id));
    return [...alerts().expired, ...alerts().soon].some((g) => (items() ?? []).some((i) => ids.has(i.id) && (i.document.person?.name ?? i.document.title) === g.person));
  };
  return (
    <section class="page" aria-labelledby={id}>
      <div class="page-back">
        <button type="button" class="button secondary" onClick={() => (folder() ? setFolder(null) : props.onBack())}>
          <ArrowLeft size={16} aria-hidden="true" /> {folder() ? 'Management' : props.project.name}
        </button>
      </div>
      <PageHeader id={id} title={folder() ? `${folder()!.code} ${folder()!.label}` : 'Management'} subtitle={`${props.project.number} · ${props.project.name}`} />
      <ReadFailed what="Documents du chantier non lus" message={failure()} onRetry={() => void reload()} testid="management-read-failed" />
      <UnreadableRows rows={unreadable()} one="document illisible" many="documents illisibles" testid="management-unreadable" />
      <Show when={items()} fallback={<Show when={!failure()}><p class="card-text" role="status">Chargement des documents…</p></Show>}>
        <Show when={!folder()}>
          <article class="card">
            <h2 class="card-title">Échéances</h2>
            <p class="card-text">
              <span class="badge badge-danger">{counted_plural(alerts().expired.length, unreadable().length, 'périmé', 'périmés')}</span>{' '}
              <span class="badge badge-warning">{counted_plural(alerts().soon.length, unreadable().length, 'à J-30', 'à J-30')}</span>
            </p>
            <ul class="deadline-list">
              <For each={alerts().expired}>{(g) => <li>{g.person} · {g.kind} : {g.labels.join(', ')} — périmé depuis le {g.date.split('-').reverse().join('/')}</li>}</For>
              <For each={alerts().soon}>{(g) => <li>{g.person} · {g.kind} : {g.labels.join(', ')} — {due_text(g)}</li>}</For>
            </ul>
          </article>
          <ul class="folder-grid">
            <For each={FOLDERS}>
              {(f) => (
                <li>
                  <button type="button" class="folder" onClick={() => (f.planning ? props.onPlanning() : setFolder(f))}>
                    <FolderOpen size={20} aria-hidden="true" />
                    <span>
                      {f.code} {f.label}
                    </span>
                    <span class="card-note">{f.description}</span>
                    <Show when={!f.planning}>
                      <span class="badge">{shown(inFolder(f).filter((i) => !i.document.archived).length)}</span>
                    </Show>
                    <Show when={folderAlert(f)}>
                      <span class="alert-dot" role="img" aria-label="Échéance à surveiller" />
                    </Show>
                  </button>
                </li>
              )}
            </For>
          </ul>
          <Show when={!ctx.canManage}>
            <p class="card-note">Consultation seule : la gestion des documents est réservée aux responsables du chantier ouvert.</p>
          </Show>
        </Show>
        <Show when={folder()}>
          {(f) => (
            <div class="doc-sections">
              <For each={f().sections}>
                {(s) => <SectionDocuments ctx={ctx} section={s} items={(items() ?? []).filter((i) => i.document.section === s.code)} />}
              </For>
            </div>
          )}
        </Show>
      </Show>
    </section>
  );
}
