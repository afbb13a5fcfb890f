// The tab "Catalogue": the notices of the library, filtered and searched, the selected one beside them, and
// the managers' tools (import, organisation, new notice, backup).
import { For, Show, createEffect, createMemo, createSignal } from 'solid-js';
import { referenceTarget, setReferenceTarget } from '../nav/frame_state';
import { references_api, type Library } from '../api/references';
import { message_of } from '../bridge';
import { PdfViewer } from '../pdf/pdf_viewer';
import { document_of, filter_documents, local_pdf_count, type Filter } from './model';
import { CatalogImport, ContentSearch, FileList, type Opening } from './library_tools';
import { NOTICE_DRAFT_FORM, NOTICE_DRAFT_SPACE, NoticeForm, type TypedNotice } from './notice_form';
import { EDITION_DRAFT_FORM, type TypedEdition } from './edition_form';
import { WaitingInputs, waiting_inputs } from '../session/form_draft';
import { is_new_key } from '../session/draft_rules';
import type { DraftEntry } from '../session/drafts';
import { ImportPdf } from './import_pdf';
import { Organise } from './organise';
import { Notice, type NoticeResume } from './notice';
import type { Run } from './failures';

type CatalogueDialog = { kind: 'import' } | { kind: 'organise' } | { kind: 'create'; resumed?: DraftEntry<TypedNotice> } | { kind: 'open'; opening: Opening };

export function Catalogue(props: { library: Library | null; run: Run; setNotice: (t: string) => void }) {
  const [filter, setFilter] = createSignal<Filter>('all');
  const [query, setQuery] = createSignal('');
  const [selected, setSelected] = createSignal<string | null>(null);
  // One dialog at a time: the PDF import, the organisation, a new notice or a file open in the viewer.
  const [dialog, setDialog] = createSignal<CatalogueDialog | null>(null);
  const opening = () => { const d = dialog(); return d?.kind === 'open' ? d.opening : null; };
  const setOpening = (opening: Opening) => setDialog({ kind: 'open', opening });
  const close = () => setDialog(null);
  const creating = () => { const d = dialog(); return d?.kind === 'create' ? d : null; };
  const docs = createMemo(() => filter_documents(props.library?.documents ?? [], filter(), query()));
  // Opened at a code (a reference card's library action): that notice is shown; an unknown code is searched.
  createEffect(() => {
    const code = referenceTarget();
    const library = props.library;
    if (!code || !library) return;
    setReferenceTarget(null);
    const found = document_of(library.documents, code);
    setFilter('all');
    setQuery(found ? '' : code);
    setSelected(found?.id ?? null);
  });
  const doc = () => props.library?.documents.find((d) => d.id === selected()) ?? null;
  const manage = () => !!props.library?.canManage;
  // Notices and editions typed and not saved (a reload, a closed tab), each taken back in one tap: a new notice
  // reopens its form with it; another shows its notice with its form open on it; an edition shows its notice with
  // the edition's dialog open on it (and is listed there, not here, once its notice is shown).
  const [resume, setResume] = createSignal<NoticeResume | null>(null);
  const waiting = waiting_inputs<unknown>([NOTICE_DRAFT_FORM, EDITION_DRAFT_FORM], NOTICE_DRAFT_SPACE, () => [dialog()?.kind !== 'create', selected(), resume()]);
  const noticeOf = (e: { form: string; key: string; value: unknown }) => (e.form === EDITION_DRAFT_FORM ? (e.value as TypedEdition).documentId : e.key);
  const resumeInput = (e: DraftEntry<unknown> & { form: string }) => {
    if (e.form === NOTICE_DRAFT_FORM && is_new_key(e.key)) return setDialog({ kind: 'create', resumed: e as DraftEntry<TypedNotice> });
    setResume({ form: e.form, documentId: noticeOf(e), entry: e });
    setSelected(noticeOf(e));
  };

  // The core shows its folder dialog "Dossier de sauvegarde" itself, once it knows the user may back up: the
  // backup goes only into a folder that dialog answered. Cancelled, it answers nothing.
  const backup = async () => {
    try {
      const path = await references_api.backup_reference_library('');
      if (path) props.setNotice(`Sauvegarde créée : ${path}`);
    } catch (failure) {
      props.setNotice(message_of(failure));
    }
  };

  return (
    <div class="stack">
      <WaitingInputs
        waiting={waiting}
        hidden={!manage() || dialog()?.kind === 'create'}
        only={(e) => e.form !== EDITION_DRAFT_FORM || noticeOf(e) !== selected()}
        onResume={resumeInput}
      />
      <Show when={manage()}>
        <div class="button-row">
          <button type="button" class="button primary" onClick={() => setDialog({ kind: 'import' })}>
            Importer un référentiel PDF
          </button>
          <button type="button" class="button secondary" onClick={() => setDialog({ kind: 'organise' })}>
            Organiser la bibliothèque
          </button>
          <button type="button" class="button secondary" onClick={() => setDialog({ kind: 'create' })}>
            Nouvelle notice
          </button>
          <CatalogImport run={props.run} notice={props.setNotice} />
          <button type="button" class="button secondary" onClick={() => void backup()}>
            Sauvegarder la base et les PDF
          </button>
        </div>
      </Show>
      <div class="toolbar">
        <div class="field">
          <label class="field-label" for="ref-filter">Notices affichées</label>
          <select id="ref-filter" class="input select" value={filter()} onChange={(e) => setFilter(e.currentTarget.value as Filter)}>
            <option value="all">Toutes les notices</option>
            <option value="official">Catalogue officiel courant</option>
            <option value="local">Brouillons locaux</option>
            <option value="withdrawn">Retirés — consultation historique</option>
          </select>
        </div>
        <div class="field">
          <label class="field-label" for="ref-search">Rechercher un référentiel</label>
          <input id="ref-search" class="input" type="search" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        </div>
      </div>
      <ContentSearch onOpen={setOpening} unindexed={local_pdf_count(props.library?.documents ?? [])} />
      <FileList onOpen={setOpening} />
      <div class="references-layout">
        <ul class="record-list references-list" aria-label="Notices">
          <For each={docs()} fallback={<li class="card-text">Aucune notice à afficher.</li>}>
            {(d) => (
              <li>
                <button type="button" class="link-button" aria-current={selected() === d.id ? 'true' : undefined} onClick={() => setSelected(d.id)}>
                  {d.number} · {String(d.title ?? '')}
                </button>
                <span class="card-note">
                  {d.origin === 'official' ? ' · Officiel' : ' · Local'}
                  {d.archived ? ' · Archivé' : ''}
                  {d.withdrawn ? ' · Retiré' : ''}
                </span>
              </li>
            )}
          </For>
        </ul>
        <Show when={doc()}>
          {(d) => (
            <Notice library={props.library!} doc={d()} manage={manage()} run={props.run} onGone={() => setSelected(null)} onOpen={setOpening}
              resume={resume()} onResumed={() => setResume(null)} />
          )}
        </Show>
      </div>
      <Show when={dialog()?.kind === 'import'}>
        <ImportPdf
          onClose={close}
          onDone={async (data) => {
            const ok = await props.run(
              () => references_api.change_reference({ action: 'importPdf', id: null, revision: null, data }),
              'Enregistré dans votre bibliothèque. La publication nécessite ensuite une validation.',
            );
            if (ok) close();
          }}
        />
      </Show>
      <Show when={dialog()?.kind === 'organise'}>
        <Organise library={props.library!} run={props.run} onClose={close} />
      </Show>
      <Show when={creating()}>
        {(c) => (
          <NoticeForm
            doc={null}
            resumed={c().resumed}
            onClose={close}
            onSave={async (data) =>
              !!(await props.run(() => references_api.change_reference({ action: 'document', id: null, revision: null, data: { ...data } }), 'Notice enregistrée.'))}
          />
        )}
      </Show>
      <Show when={opening()}>{(o) => <PdfViewer {...o()} onClose={close} />}</Show>
    </div>
  );
}
