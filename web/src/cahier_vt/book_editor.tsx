// An open VT book: its cover, its pieces in the book's layout, its repertoire with the pointing of its fiches,
// its reserves with their lifts and photos, its state changes, trash and exports. Every change goes through
// the autosave cycle.
import { For, Show, createEffect, createResource, createSignal, on } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { ArrowLeft } from '../ui/icons';
import { user } from '../session/session';
import { setVtTarget, vtTarget } from '../nav/frame_state';
import type { Project } from '../api/projects';
import { cahiers, type BookList, type BookView } from '../api/cahier_vt';
import type { BookState } from '../api/types/cahier_vt';
import { STATUS_TEXTS } from './autosave';
import { STATE_LABELS, book_progress, display_number, has_points, today, type CahierVt, type Reserve } from './model';
import { layout_of, pieces, tab_labels } from './layout';
import { open_book } from './book_session';
import { Cover } from './cover';
import { History } from './history';
import { AideMemoirePiece, ReferencesPiece } from './pieces';
import { FromDiagram } from './diagram_dialog';
import { Generics } from './generics';
import { MyPointing } from './my_pointing';
import { RepertoireView } from './repertoire_view';
import { ReservesView } from './reserves_view';
import { CELL_RESERVE_FORM, CellReserve, reserve_of_book, type CellReserveInput } from './cell_reserve';
import { WaitingInputs, waiting_inputs } from '../session/form_draft';
import { LockDialog } from './lock_dialog';
import { CloseDialog, EditionDialog, TrashDialog, ValidateDialog } from './book_dialogs';
import { ExportDialog } from './export_dialog';
import { SharedWork } from './shared';
import { open_presence } from './presence';
import type { FicheContext, ReserveTarget } from './fiche_context';
import './repertoire.css';
import type { BookSlots, ReserveSheetRequest } from './slots';
import { Tabs } from '../ui/tabs';
import { DraftOffer } from '../session/drafts_view';
import type { DraftEntry } from '../session/drafts';

// The kept input of a book, offered back when it opens again.
const BOOK_DRAFT_WORDS = {
  title: 'Saisie non enregistrée de ce cahier',
  since:
    'Le cahier a été enregistré depuis, peut-être sur un autre poste : la saisie reprise remplace les mêmes champs et fiches de cette version, le reste est gardé.',
};

type Tab = 'cover' | 'references' | 'aide' | 'generics' | 'fiches' | 'reserves' | 'missions' | 'shared';
const TABS: Tab[] = ['cover', 'references', 'aide', 'generics', 'fiches', 'reserves', 'missions', 'shared'];

export function BookEditor(props: {
  view: BookView;
  list: BookList;
  project: Project;
  /** The anomaly sheet of a reserve and the missions tab, handed in by the frame. */
  slots: BookSlots;
  /** Back to the list, with what was done when the book left it (trashed). */
  onBack: (done?: string) => void;
  onOpen: (id: string) => void;
  onReload: () => Promise<void>;
}) {
  const b = open_book(props);
  const ReserveSheet = props.slots.ReserveSheet;
  const MissionsTab = props.slots.MissionsTab;
  const MaintenanceLink = props.slots.MaintenanceLink;
  const book = b.book;
  const w = b.w;
  const marche = () => layout_of(book()) === 'marche';
  const asked = TABS.find((t) => t === vtTarget()?.tab);
  const [tab, setTabState] = createSignal<Tab>(asked ?? (props.view.cahier.fiches.length > 0 ? 'fiches' : 'cover'));
  // The tab is part of the book's address: Back returns to the previous tab, a reload keeps it.
  const setTab = (t: Tab) => {
    setTabState(t);
    const place = vtTarget();
    if (place && place.bookId === props.view.id && place.tab !== t) setVtTarget({ ...place, tab: t });
  };
  createEffect(on(() => vtTarget()?.tab, (t) => { const k = TABS.find((x) => x === t); if (k && k !== tab()) setTabState(k); }));
  // "Missions" shows only when missions are available; asked for without them, the book opens on its fiches.
  const [missions] = createResource(() => props.project.id, (id) => props.slots.missionsAvailable(id));
  createEffect(() => {
    if (tab() === 'missions' && missions() === false) setTab(props.view.cahier.fiches.length > 0 ? 'fiches' : 'cover');
  });
  createEffect(on(tab, (t) => t === 'fiches' && void b.readProjected()));
  // A shared book tells the platform where its user is, whatever the tab: on the reserves or on a point.
  const presence = open_presence({ bookId: props.view.id, me: props.list.me, shared: () => !!b.shared(), onReserves: () => tab() === 'reserves', refreshes: () => tab() === 'shared' });
  createEffect(on(() => tab() === 'reserves', () => presence.tell(), { defer: true }));
  const [dialog, setDialog] = createSignal<null | 'validate' | 'close' | 'trash' | 'export' | 'edition'>(null);
  const [selected, setSelected] = createSignal<string | null>(props.view.cahier.fiches[0]?.id ?? null);
  const [reserveFor, setReserveFor] = createSignal<ReserveTarget | null>(null);
  // Reserves typed in their dialog and not raised (a reload, a closed tab): offered back above the book, each in one
  // tap; a second one begun never writes over the first.
  const [reserveResumed, setReserveResumed] = createSignal<DraftEntry<CellReserveInput> | null>(null);
  const reserveOffers = waiting_inputs<CellReserveInput>([CELL_RESERVE_FORM], props.project.id, () => reserveFor() === null);
  const [locked, setLocked] = createSignal<number | null>(null);
  const [focusReserve, setFocusReserve] = createSignal<string | null>(null);
  const [faFor, setFaFor] = createSignal<ReserveSheetRequest | null>(null);
  const creatorManages = () => props.list.me === book().creator && b.manager();
  // A shared book's structure is prepared here; its pointing happens in "Mon travail".
  const canAdd = () => b.writable() && b.active();
  const ctx: FicheContext = {
    book,
    shown: b.shownFiche,
    me: props.list.me,
    stamp: b.stamp,
    canPoint: b.canPoint,
    configure: b.configure,
    canAdd,
    change: b.change,
    select: (id) => { setSelected(id); setTab('fiches'); },
    askReserve: setReserveFor,
    showLock: setLocked,
    missions: b.missions,
  };
  const to_state = async (state: BookState, fill?: (x: CahierVt) => CahierVt) => {
    if (!(await b.saved_first())) return;
    b.auto.change({ ...(fill ? fill(book()) : book()), state });
    if (!(await b.auto.flush())) toast_failure(b.auto.message);
    setDialog(null);
  };
  const sign = (s: CahierVt['header']['preparation'], name?: string) => ({
    ...s, name: s.name || (name ?? ''), date: s.date || today(), visa: s.visa || b.visa(),
  });
  const leave = async () => { if (await b.saved_first()) props.onBack(); };
  const next_edition = async () => {
    if (!(await b.saved_first())) return;
    try {
      const view = await cahiers.new_edition(props.view.id);
      setDialog(null);
      props.onOpen(view.id);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const openSheet = async (r: Reserve) => { if (await b.saved_first()) setFaFor({ reserve: r }); };
  const bookLabel = () => `${w().book} ${display_number(book().header)}`;
  const labels = () => tab_labels(book());
  const tabs = (): [Tab, string][] => [
    ['cover', 'Page de garde'],
    ['references', 'Documents de référence'],
    ...(marche() ? [] : ([['aide', 'Documents aide-mémoire'], ['generics', 'Fiches types génériques']] as [Tab, string][])),
    ['fiches', has_points(book()) ? `${labels().fiches} (${book_progress(book())} %)` : labels().fiches],
    ['reserves', labels().reserves],
    ...(missions() ? ([['missions', 'Missions']] as [Tab, string][]) : []),
    ...(b.shared() ? ([['shared', 'Mon travail']] as [Tab, string][]) : []),
  ];
  return (
    <section class="page vt-book" aria-labelledby="vt-book-title">
      <PageHeader id="vt-book-title" title={bookLabel()} subtitle={`${book().header.title} · ${props.project.name}`}>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => void leave()}><ArrowLeft size={16} aria-hidden="true" /> Cahiers</button>
        </div>
      </PageHeader>
      <div class="toolbar">
        <span class="badge badge-info">{w().badge}</span>
        <span class="badge" data-testid="vt-state">{STATE_LABELS[book().state] ?? book().state}</span>
        <span role="status" data-testid="vt-save-status" class={b.status() === 'error' ? 'field-error' : 'field-hint'}>
          {STATUS_TEXTS[b.status()]}
          {b.status() === 'error' && b.auto.message ? ` — ${b.auto.message}` : ''}
        </span>
        <Show when={b.status() === 'error'}>
          <Show when={b.auto.stale}><button type="button" class="button secondary" onClick={() => void b.reload()}>Recharger le cahier</button></Show>
          <button type="button" class="button secondary" onClick={() => b.auto.discard()}>Annuler mes modifications</button>
        </Show>
      </div>
      <DraftOffer entry={b.offer()} revision={b.revision()} of={BOOK_DRAFT_WORDS} onResume={b.resumeDraft} onDiscard={b.discardDraft} />
      <Show when={b.draftFailure()}>
        <p class="field-error" role="alert">Saisie non conservée sur cet appareil : {b.draftFailure()}</p>
      </Show>
      <WaitingInputs
        waiting={reserveOffers}
        hidden={!!reserveFor() || !b.canPoint()}
        only={(e) => reserve_of_book(e.key, props.view.id)}
        onResume={(e) => {
          setReserveResumed(e);
          setReserveFor(e.value.target);
        }}
      />
      <Show when={!b.manager()}><p class="notice">{w().agent} : suppression, clôture, édition suivante et export sont réservés au {w().responsibleSentence}.</p></Show>
      <Show when={book().state === 'closed'}>
        <p class="notice">Cahier clôturé : le contenu est figé. Seul le suivi de levée des réserves (pièce {pieces(book()).reserves}) reste modifiable par le créateur et le {w().responsibleSentence}.</p>
        <p class="notice">Cahier clôturé : conservation obligatoire ({w().instruction}), archivage possible.</p>
      </Show>
      <Show when={book().state === 'archived'}><p class="notice">Cahier archivé : consultation et export uniquement.</p></Show>
      <div class="toolbar" role="group" aria-label="Actions du cahier">
        <Show when={b.manager() && b.writable()}>
          <Show when={book().state === 'preparation'}><button type="button" class="button primary" onClick={() => setDialog('validate')}>Valider la préparation</button></Show>
          <Show when={book().state === 'execution'}>
            <button type="button" class="button primary" onClick={() => setDialog('close')}>Clôturer</button>
            <button type="button" class="button secondary" onClick={() => void confirm('Revenir en préparation ?', 'Les pointages déjà saisis sont conservés.', 'Revenir en préparation').then((ok) => { if (ok) void to_state('preparation'); })}>Revenir en préparation</button>
          </Show>
          <Show when={book().state === 'closed'}><button type="button" class="button secondary" onClick={() => void to_state('archived')}>Archiver</button></Show>
          <Show when={book().state === 'archived'}><button type="button" class="button secondary" onClick={() => void to_state('closed')}>Désarchiver</button></Show>
          <button type="button" class="button secondary" onClick={() => setDialog('edition')}>Édition suivante</button>
        </Show>
        <Show when={b.writable() && (book().state === 'preparation' || book().state === 'execution')}>
          <Show when={b.permissions().trash} fallback={<span class="field-hint">Seul le créateur du cahier peut le supprimer.</span>}>
            <button type="button" class="button danger" onClick={() => setDialog('trash')}>Corbeille</button>
          </Show>
        </Show>
        <Show when={b.permissions().export ?? b.manager()}><button type="button" class="button secondary" onClick={() => setDialog('export')}>Exporter</button></Show>
      </div>
      <Tabs
        look="buttons"
        label="Parties du cahier"
        tabs={tabs().map(([key, label]) => ({ id: key, label, tabId: `vt-tab-${key}`, controls: `vt-panel-${key}` }))}
        selected={tab()}
        onSelect={setTab}
      />
      <div role="tabpanel" id={`vt-panel-${tab()}`} aria-labelledby={`vt-tab-${tab()}`} class="stack">
        <Show when={tab() === 'cover'}>
          <div class="card">
            <Cover book={book()} configure={b.configure()} responsibleEditable={b.manager() && b.writable() && b.active()} people={props.list.people} canDesignate={creatorManages() && b.writable()} onChange={b.change} />
            <History id={props.view.id} revision={b.revision()} />
          </div>
        </Show>
        <Show when={tab() === 'references'}><div class="card"><Show when={b.configure()}><FromDiagram projectId={props.project.id} book={book()} onChange={b.change} /></Show><ReferencesPiece book={book()} editable={b.configure()} onChange={b.change} /></div></Show>
        <Show when={tab() === 'aide' && !marche()}><div class="card"><AideMemoirePiece book={book()} editable={b.configure()} onChange={b.change} /></div></Show>
        <Show when={tab() === 'generics' && !marche()}><Generics book={book()} me={props.list.me} configure={b.configure()} onChange={b.change} /></Show>
        <Show when={tab() === 'fiches'}>
          <MyPointing s={b} me={props.list.me} />
          <Show when={b.shared()}>
            <p class="notice">
              Les pointages sont saisis et consultés dans{' '}
              <button type="button" class="link-button" onClick={() => setTab('shared')}>Mon travail</button>. Cette page permet de préparer la structure des fiches.
            </p>
          </Show>
          <RepertoireView ctx={ctx} bookId={props.view.id} projectId={props.project.id} manager={b.manager()} selected={selected()} link={(f) => <MaintenanceLink project={props.project} book={book()} fiche={f} />} />
        </Show>
        <Show when={tab() === 'reserves'}>
          <ReservesView
            book={book()}
            bookId={props.view.id}
            projectId={props.project.id}
            rights={{ point: b.canPoint(), lift: b.canLift(), reopen: b.configure(), configure: b.configure() }}
            stamp={b.stamp}
            focus={focusReserve()}
            sheetOf={b.sheetOf}
            onSheet={b.manager() && b.writable() ? (r) => void openSheet(r) : undefined}
            onChange={b.change}
            saveFirst={b.saved_first}
          />
        </Show>
        <Show when={tab() === 'missions' && missions()}>
          <MissionsTab project={props.project} bookId={props.view.id} book={book()} people={props.list.people} saveFirst={b.saved_first} onMerged={(next) => { b.change(next); void b.auto.flush(); }} />
        </Show>
        <Show when={tab() === 'shared'}>
          <SharedWork bookId={props.view.id} projectId={props.project.id} book={book()} me={props.list.me} manager={b.manager()} people={props.list.people} signer={() => ({ me: props.list.me, fullName: b.stamp().fullName, name: b.stamp().name, visa: b.visa() })} saveFirst={b.saved_first} presence={presence} />
        </Show>
      </div>
      <Show when={faFor()}>{(req) => <ReserveSheet project={props.project} bookId={props.view.id} book={book()} request={req()} onClose={() => { setFaFor(null); void b.reloadSheets(); }} />}</Show>
      <Show when={reserveFor()}>
        {(t) => (
          <CellReserve
            book={book()}
            bookId={props.view.id}
            projectId={props.project.id}
            target={t()}
            stamp={b.stamp()}
            resumed={reserveResumed() ?? undefined}
            onClose={() => { setReserveFor(null); setReserveResumed(null); }}
            onDone={(next) => { b.change(next); setReserveFor(null); setReserveResumed(null); }}
          />
        )}
      </Show>
      <Show when={locked() !== null}>
        <LockDialog book={book()} number={locked()!} onClose={() => setLocked(null)} onOpen={(id) => { setLocked(null); setFocusReserve(id); setTab('reserves'); }} />
      </Show>
      <Show when={dialog() === 'validate'}>
        <ValidateDialog book={book()} onClose={() => setDialog(null)} onConfirm={() => void to_state('execution', (x) => ({ ...x, header: { ...x.header, preparation: sign(x.header.preparation) } }))} />
      </Show>
      <Show when={dialog() === 'close'}>
        <CloseDialog book={book()} issues={b.issues()} onClose={() => setDialog(null)} onComplete={() => { setTab('fiches'); setDialog(null); }} onConfirm={() => void to_state('closed', (x) => ({ ...x, header: { ...x.header, responsible: sign(x.header.responsible, (user()?.lastName ?? '').toUpperCase()) } }))} />
      </Show>
      <Show when={dialog() === 'edition'}><EditionDialog onClose={() => setDialog(null)} onConfirm={() => void next_edition()} /></Show>
      <Show when={dialog() === 'trash'}><TrashDialog s={b} id={props.view.id} project={props.project} onClose={() => setDialog(null)} onDone={(done) => { setDialog(null); props.onBack(done); }} /></Show>
      <Show when={dialog() === 'export'}><ExportDialog id={props.view.id} book={book()} project={props.project} shared={b.shared()} saveFirst={b.saved_first} onClose={() => setDialog(null)} /></Show>
    </section>
  );
}
