// The documents of one section (management dossier or input documents of a poste): import, new version,
// preview, download, archive, correction of the read data and deletion.
import { For, Index, Show, createSignal, lazy } from 'solid-js';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { management_api, type DocumentItem, type Person, type ProjectDocument } from '../api/management';
import { team_api, active_members } from '../api/project_team';
import { asks_person, corrected_extract, current_version, french_date, version_index, type Section } from './rules';
import { DialogActions } from '../ui/dialog_actions';
import { CollectionReading } from './collection';
import { InputOffer, TypedInputFailure, WaitingInputs, keep_typed_input, offered_input, waiting_inputs } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';
import './management.css';

const PdfViewer = lazy(() => import('../pdf/pdf_viewer').then((m) => ({ default: m.PdfViewer })));

export const DELETE_TITLE = 'Supprimer définitivement ce document ?';
export const DELETE_TEXT =
  'Le document, toutes ses versions et les données lues par l’OCR sont effacés, ainsi que son texte indexé pour O.S.T.R.E.L.';

export interface SectionContext {
  projectId: string;
  projectNumber: string;
  canManage: boolean;
  ocr: boolean;
  reload: () => Promise<void>;
}

/** The inputs of a section's dialogs kept on this device until saved: the person a document is for (under the
 *  section), the corrections of the data read (under the document). */
export const PERSON_FORM = 'management-person';
export const CORRECTION_FORM = 'management-correction';
const person_key = (section: Section, group: string | null | undefined) => `${section.code}:${group ?? ''}`;

/** The corrections as typed. */
interface TypedCorrection {
  date: string;
  extract: Record<string, unknown>;
}

/**
 * Imports a file into a section (a new document, or a new version of one), then has it read when OCR is available;
 * answers whether the document was imported.
 */
export async function import_into(ctx: SectionContext, section: Section, options: { documentId?: string; person?: Person | null; group?: string | null }): Promise<boolean> {
  const path = await choose_file(options.documentId ? FILE_DIALOGS.documentVersion : FILE_DIALOGS.posteDocument);
  if (!path) return false;
  try {
    const item = await management_api.management_import({
      projectId: ctx.projectId, sectionCode: section.code, path, documentId: options.documentId ?? null,
      person: options.person ?? null, group: options.group ?? null,
      // The index read from the file name, in upper case ("Fiche-habilitation-b2.pdf" gives "B2").
      indice: version_index(path) || null,
    });
    await ctx.reload();
    const version = current_version(item.document);
    if (ctx.ocr && version) {
      try {
        await management_api.management_ocr(item.id, version.id);
      } catch (failure) {
        toast_failure(failure);
      }
      await ctx.reload();
    }
    return true;
  } catch (failure) {
    toast_failure(failure);
    return false;
  }
}

/**
 * "<section> : pour qui ?": a member of the team or a typed name. The typed name is kept on this device from the
 * first key under the section (`draftKey`), until the document is imported (`onChosen` is handed what drops it).
 */
export function PersonDialog(props: {
  projectId: string;
  section: Section;
  draftKey: string;
  /** The name taken back after a reload. */
  resumed?: string;
  onClose: () => void;
  onChosen: (p: Person, saved: () => void) => void;
}) {
  const [members, setMembers] = createSignal<{ id: string; name: string }[]>([]);
  const [name, setName] = createSignal(props.resumed ?? '');
  const [member, setMember] = createSignal('');
  void team_api.project_team(props.projectId).then((t) => setMembers(active_members(t)), () => setMembers([]));
  // The section has one typed name at a time: opened while one waits, the dialog offers it and holds the field until
  // the offer is answered, so that the waiting name is never typed over.
  const offered = offered_input<string>(PERSON_FORM, props.projectId, props.resumed === undefined ? props.draftKey : null);
  const typed = keep_typed_input({
    form: PERSON_FORM,
    projectId: props.projectId,
    key: () => props.draftKey,
    resumed: props.resumed === undefined ? null : { key: props.draftKey, value: props.resumed, revision: 0, label: '', savedAt: '' },
    label: () => `${props.section.label} : ${name().trim()}`,
    value: name,
    dirty: () => name().trim() !== '',
    held: offered.holding,
  });
  const submit = (e: Event) => {
    e.preventDefault();
    const m = members().find((x) => x.id === member());
    if (m) props.onChosen({ name: m.name, accountId: m.id }, typed.saved);
    else if (name().trim()) props.onChosen({ name: name().trim(), accountId: null }, typed.saved);
  };
  return (
    <Modal title={`${props.section.label} : pour qui ?`} onClose={props.onClose}>
      <form class="form-stack" onSubmit={submit}>
        <InputOffer
          offered={offered}
          revision={0}
          onResume={(v, e) => {
            typed.taken(e.key);
            setName(v);
          }}
        />
        <Show when={members().length > 0}>
          <div class="field">
            <label class="field-label" for="person-member">Membre de l’équipe</label>
            <select id="person-member" class="input" value={member()} onChange={(e) => setMember(e.currentTarget.value)}>
              <option value="">—</option>
              <For each={members()}>{(m) => <option value={m.id}>{m.name}</option>}</For>
            </select>
          </div>
        </Show>
        <div class="field">
          <label class="field-label" for="person-name">Nom de la personne</label>
          <input id="person-name" class="input" value={name()} disabled={!!member() || offered.holding()} onInput={(e) => setName(e.currentTarget.value)} />
          <TypedInputFailure input={typed} />
        </div>
        <DialogActions onCancel={props.onClose} submit disabled={offered.holding() || (!member() && !name().trim())}>
          Choisir le fichier
        </DialogActions>
      </form>
    </Modal>
  );
}

type ExtractKey = 'habilitations' | 'electriques' | 'appareils';
const CORRECTION_GROUPS: { key: ExtractKey; title: string; label: string; date: string; more?: [string, string][] }[] = [
  { key: 'habilitations', title: 'Habilitations (hors électrique)', label: 'libelle', date: 'finValidite' },
  { key: 'electriques', title: 'Habilitations électriques (NF C18-510)', label: 'symbole', date: 'finValidite' },
  {
    key: 'appareils', title: 'Outillage', label: 'designation', date: 'dateValidite',
    more: [['numeroInventaire', 'N° d’inventaire'], ['numeroSerie', 'N° de série']],
  },
];

function date_label(section: Section): string {
  if (section.kind === 'habilitation') return 'Date de délivrance';
  if (section.kind === 'accueil') return 'Date de l’accueil';
  return 'Date du document';
}

/**
 * "Corriger les données lues": the dates of the current version and of the rows the OCR read, kept on this device
 * from the first key under the document until saved.
 */
function CorrectionDialog(props: { projectId: string; item: DocumentItem; section: Section; resumed?: TypedCorrection; onClose: () => void; onSaved: () => void }) {
  const version = () => current_version(props.item.document);
  const [extract, setExtract] = createSignal<Record<string, unknown>>(props.resumed?.extract ?? { ...(version()?.extract ?? {}) });
  const [date, setDate] = createSignal(props.resumed?.date ?? version()?.date ?? '');
  const [busy, setBusy] = createSignal(false);
  const typedCorrection = (): TypedCorrection => ({ date: date(), extract: extract() });
  const opened = JSON.stringify({ date: version()?.date ?? '', extract: { ...(version()?.extract ?? {}) } });
  // Opened from the document while its corrections wait: they are offered first, the fields held until answered.
  const offered = offered_input<TypedCorrection>(CORRECTION_FORM, props.projectId, props.resumed ? null : props.item.id, () => true,
    (v) => JSON.stringify(v) !== opened);
  const typed = keep_typed_input({
    form: CORRECTION_FORM,
    projectId: props.projectId,
    key: () => props.item.id,
    held: offered.holding,
    label: () => `Corriger les données lues · ${props.item.document.title ?? version()?.name ?? ''}`,
    value: typedCorrection,
    dirty: () => !!props.resumed || JSON.stringify(typedCorrection()) !== opened,
    revision: () => props.item.revision,
  });
  const rowsOf = (key: ExtractKey) => {
    const v = extract()[key];
    return Array.isArray(v) ? (v as Record<string, string>[]) : [];
  };
  const save = async (e: Event) => {
    e.preventDefault();
    setBusy(true);
    const doc: ProjectDocument = structuredClone(props.item.document);
    const last = doc.versions[doc.versions.length - 1];
    last.date = date();
    last.extract = Object.keys(extract()).length ? extract() : (last.extract ?? null);
    try {
      await management_api.management_save(props.item.id, props.item.revision, doc);
      typed.saved();
      props.onSaved();
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Corriger les données lues" onClose={props.onClose} busy={busy()} wide>
      <form class="form-stack" onSubmit={save}>
        <InputOffer
          offered={offered}
          revision={props.item.revision}
          onResume={(v, e) => {
            typed.taken(e.key);
            setDate(v.date);
            setExtract(v.extract);
          }}
        />
        <TypedInputFailure input={typed} />
        <fieldset class="form-stack plain-fieldset" disabled={offered.holding()}>
        <div class="field">
          <label class="field-label" for="correct-date">{date_label(props.section)}</label>
          <input id="correct-date" class="input" type="date" value={date()} onInput={(e) => setDate(e.currentTarget.value)} />
        </div>
        <For each={CORRECTION_GROUPS}>
          {(g) => (
            <Show when={rowsOf(g.key).length > 0 || (props.section.kind === 'habilitation' && g.key !== 'appareils') || (props.section.kind === 'outillage' && g.key === 'appareils')}>
              <fieldset class="fieldset">
                <legend>{g.title}</legend>
                {/* By index, kept as typed: a row keeps its fields (and the focus) while its values change. */}
                <Index each={rowsOf(g.key).length ? rowsOf(g.key) : [{}]}>
                  {(row, i) => (
                    <div class="field-row">
                      <div class="field">
                        <label class="field-label" for={`c-${g.key}-${i}-l`}>Libellé</label>
                        <input id={`c-${g.key}-${i}-l`} class="input" value={String(row()[g.label] ?? '')}
                          onInput={(e) => setExtract(corrected_extract(extract(), g.key, i, g.label, e.currentTarget.value))} />
                      </div>
                      <For each={g.more ?? []}>
                        {([key, label]) => (
                          <div class="field">
                            <label class="field-label" for={`c-${g.key}-${i}-${key}`}>{label}</label>
                            <input id={`c-${g.key}-${i}-${key}`} class="input" value={String(row()[key] ?? '')}
                              onInput={(e) => setExtract(corrected_extract(extract(), g.key, i, key, e.currentTarget.value))} />
                          </div>
                        )}
                      </For>
                      <div class="field">
                        <label class="field-label" for={`c-${g.key}-${i}-d`}>Valide jusqu’au</label>
                        <input id={`c-${g.key}-${i}-d`} class="input" type="date" value={String(row()[g.date] ?? '')}
                          onInput={(e) => setExtract(corrected_extract(extract(), g.key, i, g.date, e.currentTarget.value))} />
                      </div>
                    </div>
                  )}
                </Index>
              </fieldset>
            </Show>
          )}
        </For>
        </fieldset>
        <DialogActions onCancel={props.onClose} submit disabled={busy() || offered.holding()}>
          Enregistrer les corrections
        </DialogActions>
      </form>
    </Modal>
  );
}

/** The documents of one section, with their actions. */
export function SectionDocuments(props: {
  ctx: SectionContext;
  section: Section;
  items: DocumentItem[];
  group?: string | null;
  headingLevel?: 3 | 4;
  title?: string;
}) {
  const [asking, setAsking] = createSignal<{ resumed?: string } | null>(null);
  const [correcting, setCorrecting] = createSignal<{ item: DocumentItem; resumed?: TypedCorrection } | null>(null);
  // The section's dialogs typed and not saved (a reload, a closed tab), offered back above its documents.
  const personKey = () => person_key(props.section, props.group);
  const waiting = waiting_inputs<unknown>([PERSON_FORM, CORRECTION_FORM], props.ctx.projectId, () => !asking() && !correcting());
  const ours = (e: DraftEntry<unknown> & { form: string }) =>
    e.form === PERSON_FORM ? e.key === personKey() : props.items.some((i) => i.id === e.key);
  const resume = (e: DraftEntry<unknown> & { form: string }) => {
    if (e.form === PERSON_FORM) return setAsking({ resumed: e.value as string });
    const item = props.items.find((i) => i.id === e.key);
    if (item) setCorrecting({ item, resumed: e.value as TypedCorrection });
  };
  const [viewing, setViewing] = createSignal<{ title: string; hash: string; key: string } | null>(null);
  const [showArchived, setShowArchived] = createSignal(false);
  const visible = () => props.items.filter((i) => showArchived() || !i.document.archived);
  const archivedCount = () => props.items.filter((i) => i.document.archived).length;
  const start = () => {
    if (asks_person(props.section.kind)) setAsking({});
    else void import_into(props.ctx, props.section, { group: props.group ?? null });
  };
  const archive = async (item: DocumentItem, archived: boolean) => {
    try {
      await management_api.management_save(item.id, item.revision, { ...item.document, archived });
      await props.ctx.reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const remove = async (item: DocumentItem) => {
    if (!(await confirm(DELETE_TITLE, DELETE_TEXT, 'Supprimer', true))) return;
    try {
      await management_api.management_delete(item.id, item.revision);
      await props.ctx.reload();
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const download = async (item: DocumentItem) => {
    const v = current_version(item.document);
    if (!v?.hash) return;
    try {
      await management_api.management_download(props.ctx.projectId, v.hash, v.name);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const Heading = (p: { children: string }) => (props.headingLevel === 4 ? <h4 class="setting-title">{p.children}</h4> : <h3 class="card-title">{p.children}</h3>);
  return (
    <section class="doc-section" aria-label={props.title ?? props.section.label}>
      <div class="doc-section-head">
        <Heading>{`${props.title ?? props.section.label} (${props.items.filter((i) => !i.document.archived).length})`}</Heading>
        <Show when={props.ctx.canManage}>
          <button type="button" class="button secondary" onClick={start}>
            Importer{props.title ? ` ${props.section.label}` : ''}
          </button>
        </Show>
      </div>
      <WaitingInputs waiting={waiting} hidden={!props.ctx.canManage || !!asking() || !!correcting()} only={ours} onResume={resume} />
      <Show when={visible().length > 0} fallback={<p class="card-text">Aucun document.</p>}>
        <ul class="doc-list">
          <For each={visible()}>
            {(item) => {
              const v = () => current_version(item.document);
              return (
                <li class="doc-item" classList={{ archived: !!item.document.archived }}>
                  <div class="doc-item-body">
                    <p class="setting-title">
                      {item.document.title}
                      <Show when={item.document.archived}> <span class="badge">Archivé</span></Show>
                    </p>
                    <p class="card-text">
                      {v()?.name}
                      <Show when={v()?.indice}> · indice {v()!.indice}</Show>
                      <Show when={v()?.date}> · {french_date(v()!.date!)}</Show>
                      {' · '}
                      {item.document.versions.length > 1 ? `${item.document.versions.length} versions` : '1 version'}
                      <Show when={item.document.person?.name}> · {item.document.person!.name}</Show>
                    </p>
                    <Show when={v()?.extract && props.section.code !== '200.DEX'}>
                      <p class="card-note">Données lues par l’OCR</p>
                    </Show>
                    <Show when={props.section.code === '200.DEX'}>
                      <CollectionReading item={item} canManage={props.ctx.canManage} onDone={props.ctx.reload} />
                    </Show>
                  </div>
                  <div class="doc-actions">
                    <Show when={v()?.kind === 'pdf' && v()?.hash}>
                      <button type="button" class="button secondary" onClick={() => setViewing({ title: item.document.title ?? v()!.name, hash: v()!.hash!, key: `${item.id}:${v()!.id}` })}>
                        Aperçu
                      </button>
                    </Show>
                    <button type="button" class="button secondary" onClick={() => void download(item)}>Télécharger</button>
                    <Show when={props.ctx.canManage}>
                      <button type="button" class="button secondary" onClick={() => void import_into(props.ctx, props.section, { documentId: item.id, group: props.group ?? null })}>
                        Nouvelle version
                      </button>
                      <button type="button" class="button secondary" onClick={() => setCorrecting({ item })}>Corriger les données lues</button>
                      <button type="button" class="button secondary" onClick={() => void archive(item, !item.document.archived)}>
                        {item.document.archived ? 'Désarchiver' : 'Archiver'}
                      </button>
                      <button type="button" class="button danger" onClick={() => void remove(item)}>Supprimer</button>
                    </Show>
                  </div>
                </li>
              );
            }}
          </For>
        </ul>
      </Show>
      <Show when={archivedCount() > 0}>
        <label class="check">
          <input type="checkbox" checked={showArchived()} onChange={(e) => setShowArchived(e.currentTarget.checked)} />
          Afficher les documents archivés ({archivedCount()})
        </label>
      </Show>
      <Show when={asking()}>
        {(a) => (
          <PersonDialog
            projectId={props.ctx.projectId}
            section={props.section}
            draftKey={personKey()}
            resumed={a().resumed}
            onClose={() => setAsking(null)}
            onChosen={(person, saved) => {
              setAsking(null);
              void import_into(props.ctx, props.section, { person, group: props.group ?? null }).then((imported) => {
                if (!imported) return;
                // The name is in the document now: its kept input goes, and the section lists what is left.
                saved();
                void waiting.read();
              });
            }}
          />
        )}
      </Show>
      <Show when={correcting()}>
        {(c) => (
          <CorrectionDialog projectId={props.ctx.projectId} item={c().item} section={props.section} resumed={c().resumed} onClose={() => setCorrecting(null)} onSaved={() => {
            setCorrecting(null);
            void props.ctx.reload();
          }} />
        )}
      </Show>
      <Show when={viewing()}>
        {(f) => (
          <PdfViewer
            file={{
              key: f().key,
              title: f().title,
              subtitle: props.ctx.projectNumber,
              load: () => management_api.management_file(props.ctx.projectId, f().hash),
            }}
            onClose={() => setViewing(null)}
          />
        )}
      </Show>
    </section>
  );
}
