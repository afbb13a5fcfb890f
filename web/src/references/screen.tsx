// The area "Référentiels": the local library of reference documents (notices, editions, files, links,
// classification, usages) with its catalogue editor for managers, the full-text search in the indexed PDF
// pages, and the exchange with the official library of the documentary server.
import { For, Match, Show, Switch, createEffect, createMemo, createSignal, createUniqueId, onMount } from 'solid-js';
import { referenceTarget, setReferenceTarget } from '../nav/frame_state';
import { references_api, type Library, type RemoteStatus } from '../api/references';
import { message_of } from '../bridge';
import { NOT_DONE, step_failure } from './failures';
import { BUS, emit } from '../events';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { format_date_time } from '../ui/format';
import { PdfViewer } from '../pdf/pdf_viewer';
import { metadata_of, type LibraryDocument, type LibraryEdition } from '../ns1/symbol_index';
import {
  EDITION_DATES, EDITION_FIELDS, shown_edition_date, stored_edition_date, HISTORY_LABELS, RELATION_KINDS, REVIEW_STEPS, category_path, document_of, dropped_pdf, filter_documents, FORGET_TOKEN, FORGOTTEN_TOKEN, identity_conflicts_text, progress_line, review_lines, sent_batch, local_pdf_count, review_required, type Filter,
} from './model';
import { EditionPanel } from './editions';
import { CatalogImport, ContentSearch, FileList, type Opening } from './library_tools';
import { NOTICE_DRAFT_FORM, NOTICE_DRAFT_SPACE, NoticeForm, type NoticeFields } from './notice_form';
import { NEW_RECORD, WaitingInputs, waiting_inputs } from '../session/form_draft';
import '../library.css';
import { FieldError, Notice as StatusNotice } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { Tabs } from '../ui/tabs';

export function ReferencesScreen() {
  const id = createUniqueId();
  const [tab, setTab] = createSignal<'catalogue' | 'official'>('catalogue');
  const [library, setLibrary] = createSignal<Library | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const reload = async () => {
    try {
      setLibrary(await references_api.reference_library());
      setError(null);
    } catch (failure) {
      setLibrary((l) => l ?? { documents: [], categories: [], canManage: false });
      setError(message_of(failure));
    }
  };
  onMount(() => void reload());
  // An action answers NOT_DONE when the user stopped it at a question: nothing was done, nothing is told.
  const run = async (f: () => Promise<unknown>, done?: string) => {
    try {
      if ((await f()) === NOT_DONE) return false;
      setNotice(done ?? null);
      setError(null);
      await reload();
      // The other screens that read the library (the NS1 catalogue's sources) read it again.
      emit(BUS.referencesChanged);
      return true;
    } catch (failure) {
      // The line of an earlier success is no longer what the screen has to say.
      setNotice(null);
      setError(message_of(failure));
      return false;
    }
  };
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Référentiels" subtitle="Bibliothèque des documents de référence, de leurs éditions et de leurs PDF." />
      <Tabs
        label="Espaces des référentiels"
        tabs={[{ id: 'catalogue' as const, label: 'Catalogue' }, { id: 'official' as const, label: 'Bibliothèque officielle' }]}
        selected={tab()}
        onSelect={(t) => {
          setTab(t);
          // The official library may have brought or removed notices meanwhile.
          if (t === 'catalogue') void reload();
        }}
      />
      <FieldError message={error()} />
      <StatusNotice message={notice()} />
      <Switch>
        <Match when={tab() === 'catalogue'}>
          <Catalogue library={library()} run={run} setNotice={setNotice} />
        </Match>
        <Match when={tab() === 'official'}>
          <Official run={run} />
        </Match>
      </Switch>
    </section>
  );
}

type Run = (f: () => Promise<unknown>, done?: string) => Promise<boolean>;

function Catalogue(props: { library: Library | null; run: Run; setNotice: (t: string) => void }) {
  const [filter, setFilter] = createSignal<Filter>('all');
  const [query, setQuery] = createSignal('');
  const [selected, setSelected] = createSignal<string | null>(null);
  const [importing, setImporting] = createSignal(false);
  const [organising, setOrganising] = createSignal(false);
  const [opening, setOpening] = createSignal<Opening | null>(null);
  const [creating, setCreating] = createSignal(false);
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
  // Notices typed and not saved (a reload, a closed tab): a new one reopens its form, another shows its notice,
  // whose form offers the input back.
  const waiting = waiting_inputs<unknown>([NOTICE_DRAFT_FORM], NOTICE_DRAFT_SPACE, () => creating());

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
        hidden={!manage() || creating()}
        onResume={(e) => (e.key === NEW_RECORD ? setCreating(true) : setSelected(e.key))}
      />
      <Show when={manage()}>
        <div class="button-row">
          <button type="button" class="button primary" onClick={() => setImporting(true)}>
            Importer un référentiel PDF
          </button>
          <button type="button" class="button secondary" onClick={() => setOrganising(true)}>
            Organiser la bibliothèque
          </button>
          <button type="button" class="button secondary" onClick={() => setCreating(true)}>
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
          {(d) => <Notice library={props.library!} doc={d()} manage={manage()} run={props.run} onGone={() => setSelected(null)} onOpen={setOpening} />}
        </Show>
      </div>
      <Show when={importing()}>
        <ImportPdf
          onClose={() => setImporting(false)}
          onDone={async (data) => {
            const ok = await props.run(
              () => references_api.change_reference({ action: 'importPdf', id: null, revision: null, data }),
              'Enregistré dans votre bibliothèque. La publication nécessite ensuite une validation.',
            );
            if (ok) setImporting(false);
          }}
        />
      </Show>
      <Show when={organising()}>
        <Organise library={props.library!} run={props.run} onClose={() => setOrganising(false)} />
      </Show>
      <Show when={creating()}>
        <NoticeForm
          doc={null}
          onClose={() => setCreating(false)}
          onSave={async (data) => {
            const ok = await props.run(() => references_api.change_reference({ action: 'document', id: null, revision: null, data: { ...data } }), 'Notice enregistrée.');
            if (ok) setCreating(false);
            return !!ok;
          }}
        />
      </Show>
      <Show when={opening()}>{(o) => <PdfViewer {...o()} onClose={() => setOpening(null)} />}</Show>
    </div>
  );
}

function Notice(props: { library: Library; doc: LibraryDocument; manage: boolean; run: Run; onGone: () => void; onOpen: (o: Opening) => void }) {
  const d = () => props.doc;
  const [edition, setEdition] = createSignal<{ edition: LibraryEdition | null } | null>(null);
  const [classifying, setClassifying] = createSignal(false);
  const [linking, setLinking] = createSignal(false);
  const [deleting, setDeleting] = createSignal<LibraryEdition | null>(null);
  const [editing, setEditing] = createSignal(false);
  const official = () => d().origin === 'official';
  const revision = () => Number(d().revision ?? 0);
  const relations = () => ((props.library.relations as Record<string, unknown>[] | undefined) ?? []).filter((r) => r.source_id === d().id || r.target_id === d().id);
  const history = () => ((props.library.history as Record<string, unknown>[] | undefined) ?? []).filter((h) => h.document_id === d().id);
  const categories = () => ((d().categories as { id: string }[] | undefined) ?? []).map((c) => category_path(props.library.categories, c.id));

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
            <button type="button" class="button secondary" onClick={() => setEditing(true)}>
              Modifier la notice
            </button>
            <button type="button" class="button secondary" onClick={() => setEdition({ edition: null })}>
              Ajouter une édition
            </button>
            <button type="button" class="button secondary" onClick={() => setClassifying(true)}>
              Classer le document
            </button>
            <button type="button" class="button secondary" onClick={() => setLinking(true)}>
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
      <For each={d().editions ?? []}>
        {(e) => (
          <EditionPanel
            doc={d()}
            edition={e}
            manage={props.manage}
            run={props.run}
            onOpen={(reference) => props.onOpen({ reference })}
            onEdit={() => setEdition({ edition: e })}
            onDelete={() => setDeleting(e)}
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
            edition={ed().edition}
            onClose={() => setEdition(null)}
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
              if (ok) setEdition(null);
            }}
          />
        )}
      </Show>
      <Show when={classifying()}>
        <ClassifyForm
          library={props.library}
          doc={d()}
          onClose={() => setClassifying(false)}
          onSave={async (ids) => {
            if (await props.run(() => references_api.change_reference({ action: 'classify', id: d().id, revision: revision(), data: { categories: ids } })))
              setClassifying(false);
          }}
        />
      </Show>
      <Show when={linking()}>
        <LinkForm
          library={props.library}
          doc={d()}
          onClose={() => setLinking(false)}
          onSave={async (targetId, kind) => {
            const ok = await props.run(() =>
              references_api.change_reference({ action: 'relation', id: null, revision: null, data: { sourceId: d().id, targetId, kind, provenance: 'Déclaration administrateur', qualification: 'Document associé' } }),
            );
            if (ok) setLinking(false);
          }}
        />
      </Show>
      <Show when={deleting()}>
        {(e) => (
          <DeleteImport
            edition={e()}
            onClose={() => setDeleting(null)}
            onConfirm={async () => {
              const edition = e();
              // The dialog closes either way: a refusal is shown on the notice.
              setDeleting(null);
              await props.run(() =>
                references_api.change_reference({ action: 'deleteEdition', id: edition.id, revision: Number(edition.revision ?? 0), data: { confirmation: 'SUPPRIMER' } }),
              );
            }}
          />
        )}
      </Show>
      <Show when={editing()}>
        <NoticeForm
          doc={d()}
          onClose={() => setEditing(false)}
          onSave={async (data: NoticeFields) => {
            const ok = await props.run(() => references_api.change_reference({ action: 'document', id: d().id, revision: revision(), data: { ...data } }));
            if (ok) setEditing(false);
            return !!ok;
          }}
        />
      </Show>
    </article>
  );
}

/** Deleting an unused import asks for "SUPPRIMER" typed in upper case. */
function DeleteImport(props: { edition: LibraryEdition; onClose: () => void; onConfirm: () => void }) {
  const [typed, setTyped] = createSignal('');
  return (
    <Modal title={`Supprimer l’import ${props.edition.label} ?`} onClose={props.onClose}>
      <div class="form-stack">
        <p class="dialog-text">Seul un import inutilisé et sans dépendance conservée peut être supprimé. Saisissez SUPPRIMER pour confirmer.</p>
        <div class="field">
          <label class="field-label" for="ref-delete-confirm">Confirmation</label>
          <input id="ref-delete-confirm" class="input" autocomplete="off" value={typed()} onInput={(e) => setTyped(e.currentTarget.value)} />
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={props.onConfirm} disabled={typed() !== 'SUPPRIMER'}>
          Supprimer l’import
        </DialogActions>
      </div>
    </Modal>
  );
}

function ImportPdf(props: { onClose: () => void; onDone: (data: Record<string, unknown>) => void }) {
  const [path, setPath] = createSignal<string | null>(null);
  const [number, setNumber] = createSignal('');
  const [title, setTitle] = createSignal('');
  const [label, setLabel] = createSignal('');
  const [check, setCheck] = createSignal<string | null>(null);
  const take = async (chosen: string) => {
    setPath(chosen);
    try {
      const info = await references_api.inspect_reference_pdf(chosen);
      setCheck(typeof info.pages === 'number' ? `${info.pages} page${Number(info.pages) > 1 ? 's' : ''} · PDF accepté` : 'PDF accepté');
    } catch (failure) {
      setCheck(message_of(failure));
    }
  };
  const pick = async () => {
    const chosen = await choose_file(FILE_DIALOGS.referencePdf);
    if (chosen) await take(chosen);
  };
  const drop = (e: DragEvent) => {
    e.preventDefault();
    const files = Array.from(e.dataTransfer?.files ?? []) as (File & { path?: string })[];
    const d = dropped_pdf(files.map((f) => ({ name: f.name, path: f.path })));
    if ('error' in d) setCheck(d.error);
    else if ('path' in d) void take(d.path);
    else void pick();
  };
  return (
    <Modal title="Importer un référentiel PDF" onClose={props.onClose} wide>
      <form
        class="form-stack"
        onDragOver={(e) => e.preventDefault()}
        onDrop={drop}
        onSubmit={(e) => {
          e.preventDefault();
          if (path() && number().trim() && title().trim()) props.onDone({ number: number().trim(), title: title().trim(), label: label().trim(), path: path() });
        }}
      >
        <p class="card-text">
          Choisissez le PDF, puis recopiez sa référence et son titre depuis la couverture. Sa diffusion exige une revue explicite des sources ; les relations techniques suivent une revue distincte.
        </p>
        <p class="card-note">Aucune portée normative n’est déduite du nom du fichier.</p>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => void pick()}>
            Choisir le PDF
          </button>
          <span class="card-text">{path() ?? ''}</span>
        </div>
        <Show when={check()}>
          <p class="card-note" role="status">{check()}</p>
        </Show>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="ref-number">Numéro de référence</label>
            <input id="ref-number" class="input" value={number()} onInput={(e) => setNumber(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="ref-title">Titre</label>
            <input id="ref-title" class="input" value={title()} onInput={(e) => setTitle(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="ref-label">N° de version</label>
            <input id="ref-label" class="input" value={label()} onInput={(e) => setLabel(e.currentTarget.value)} />
          </div>
        </div>
        <DialogActions onCancel={props.onClose} submit disabled={!path() || !number().trim() || !title().trim()}>
          Importer
        </DialogActions>
      </form>
    </Modal>
  );
}

function EditionForm(props: { edition: LibraryEdition | null; onClose: () => void; onSave: (label: string, metadata: Record<string, unknown>) => void }) {
  const start = props.edition ? metadata_of(props.edition) : {};
  const [label, setLabel] = createSignal(props.edition?.label ?? '');
  const [values, setValues] = createSignal<Record<string, string>>(
    Object.fromEntries(
      EDITION_FIELDS.map((f) => {
        const v = start[f.key];
        if (typeof v === 'string') return [f.key, EDITION_DATES.includes(f.key) ? shown_edition_date(v) : v];
        return [f.key, typeof v === 'boolean' ? (v ? 'yes' : 'no') : ''];
      }),
    ),
  );
  const [error, setError] = createSignal<string | null>(null);
  const submit = (e: Event) => {
    e.preventDefault();
    if (!label().trim()) {
      setError('Veuillez renseigner « N° de version ».');
      return;
    }
    const metadata: Record<string, unknown> = { ...start };
    for (const f of EDITION_FIELDS) {
      const v = values()[f.key];
      if (f.yesNo) metadata[f.key] = v === 'yes' ? true : v === 'no' ? false : null;
      else if (EDITION_DATES.includes(f.key)) {
        const date = stored_edition_date(v, typeof start[f.key] === 'string' ? (start[f.key] as string) : '');
        if (date === null) {
          setError(`Veuillez saisir « ${f.label} » au format JJ/MM/AAAA.`);
          return;
        }
        metadata[f.key] = date;
      } else metadata[f.key] = v;
    }
    props.onSave(label().trim(), metadata);
  };
  return (
    <Modal title={props.edition ? 'Modifier les métadonnées de l’édition' : 'Ajouter une édition'} onClose={props.onClose} wide>
      <form class="form-stack" onSubmit={submit} noValidate>
        <p class="card-text">Renseignez les informations du document. Pour les dates : JJ/MM/AAAA ; pour l’application, une date ou Dès réception.</p>
        <div class="field">
          <label class="field-label" for="edition-label">N° de version</label>
          <input id="edition-label" class="input" required value={label()} onInput={(e) => setLabel(e.currentTarget.value)} />
        </div>
        <div class="field-grid">
          <For each={EDITION_FIELDS}>
            {(f) => (
              <div class="field">
                <label class="field-label" for={`edition-${f.key}`}>{f.label}</label>
                <Show
                  when={f.yesNo}
                  fallback={<input id={`edition-${f.key}`} class="input" value={values()[f.key]} onInput={(e) => { const v = e.currentTarget.value; setValues((x) => ({ ...x, [f.key]: v })); }} />}
                >
                  <select id={`edition-${f.key}`} class="input select" value={values()[f.key]} onChange={(e) => { const v = e.currentTarget.value; setValues((x) => ({ ...x, [f.key]: v })); }}>
                    <option value="">Non renseigné</option>
                    <option value="yes">Oui</option>
                    <option value="no">Non</option>
                  </select>
                </Show>
              </div>
            )}
          </For>
        </div>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit>
          Enregistrer l’édition
        </DialogActions>
      </form>
    </Modal>
  );
}

function ClassifyForm(props: { library: Library; doc: LibraryDocument; onClose: () => void; onSave: (ids: string[]) => void }) {
  const [ids, setIds] = createSignal<string[]>(((props.doc.categories as { id: string }[] | undefined) ?? []).map((c) => c.id));
  return (
    <Modal title="Classer le document" onClose={props.onClose}>
      <div class="form-stack">
        <Show when={props.library.categories.length} fallback={<p class="card-text">Aucun classement : créez-en dans « Organiser la bibliothèque ».</p>}>
          <div class="check-grid">
            <For each={props.library.categories}>
              {(c) => (
                <label class="checkbox-row">
                  <input type="checkbox" checked={ids().includes(c.id)} onChange={(e) => setIds((x) => (e.currentTarget.checked ? [...x, c.id] : x.filter((y) => y !== c.id)))} />
                  {category_path(props.library.categories, c.id)}
                </label>
              )}
            </For>
          </div>
        </Show>
        <DialogActions onCancel={props.onClose} onConfirm={() => props.onSave(ids())}>
          Enregistrer le classement
        </DialogActions>
      </div>
    </Modal>
  );
}

function LinkForm(props: { library: Library; doc: LibraryDocument; onClose: () => void; onSave: (targetId: string, kind: string) => void }) {
  const others = () => props.library.documents.filter((d) => d.id !== props.doc.id);
  const [target, setTarget] = createSignal(others()[0]?.id ?? '');
  const [kind, setKind] = createSignal('associated');
  return (
    <Modal title="Lier à un document" onClose={props.onClose}>
      <div class="form-stack">
        <div class="field">
          <label class="field-label" for="link-target">Document</label>
          <select id="link-target" class="input select" value={target()} onChange={(e) => setTarget(e.currentTarget.value)}>
            <For each={others()}>{(d) => <option value={d.id}>{`${d.number} · ${String(d.title ?? '')}`}</option>}</For>
          </select>
        </div>
        <div class="field">
          <label class="field-label" for="link-kind">Nature du lien</label>
          <select id="link-kind" class="input select" value={kind()} onChange={(e) => setKind(e.currentTarget.value)}>
            <For each={Object.entries(RELATION_KINDS)}>{([k, v]) => <option value={k}>{v}</option>}</For>
          </select>
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={() => props.onSave(target(), kind())} disabled={!target()}>
          Ajouter le lien
        </DialogActions>
      </div>
    </Modal>
  );
}

function Organise(props: { library: Library; run: Run; onClose: () => void }) {
  const [name, setName] = createSignal('');
  const [parent, setParent] = createSignal('');
  const add = async (e: Event) => {
    e.preventDefault();
    if (!name().trim()) return;
    if (await props.run(() => references_api.change_reference({ action: 'category', id: null, revision: null, data: { name: name().trim(), kind: parent() ? 'family' : 'domain', parentId: parent() || null } })))
      setName('');
  };
  const remove = (id: string) => props.run(() => references_api.change_reference({ action: 'deleteCategory', id, revision: null, data: {} }));
  return (
    <Modal title="Organiser la bibliothèque" onClose={props.onClose} wide>
      <div class="form-stack">
        <p class="card-text">Les classements regroupent vos référentiels par thème. Leur suppression ne supprime aucun document.</p>
        <ul class="record-list">
          <For each={props.library.categories}>
            {(c) => (
              <li>
                {category_path(props.library.categories, c.id)}{' '}
                <button type="button" class="link-button" onClick={() => void remove(c.id)}>
                  Supprimer
                </button>
              </li>
            )}
          </For>
        </ul>
        <form class="field-row" onSubmit={add}>
          <div class="field">
            <label class="field-label" for="cat-name">Nouveau classement</label>
            <input id="cat-name" class="input" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="cat-parent">Sous</label>
            <select id="cat-parent" class="input select" value={parent()} onChange={(e) => setParent(e.currentTarget.value)}>
              <option value="">Aucun (racine)</option>
              <For each={props.library.categories}>{(c) => <option value={c.id}>{category_path(props.library.categories, c.id)}</option>}</For>
            </select>
          </div>
          <button type="submit" class="button primary">
            Ajouter
          </button>
        </form>
      </div>
    </Modal>
  );
}

function Official(props: { run: Run }) {
  const [status, setStatus] = createSignal<RemoteStatus | null>(null);
  const [failed, setFailed] = createSignal<string | null>(null);
  const [review, setReview] = createSignal<Record<string, unknown> | null>(null);
  const [operation, setOperation] = createSignal<string | null>(null);
  const [token, setToken] = createSignal('');
  // The documentary server knows two tokens: reading the library, and publishing to it.
  const [right, setRight] = createSignal('read');
  const [step, setStep] = createSignal<string | null>(null);
  const [review_steps, setReviewSteps] = createSignal(false);
  const load = async () => {
    try {
      setStatus(await references_api.reference_remote_status());
    } catch (failure) {
      setFailed(message_of(failure));
    }
  };
  onMount(() => void load());
  const act = async (f: () => Promise<unknown>, done?: string) => {
    setStep(null);
    setReviewSteps(false);
    try {
      await f();
      if (done) setStep(done);
      await load();
    } catch (failure) {
      setStep(step_failure(failure));
      setReviewSteps(review_required(message_of(failure)));
    }
  };
  const check = () =>
    act(async () => {
      setReview(await references_api.reference_remote_review(null));
    });
  const send = () =>
    act(async () => {
      const prepared = await references_api.reference_remote_prepare(null);
      await references_api.reference_remote_submit(prepared.operationId);
      setOperation(prepared.operationId);
    });
  const s = () => status();
  return (
    <div class="stack">
      <article class="card">
        <h2 class="card-title">État de la bibliothèque officielle</h2>
        <FieldError message={failed()} />
        <Show when={s()}>
          <p class="card-text">Dernière synchronisation : {s()!.lastSuccess ? format_date_time(String(s()!.lastSuccess)) : 'jamais'}</p>
          <Show when={s()!.clockWarning}>
            <p class="field-warning">Horloge locale incohérente — fraîcheur non déterminable.</p>
          </Show>
          <Show when={s()!.expiresAt && Date.parse(String(s()!.expiresAt)) < Date.now()}>
            <p class="field-warning">Métadonnées expirées — les copies déjà téléchargées restent consultables. Une connexion est nécessaire pour renouveler le catalogue.</p>
          </Show>
          <Show when={identity_conflicts_text(s())}>{(text) => <p class="field-warning">{text()}</p>}</Show>
          <Show when={!s()!.lastSuccess}>
            <p class="card-note">Une première connexion et une autorisation de lecture sont nécessaires. Les PDF ne sont pas téléchargés en bloc.</p>
          </Show>
          <Show when={s()!.running}>
            <p role="status">
              {progress_line(s()!.progress)}{' '}
              <button type="button" class="link-button" onClick={() => void act(() => references_api.reference_remote_cancel())}>
                Annuler
              </button>
            </p>
          </Show>
        </Show>
        <p class="card-note">
          La mise à jour récupère la liste des référentiels et télécharge automatiquement MT02438 et IG33302 pour le catalogue NS1. Les autres PDF se téléchargent à leur première ouverture, puis restent disponibles hors ligne.
        </p>
        <button type="button" class="button primary" onClick={() => void act(() => references_api.reference_remote_sync(), 'Catalogue mis à jour.')}>
          Mettre à jour le catalogue
        </button>
      </article>
      <StatusNotice message={step()} />
      <Show when={review_steps()}>
        <ol class="card steps" aria-label="Étapes de la revue">
          <For each={REVIEW_STEPS}>{(t) => <li>{t}</li>}</For>
        </ol>
      </Show>
      <article class="card">
        <h2 class="card-title">Autorisation distante</h2>
        <p class="card-text">
          Jeton individuel fourni par l’opérateur, conservé dans le coffre natif de cet ordinateur. Le rôle administrateur local ne donne aucun droit sur le serveur.
        </p>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="remote-right">Droit</label>
            <select id="remote-right" class="input select" value={right()} onChange={(e) => setRight(e.currentTarget.value)}>
              <option value="read">Lecture</option>
              <option value="publish">Publication</option>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="remote-token">Jeton</label>
            <input id="remote-token" class="input" type="password" autocomplete="off" value={token()} onInput={(e) => setToken(e.currentTarget.value)} />
          </div>
        </div>
        <button
          type="button"
          class="button secondary"
          disabled={!token()}
          onClick={() => void act(async () => { await references_api.reference_remote_credentials(right(), token()); setToken(''); }, 'Jeton enregistré dans le coffre.')}
        >
          Enregistrer dans le coffre
        </button>{' '}
        <button
          type="button"
          class="button secondary"
          onClick={() => void act(() => references_api.reference_remote_credentials(right(), null), FORGOTTEN_TOKEN)}
        >
          {FORGET_TOKEN}
        </button>
      </article>
      <article class="card">
        <h2 class="card-title">Publier mes modifications</h2>
        <p class="card-text">1. Envoyer depuis l’app · 2. Approuver et publier dans l’admin · 3. Mettre à jour le catalogue</p>
        <button type="button" class="button secondary" onClick={() => void check()}>
          Vérifier mes modifications
        </button>
        <Show when={review()}>
          <Show when={review_lines(review()).length} fallback={<p class="card-text">Aucune modification à publier</p>}>
            <ul>
              <For each={review_lines(review())}>{(line) => <li>{line}</li>}</For>
            </ul>
            <p class="card-title">Prêt à envoyer pour validation ?</p>
            <p class="card-note">Les PDF seront envoyés dans l’administration pour être vérifiés. Ils ne seront pas encore publiés.</p>
            <button type="button" class="button primary" onClick={() => void send()}>
              Envoyer pour validation
            </button>
          </Show>
        </Show>
        <Show when={sent_batch(operation(), s())}>
          <p class="card-text">Lot envoyé à l’administration</p>
          <button
            type="button"
            class="button secondary"
            onClick={() =>
              void references_api.open_document_review_admin(sent_batch(operation(), s())).catch(() =>
                setStep('Impossible d’ouvrir le navigateur. Copiez l’adresse du lien pour ouvrir l’administration.'),
              )
            }
          >
            Ouvrir la validation de ce lot
          </button>
        </Show>
      </article>
      <article class="card">
        <h2 class="card-title">Maintenance</h2>
        <p class="card-text">Supprime uniquement les transferts abandonnés depuis plus de 30 jours. Les documents installés et leur historique sont conservés.</p>
        <button type="button" class="button secondary" onClick={() => void act(() => references_api.reference_remote_cleanup(), 'Transferts abandonnés supprimés.')}>
          Nettoyer les transferts abandonnés
        </button>
      </article>
    </div>
  );
}
