// An open VT book: its cover, its fiches with their pointing, its reserves with their lifts and photos,
// its state changes, trash and exports. Every change goes through the autosave cycle.
import { For, Show, createResource, type JSX } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { ArrowLeft } from '../ui/icons';
import { cahiers } from '../api/cahier_vt';
import { STATUS_TEXTS } from './autosave';
import {
  LABELS_MISSING,
} from './templates';
import {
  RESULT_LABELS, STATE_LABELS, all_conform, all_conform_plan, book_progress, has_points, fiche_progress,
  normalise_visa, operations_of, set_code, type CahierVt, type Fiche, new_item_id, restamp_visa, socle_to_add,
} from './model';
import { SharedWork } from './shared';
import { type Tab, create_book_editor, type BookEditorState, type BookEditorProps } from './editor_state';
import { BookDialogs } from './editor_dialogs';
import { Reserves } from './reserves';

export function BookEditor(props: BookEditorProps) {
  const s = create_book_editor(props);
  return (
    <section class="page" aria-labelledby="vt-book-title">
      <BookHeader s={s} />
      <BookTabs s={s} />
      <BookCoverPanels s={s} />
      <BookWorkPanels s={s} />

      <BookDialogs s={s} />
    </section>
  );
}

function BookHeader({ s }: { s: BookEditorState }) {
  const {
    bookLabel, book, props, leave, w, status, auto, reload, manager, writable, permissions, setDialog, reopen,
    to_state, setConfirmation, setExported,
  } = s;
  return (
    <>
      <PageHeader id="vt-book-title" title={bookLabel()} subtitle={`${book().header.title} · ${props.project.name}`}>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => void leave()}>
            <ArrowLeft size={16} aria-hidden="true" /> Cahiers
          </button>
        </div>
      </PageHeader>
      <div class="toolbar">
        <span class="badge badge-info">{w().badge}</span>
        <span class="badge" data-testid="vt-state">{STATE_LABELS[book().state] ?? book().state}</span>
        <span role="status" data-testid="vt-save-status" class={status() === 'error' ? 'field-error' : 'field-hint'}>
          {STATUS_TEXTS[status()]}
          {status() === 'error' && auto.message ? ` — ${auto.message}` : ''}
        </span>
        <Show when={status() === 'error'}>
          <Show when={auto.stale}>
            <button type="button" class="button secondary" onClick={() => void reload()}>Recharger le cahier</button>
          </Show>
          <button type="button" class="button secondary" onClick={() => auto.discard()}>Annuler mes modifications</button>
        </Show>
      </div>
      <Show when={!manager()}>
        <p class="notice">
          {w().agent} : suppression, clôture, édition suivante et export sont réservés au {w().responsibleSentence}.
        </p>
      </Show>
      <Show when={book().state === 'closed'}>
        <p class="notice">Cahier clôturé : conservation obligatoire ({w().instruction}), archivage possible.</p>
      </Show>
      <Show when={book().state === 'archived'}>
        <p class="notice">Cahier archivé : consultation et export uniquement.</p>
      </Show>
      <Show when={(manager() && writable()) || (permissions().export ?? manager())}>
      <div class="toolbar" role="group" aria-label="Actions du cahier">
        <Show when={manager() && writable()}>
          <Show when={book().state === 'preparation'}>
            <button type="button" class="button primary" onClick={() => setDialog('validate')}>Valider la préparation</button>
          </Show>
          <Show when={book().state === 'execution'}>
            <button type="button" class="button primary" onClick={() => setDialog('close')}>Clôturer</button>
            <button type="button" class="button secondary" onClick={() => void reopen()}>Revenir en préparation</button>
          </Show>
          <Show when={book().state === 'closed'}>
            <button type="button" class="button secondary" onClick={() => void to_state('archived')}>Archiver</button>
          </Show>
          <Show when={book().state === 'archived'}>
            <button type="button" class="button secondary" onClick={() => void to_state('closed')}>Désarchiver</button>
          </Show>
          <button type="button" class="button secondary" onClick={() => setDialog('edition')}>Édition suivante</button>
          <Show when={permissions().trash}>
            <button type="button" class="button danger" onClick={() => { setConfirmation(''); setDialog('trash'); }}>Corbeille</button>
          </Show>
        </Show>
        <Show when={permissions().export ?? manager()}>
          <button type="button" class="button secondary" onClick={() => { setExported(''); setDialog('export'); }}>Exporter</button>
        </Show>
      </div>
      </Show>
    </>
  );
}

function BookTabs({ s }: { s: BookEditorState }) {
  const { book, w, shared, tab, setTab } = s;
  return (
    <div role="tablist" aria-label="Parties du cahier" class="toolbar">
      <For
        each={
          [
            ['cover', 'Page de garde'],
            ['references', 'Documents de référence'],
            ['aide', 'Documents aide-mémoire'],
            ['fiches', has_points(book()) ? `Fiches de ${w().work} (${book_progress(book())} %)` : `Fiches de ${w().work}`],
            ['reserves', 'Réserves et écarts'],
            ['missions', 'Missions'],
            ...(shared() ? [['shared', 'Mon travail']] : []),
          ] as [Tab, string][]
        }
      >
        {([key, label]) => (
          <button type="button" role="tab" id={`vt-tab-${key}`} aria-controls={`vt-panel-${key}`} aria-selected={tab() === key} class="button" classList={{ primary: tab() === key, secondary: tab() !== key }} onClick={() => setTab(key)}>
            {label}
          </button>
        )}
      </For>
    </div>
  );
}

function BookCoverPanels({ s }: { s: BookEditorState }) {
  const { tab, book, manager, canPoint, change, props, tick, auto, w } = s;
  return (
    <>
      <Show when={tab() === 'cover'}>
        <div role="tabpanel" id="vt-panel-cover" aria-labelledby="vt-tab-cover" class="card">
          <Cover book={book()} editable={manager() && canPoint()} onChange={change} />
          <History id={props.view.id} revision={(tick(), auto.revision)} />
        </div>
      </Show>
      <Show when={tab() === 'references'}>
        <div role="tabpanel" id="vt-panel-references" aria-labelledby="vt-tab-references" class="card">
          <RowsEditor
            title="Pièce 1 — Documents de référence"
            editable={manager() && canPoint()}
            rows={book().references}
            columns={[['document', 'Document'], ['index', 'Indice'], ['editionDate', 'Date d’édition'], ['rectificatif', 'Rectificatif']]}
            empty="Aucun document de référence."
            onChange={(rows) => change({ ...book(), references: rows as CahierVt['references'] })}
            blank={() => ({ id: new_item_id(), document: '', editionDate: '', index: '', rectificatif: '' })}
          />
        </div>
      </Show>
      <Show when={tab() === 'aide'}>
        <div role="tabpanel" id="vt-panel-aide" aria-labelledby="vt-tab-aide" class="card">
          <Show when={manager() && canPoint()}>
            <div class="button-row">
              <button type="button" class="button secondary" disabled={socle_to_add(book()).length === 0} onClick={() => change({ ...book(), aideMemoire: [...book().aideMemoire, ...socle_to_add(book())] })}>
                Socle {w().badge}
              </button>
            </div>
          </Show>
          <RowsEditor
            title="Pièce 2 — Documents aide-mémoire"
            editable={manager() && canPoint()}
            rows={book().aideMemoire}
            columns={[['identifier', 'N° d’identification'], ['version', 'Version'], ['versionDate', 'Date'], ['title', 'Titre']]}
            empty={`Aucun texte. « Socle ${w().badge} » ajoute les 23 textes usuels des travaux de signalisation.`}
            onChange={(rows) => change({ ...book(), aideMemoire: rows as CahierVt['aideMemoire'] })}
            blank={() => ({ id: new_item_id(), identifier: '', version: '', versionDate: '', title: '' })}
          />
        </div>
      </Show>
    </>
  );
}

function BookWorkPanels({ s }: { s: BookEditorState }) {
  const {
    tab, visa, setVisa, book, props, canPoint, change, fn, setFn, shared, setTab, setDialog, shownFiche,
    setReserveFor, stamp, canLift, manager, sheetOf, writable, openSheet, saved_first, auto, faFor, setFaFor,
    reloadSheets,
  } = s;
  return (
    <>
      <Show when={tab() === 'fiches'}>
        <div role="tabpanel" id="vt-panel-fiches" aria-labelledby="vt-tab-fiches" class="stack">
          <fieldset class="fieldset">
            <legend>Mon pointage</legend>
            <div class="field-row">
              <div class="field">
                <label class="field-label" for="vt-visa">Visa</label>
                <input
                  id="vt-visa"
                  class="input"
                  maxLength={12}
                  value={visa()}
                  onInput={(e) => setVisa(normalise_visa(e.currentTarget.value))}
                  onChange={() => {
                    // What this user signed with a visa takes the new one.
                    const next = restamp_visa(book(), props.list.me, visa());
                    if (next !== book() && canPoint()) change(next);
                  }}
                />
              </div>
              <div class="field">
                <label class="field-label" for="vt-function">Fonction</label>
                <input id="vt-function" class="input" maxLength={60} value={fn()} onInput={(e) => setFn(e.currentTarget.value)} />
              </div>
            </div>
          </fieldset>
          <Show when={shared()}>
            <p class="notice">
              Les pointages sont saisis et consultés dans{' '}
              <button type="button" class="link-button" onClick={() => setTab('shared')}>Mon travail</button>
              . Cette page permet de préparer la structure des fiches.
            </p>
          </Show>
          <Show when={canPoint()}>
            <div class="button-row">
              <button type="button" class="button primary" onClick={() => setDialog('fiche')}>Ajouter une fiche</button>
            </div>
          </Show>
          <Show when={book().fiches.length === 0}>
            <p class="empty-state">Aucune fiche dans le cahier.</p>
          </Show>
          <For each={book().fiches}>
            {(f) => (
              <FicheCard
                fiche={shownFiche(f)}
                book={book()}
                link={<props.slots.MaintenanceLink project={props.project} book={book()} fiche={f} />}
                me={props.list.me}
                canPoint={canPoint() && !shared()}
                onCode={(op, code) => {
                  if (code === 'R') setReserveFor({ fiche: f.id, op, context: `${f.identification} — ${operations_of(f).find((o) => o.id === op)?.label ?? ''}` });
                  else change(set_code(book(), f.id, op, code, stamp()));
                }}
                onAllConform={() => change(all_conform(book(), f.id, stamp()))}
              />
            )}
          </For>
        </div>
      </Show>
      <Show when={tab() === 'reserves'}>
        <div role="tabpanel" id="vt-panel-reserves" aria-labelledby="vt-tab-reserves">
          <Reserves
            book={book()}
            bookId={props.view.id}
            canPoint={canPoint()}
            canLift={canLift()}
            manager={manager()}
            stamp={stamp}
            onChange={change}
            sheetOf={sheetOf}
            onSheet={manager() && writable() ? (r) => void openSheet(r) : undefined}
          />
        </div>
      </Show>
      <Show when={tab() === 'missions'}>
        <div role="tabpanel" id="vt-panel-missions" aria-labelledby="vt-tab-missions">
          <props.slots.MissionsTab project={props.project} bookId={props.view.id} book={book()} people={props.list.people} saveFirst={saved_first} onMerged={(next) => { change(next); void auto.flush(); }} />
        </div>
      </Show>
      <Show when={faFor()}>
        {(req) => (
          <props.slots.ReserveSheet project={props.project} bookId={props.view.id} book={book()} request={req()} onClose={() => { setFaFor(null); void reloadSheets(); }} />
        )}
      </Show>

      <Show when={tab() === 'shared'}>
        <div role="tabpanel" id="vt-panel-shared" aria-labelledby="vt-tab-shared">
          <SharedWork
            bookId={props.view.id}
            projectId={props.project.id}
            book={book()}
            me={props.list.me}
            manager={manager()}
            people={props.list.people}
            signer={() => ({ me: props.list.me, fullName: stamp().fullName, name: stamp().name, visa: visa() })}
            saveFirst={saved_first}
          />
        </div>
      </Show>
    </>
  );
}

function Cover(props: { book: CahierVt; editable: boolean; onChange: (b: CahierVt) => void }) {
  const h = () => props.book.header;
  const field = (key: 'title' | 'uo' | 'location' | 'line' | 'centre' | 'perimeter', label: string) => (
    <div class="field">
      <label class="field-label" for={`vt-cover-${key}`}>{label}</label>
      <input
        id={`vt-cover-${key}`}
        class="input"
        maxLength={300}
        readOnly={!props.editable}
        value={h()[key]}
        onInput={(e) => props.onChange({ ...props.book, header: { ...h(), [key]: e.currentTarget.value } })}
      />
    </div>
  );
  return (
    <div class="form-stack">
      {field('title', 'Nom du cahier')}
      <div class="field-row">
        {field('uo', 'UO')}
        {field('line', 'Ligne')}
      </div>
      <div class="field-row">
        {field('location', 'Localisation')}
        {field('centre', 'Centre')}
      </div>
      {field('perimeter', 'Périmètre')}
      <dl class="data-list">
        <dt>Établissement</dt>
        <dd>{h().establishment}</dd>
        <dt>Chantier</dt>
        <dd>{h().chantier}</dd>
        <dt>Préparation</dt>
        <dd>{[h().preparation.name, h().preparation.date, h().preparation.visa].filter(Boolean).join(' · ') || '—'}</dd>
        <dt>Responsable</dt>
        <dd>{[h().responsible.name, h().responsible.date, h().responsible.visa].filter(Boolean).join(' · ') || '—'}</dd>
      </dl>
    </div>
  );
}

function FicheCard(props: {
  fiche: Fiche;
  book: CahierVt;
  /** The fiche's maintenance sheet, when its form has one. */
  link: JSX.Element;
  me: string;
  canPoint: boolean;
  onCode: (op: string, code: string) => void;
  onAllConform: () => void;
}) {
  const progress = () => fiche_progress(props.fiche);
  const plan = () => all_conform_plan(props.fiche);
  const title = () => `Fiche ${props.fiche.template} ${props.fiche.templateTitle} · ${props.fiche.identification}`;
  return (
    <section class="card" aria-label={title()}>
      <div class="card-head">
        <h2 class="card-title">{title()}</h2>
        <span class="field-hint">{progress().pointed}/{progress().applicable} vérifications pointées</span>
        {props.link}
        <Show when={props.canPoint && plan().ready.length > 0}>
          <button type="button" class="button secondary" onClick={() => props.onAllConform()}>
            Tout conforme ({plan().ready.length})
          </button>
        </Show>
      </div>
      <Show when={operations_of(props.fiche).length === 0}>
        <p class="notice notice-warning">{LABELS_MISSING}</p>
      </Show>
      <Show when={operations_of(props.fiche).length > 0}>
        <table class="table">
          <thead>
            <tr>
              <th scope="col">N°</th>
              <th scope="col">Vérifications</th>
              <th scope="col">Enregistrement</th>
              <th scope="col">Nom</th>
              <th scope="col">Date</th>
              <th scope="col">Visa</th>
            </tr>
          </thead>
          <tbody>
            <For each={props.fiche.sections ?? []}>
              {(section) => (
                <>
                  <tr>
                    <th scope="colgroup" colSpan={6}>{section.title}</th>
                  </tr>
                  <For each={section.operations}>
                    {(op) => {
                      const n = () => operations_of(props.fiche).findIndex((o) => o.id === op.id) + 1;
                      const r = () => props.fiche.records?.[op.id];
                      const locked = () => !props.canPoint || (!!r()?.signedBy && r()!.signedBy !== props.me) || /^R\d+$/.test(r()?.value ?? '') || r()?.liftedReserve !== undefined;
                      return (
                        <tr>
                          <td>{n()}</td>
                          <td>{op.label}</td>
                          <td>
                            <label class="visually-hidden" for={`vt-op-${op.id}`}>Enregistrement {n()} {op.label}</label>
                            <select
                              id={`vt-op-${op.id}`}
                              class="input select"
                              disabled={locked()}
                              value={r()?.value ?? ''}
                              onChange={(e) => {
                                props.onCode(op.id, e.currentTarget.value);
                                // A choice that changed nothing (a reserve dialog cancelled) shows the record again.
                                e.currentTarget.value = r()?.value ?? '';
                              }}
                            >
                              <option value="">—</option>
                              <For each={Object.entries(RESULT_LABELS)}>{([k, v]) => <option value={k}>{k} · {v}</option>}</For>
                              <Show when={/^R\d+$/.test(r()?.value ?? '')}>
                                <option value={r()!.value}>{r()!.value}</option>
                              </Show>
                            </select>
                          </td>
                          <td>{r()?.value === 'NA' ? '/' : r()?.name ?? ''}</td>
                          <td>{r()?.value === 'NA' ? '/' : r()?.date ?? ''}</td>
                          <td>{r()?.value === 'NA' ? '/' : r()?.visa ?? ''}</td>
                        </tr>
                      );
                    }}
                  </For>
                </>
              )}
            </For>
          </tbody>
        </table>
      </Show>
    </section>
  );
}

/** An editable list of rows of text fields (the reference lists of pieces 1 and 2). */
function RowsEditor<R extends { id: string }>(props: {
  title: string;
  editable: boolean;
  rows: R[];
  columns: [keyof R & string, string][];
  empty: string;
  onChange: (rows: R[]) => void;
  blank: () => R;
}) {
  const set = (i: number, key: string, value: string) =>
    props.onChange(props.rows.map((row, j) => (j === i ? { ...row, [key]: value } : row)));
  return (
    <section class="stack" aria-label={props.title}>
      <h2 class="section-title">{props.title}</h2>
      <Show when={props.rows.length === 0}>
        <p class="empty-state">{props.empty}</p>
      </Show>
      <Show when={props.rows.length > 0}>
        <table class="table">
          <thead>
            <tr>
              <For each={props.columns}>{([, label]) => <th scope="col">{label}</th>}</For>
              <Show when={props.editable}>
                <th scope="col"><span class="visually-hidden">Actions</span></th>
              </Show>
            </tr>
          </thead>
          <tbody>
            <For each={props.rows}>
              {(row, i) => (
                <tr>
                  <For each={props.columns}>
                    {([key, label]) => (
                      <td>
                        <input
                          class="input"
                          aria-label={`${label} ligne ${i() + 1}`}
                          maxLength={300}
                          readOnly={!props.editable}
                          value={String(row[key] ?? '')}
                          onInput={(e) => set(i(), key, e.currentTarget.value)}
                        />
                      </td>
                    )}
                  </For>
                  <Show when={props.editable}>
                    <td>
                      <button type="button" class="button secondary" onClick={() => props.onChange(props.rows.filter((_, j) => j !== i()))}>
                        Retirer<span class="visually-hidden"> la ligne {i() + 1}</span>
                      </button>
                    </td>
                  </Show>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </Show>
      <Show when={props.editable}>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => props.onChange([...props.rows, props.blank()])}>Ajouter une ligne</button>
        </div>
      </Show>
    </section>
  );
}

/** The saved versions of the book, newest first. */
function History(props: { id: string; revision: number }) {
  const [entries] = createResource(
    () => [props.id, props.revision] as const,
    ([id]) => cahiers.history(id).catch(() => [] as unknown[]),
  );
  const rows = () => ((entries() ?? []) as { revision: number; at: string; state: string; trashed: boolean }[]).slice().reverse();
  return (
    <details>
      <summary>Historique ({rows().length} version(s))</summary>
      <ul class="record-list">
        <For each={rows()}>
          {(e) => (
            <li>
              Version {e.revision} · {e.at} · {STATE_LABELS[e.state] ?? e.state}
              {e.trashed ? ' · à la corbeille' : ''}
            </li>
          )}
        </For>
      </ul>
    </details>
  );
}
