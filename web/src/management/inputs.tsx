// The input documents of each poste ("Données d’entrée"): execution documents (DEX), technical plans (PT) and
// setting-out reports (PVI), and the collection reading of a DEX dossier.
import { For, Show, createSignal, onCleanup, onMount } from 'solid-js';
import { toast_failure } from '../ui/toast';
import { BUS, on } from '../events';
import { is_open, type Project, type ProjectRecord } from '../api/projects';
import { management_api, type DocumentItem } from '../api/management';
import { INPUT_DESCRIPTIONS, INPUT_SECTIONS } from './rules';
import { SectionDocuments, type SectionContext } from './documents';
import './management.css';

export function InputDocuments(props: { project: Project; postes: ProjectRecord[] }) {
  const [items, setItems] = createSignal<DocumentItem[]>([]);
  const [canManage, setCanManage] = createSignal(false);
  const [ocr, setOcr] = createSignal(false);
  const reload = async () => {
    try {
      const l = await management_api.management_list(props.project.id);
      setItems(l.items.filter((i) => i.document.section.startsWith('200.')));
      setCanManage(!!l.canManage && is_open(props.project.status));
      setOcr(!!l.ocr);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  onMount(() => void reload());
  onCleanup(on(BUS.businessSynced, () => void reload()));
  const ctx: SectionContext = {
    get projectId() { return props.project.id; },
    get projectNumber() { return props.project.number; },
    get canManage() { return canManage(); },
    get ocr() { return ocr(); },
    reload,
  };
  return (
    <article class="card">
      <h2 class="card-title">Documents des postes</h2>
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
                    items={items().filter((i) => i.document.section === s.code && i.document.group === poste.id)}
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
