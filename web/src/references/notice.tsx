// One notice of the catalogue: its editions, links, usages and history, and the managers' actions on it.
import { For, Show, createEffect, createSignal, untrack } from 'solid-js';
import { references_api, type Library } from '../api/references';
import { confirm } from '../ui/confirm';
import { format_date_time } from '../ui/format';
import type { LibraryDocument, LibraryEdition } from '../ns1/symbol_index';
import { HISTORY_LABELS, RELATION_KINDS, category_path } from './model';
import { EditionPanel } from './editions';
import type { Opening } from './library_tools';
import { NOTICE_DRAFT_FORM, NOTICE_DRAFT_SPACE, NoticeForm, type NoticeFields, type TypedNotice } from './notice_form';
import { EDITION_DRAFT_FORM, EditionForm, type TypedEdition } from './edition_form';
import type { DraftEntry } from '../session/drafts';
import { WaitingInputs, waiting_inputs } from '../session/form_draft';
import { ClassifyForm } from './classify_form';
import { LinkForm } from './link_form';
import { DeleteImport } from './delete_import';
import type { Run } from './failures';

type NoticeDialog =
  | { kind: 'notice'; resumed?: DraftEntry<TypedNotice> }
  | { kind: 'edition'; edition: LibraryEdition | null; resumed?: DraftEntry<TypedEdition> }
  | { kind: 'classify' }
  | { kind: 'link' }
  | { kind: 'deleteImport'; edition: LibraryEdition };

/** A kept input of a notice's form or of one of its editions, taken back from the library's list. */
export interface NoticeResume {
  form: string;
  documentId: string;
  entry: DraftEntry<unknown>;
}

export function Notice(props: {
  library: Library; doc: LibraryDocument; manage: boolean; run: Run; onGone: () => void; onOpen: (o: Opening) => void;
  /** An input of this notice to open in its dialog at once; `onResumed` says it was. */
  resume?: NoticeResume | null;
  onResumed?: () => void;
}) {
  const d = () => props.doc;
  // One dialog at a time: an edition's metadata (a new one: null), the classification, a link, the deletion
  // of an import or the notice itself.
  const [dialog, setDialog] = createSignal<NoticeDialog | null>(null);
  const edition = () => { const x = dialog(); return x?.kind === 'edition' ? x : null; };
  const noticeDialog = () => { const x = dialog(); return x?.kind === 'notice' ? x : null; };
  const deleting = () => { const x = dialog(); return x?.kind === 'deleteImport' ? x.edition : null; };
  const close = () => setDialog(null);
  const official = () => d().origin === 'official';
  const revision = () => Number(d().revision ?? 0);
  const relations = () => ((props.library.relations as Record<string, unknown>[] | undefined) ?? []).filter((r) => r.source_id === d().id || r.target_id === d().id);
  const history = () => ((props.library.history as Record<string, unknown>[] | undefined) ?? []).filter((h) => h.document_id === d().id);
  const categories = () => ((d().categories as { id: string }[] | undefined) ?? []).map((c) => category_path(props.library.categories, c.id));
  // Editions typed and not saved (a reload, a closed tab): offered back on their notice, taken back in their dialog.
  const waiting = waiting_inputs<TypedEdition>([EDITION_DRAFT_FORM], NOTICE_DRAFT_SPACE, () => dialog()?.kind !== 'edition');
  const editionOf = (key: string) => (d().editions ?? []).find((e) => String(e.id) === key);
  const ours = (e: { key: string; value: TypedEdition }) => e.value?.documentId === d().id;
  const resumeEdition = (e: DraftEntry<TypedEdition>) => setDialog({ kind: 'edition', edition: editionOf(e.key) ?? null, resumed: e });
  // Taken back from the library's list: its dialog opens with it, in one tap.
  createEffect(() => {
    const r = props.resume;
    if (!r || r.documentId !== d().id) return;
    untrack(() => {
      if (r.form === NOTICE_DRAFT_FORM) setDialog({ kind: 'notice', resumed: r.entry as DraftEntry<TypedNotice> });
      else resumeEdition(r.entry as DraftEntry<TypedEdition>);
      props.onResumed?.();
    });
  });

  const archive = () =>
    props.run(() => references_api.change_reference({ action: 'archive', id: d().id, revision: revision(), data: { archived: !d().archived } }));
  const remove = async () => {
    const ok = await confirm(
      `Supprimer ${d().number} ?`,
      'Ce référentiel sera retiré de la bibliothèque. Les copies déjà rattachées aux fiches et aux publications resteront conservées.',
      'Supprimer',
      true,
    );
    if (!ok) return;
    if (await props.run(() => references_api.change_reference({ action: 'deleteDocument', id: d().id, revision: revision(), data: {} }))) props.onGone();
  };
  const prepare = () =>
    props.run(
      () => references_api.change_reference({ action: 'prepareOfficialUpdate', id: d().id, revision: null, data: {} }),
      `Brouillon de ${d().number} ouvert. Vous pouvez modifier sa notice ou son classement ci-dessous. La version officielle reste conservée.`,
    );

  return (
    <article class="card stack" aria-label={`Notice ${d().number}`}>
      <h2 class="card-title">
        {d().number} · {String(d().title ?? '')}
      </h2>
      <Show when={categories().length}>
        <p class="card-note">Classement : {categories().join(' ; ')}</p>
      </Show>
      <Show when={props.manage}>
        <div class="button-row">
          <Show
            when={!official()}
            fallback={
              <button type="button" class="button secondary" onClick={() => void prepare()}>
                Préparer la publication de cette notice
              </button>
            }
          >
            <button type="button" class="button secondary" onClick={() => setDialog({ kind: 'notice' })}>
              Modifier la notice
            </button>
            <button type="button" class="button secondary" onClick={() => setDialog({ kind: 'edition', edition: null })}>
              Ajouter une édition
            </button>
            <button type="button" class="button secondary" onClick={() => setDialog({ kind: 'classify' })}>
              Classer le document
            </button>
            <button type="button" class="button secondary" onClick={() => setDialog({ kind: 'link' })}>
              Lier à un document
            </button>
            <button type="button" class="button secondary" onClick={() => void archive()}>
              {d().archived ? 'Restaurer' : 'Archiver'}
            </button>
            <button type="button" class="button secondary" onClick={() => void remove()}>
              Supprimer le référentiel
            </button>
          </Show>
        </div>
        <Show when={!d().archived}>
          <p class="card-note">Les éditions, fichiers et usages seront conservés.</p>
        </Show>
      </Show>
      <WaitingInputs
        waiting={waiting}
        hidden={!props.manage || official() || dialog()?.kind === 'edition'}
        only={ours}
        onResume={resumeEdition}
      />
      <For each={d().editions ?? []}>
        {(e) => (
          <EditionPanel
            doc={d()}
            edition={e}
            manage={props.manage}
            run={props.run}
            onOpen={(reference) => props.onOpen({ reference })}
            onEdit={() => setDialog({ kind: 'edition', edition: e })}
            onDelete={() => setDialog({ kind: 'deleteImport', edition: e })}
          />
        )}
      </For>
      <h3 class="section-title">Documents associés et liens entrants</h3>
      <Show when={relations().length} fallback={<p class="card-note">Aucun lien.</p>}>
        <ul>
          <For each={relations()}>
            {(r) => {
              const other = props.library.documents.find((x) => x.id === (r.source_id === d().id ? r.target_id : r.source_id));
              return (
                <li>
                  {RELATION_KINDS[String(r.kind)] ?? String(r.kind)} · {other ? `${other.number} · ${String(other.title ?? '')}` : '—'}
                  {r.source_id === d().id ? '' : ' (lien entrant)'}
                </li>
              );
            }}
          </For>
        </ul>
      </Show>
      <h3 class="section-title">Usages déclarés</h3>
      <p class="card-note">
        Aucun rattachement n’est déduit des calculs. Les documents complémentaires effectivement utilisés doivent être déclarés séparément.
      </p>
      <p class="card-note">Les fiches publiées avant la déclaration documentaire ne sont pas requalifiées rétroactivement.</p>
      <details>
        <summary>Historique</summary>
        <ul>
          <For each={history()}>
            {(h) => (
              <li>
                {HISTORY_LABELS[String(h.operation)] ?? String(h.operation)} · {format_date_time(String(h.created_at))} · {String(h.actor ?? '')}
              </li>
            )}
          </For>
        </ul>
      </details>
      <Show when={edition()}>
        {(ed) => (
          <EditionForm
            documentId={d().id}
            notice={d().number}
            edition={ed().edition}
            resumed={ed().resumed}
            onClose={close}
            onSave={async (label, metadata) => {
              const e = ed().edition;
              const ok = await props.run(() =>
                references_api.change_reference({
                  action: 'edition',
                  id: e?.id ?? null,
                  revision: e ? Number(e.revision ?? 0) : null,
                  data: { documentId: d().id, label, metadata },
                }),
                'Édition enregistrée.',
              );
              return !!ok;
            }}
          />
        )}
      </Show>
      <Show when={dialog()?.kind === 'classify'}>
        <ClassifyForm
          library={props.library}
          doc={d()}
          onClose={close}
          onSave={async (ids) => {
            if (await props.run(() => references_api.change_reference({ action: 'classify', id: d().id, revision: revision(), data: { categories: ids } })))
              close();
          }}
        />
      </Show>
      <Show when={dialog()?.kind === 'link'}>
        <LinkForm
          library={props.library}
          doc={d()}
          onClose={close}
          onSave={async (targetId, kind) => {
            const ok = await props.run(() =>
              references_api.change_reference({ action: 'relation', id: null, revision: null, data: { sourceId: d().id, targetId, kind, provenance: 'Déclaration administrateur', qualification: 'Document associé' } }),
            );
            if (ok) close();
          }}
        />
      </Show>
      <Show when={deleting()}>
        {(e) => (
          <DeleteImport
            edition={e()}
            onClose={close}
            onConfirm={async () => {
              const edition = e();
              // The dialog closes either way: a refusal is shown on the notice.
              close();
              await props.run(() =>
                references_api.change_reference({ action: 'deleteEdition', id: edition.id, revision: Number(edition.revision ?? 0), data: { confirmation: 'SUPPRIMER' } }),
              );
            }}
          />
        )}
      </Show>
      <Show when={noticeDialog()}>
        {(n) => (
          <NoticeForm
            doc={d()}
            resumed={n().resumed}
            onClose={close}
            onSave={async (data: NoticeFields) =>
              !!(await props.run(() => references_api.change_reference({ action: 'document', id: d().id, revision: revision(), data: { ...data } })))}
          />
        )}
      </Show>
    </article>
  );
}
