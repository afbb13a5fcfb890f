// The input documents of each poste ("Données d’entrée"): execution documents (DEX), technical plans (PT) and
// setting-out reports (PVI), and the collection reading of a DEX dossier.
import { For, Show } from 'solid-js';
import type { Project, ProjectRecord } from '../api/projects';
import { INPUT_DESCRIPTIONS, INPUT_SECTIONS } from './rules';
import { SectionDocuments } from './documents';
import { create_listing } from './listing';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows } from '../ui/unreadable';
import './management.css';

export function InputDocuments(props: { project: Project; postes: ProjectRecord[] }) {
  const { items, unreadable, failure, reload, ctx } = create_listing(() => props.project, (all) => all.filter((i) => i.document.section.startsWith('200.')));
  return (
    <article class="card">
      <h2 class="card-title">Documents des postes</h2>
      <ReadFailed what="Documents des postes non lus" message={failure()} onRetry={() => void reload()} />
      <UnreadableRows rows={unreadable()} one="document illisible" many="documents illisibles" />
      <Show when={props.postes.length > 0} fallback={<p class="card-text">Créez d’abord un poste pour y classer ses documents d’exécution, plans techniques et PV d’implantation.</p>}>
        <For each={props.postes.filter((p) => p.id)}>
          {(poste) => (
            <section class="poste-documents" aria-label={`Documents de ${poste.fields.name ?? 'poste'}`}>
              <h3 class="card-title">{poste.fields.name || 'Poste sans nom'}</h3>
              <For each={INPUT_SECTIONS}>
                {(s) => (
                  <SectionDocuments
                    ctx={ctx}
                    section={s}
                    group={poste.id}
                    headingLevel={4}
                    title={`${s.label} · ${INPUT_DESCRIPTIONS[s.code]}`}
                    items={(items() ?? []).filter((i) => i.document.section === s.code && i.document.group === poste.id)}
                  />
                )}
              </For>
            </section>
          )}
        </For>
      </Show>
    </article>
  );
}
