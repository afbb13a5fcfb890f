// An open VT book: its cover, its fiches with their pointing, its reserves with their lifts and photos,
// its state changes, trash and exports. Every change goes through the autosave cycle.
import { For, Show, createEffect, createResource, createSignal, on, onCleanup, onMount } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { confirm } from '../ui/confirm';
import { toast_failure } from '../ui/toast';
import { plural } from '../ui/format';
import { ArrowLeft } from '../ui/icons';
import { message_of } from '../bridge';
import { fa_api } from '../api/fiches_anomalie';
import { user } from '../session/session';
import { setVtTarget, vtTarget } from '../nav/frame_state';
import { is_open, type Project } from '../api/projects';
import { cahiers, is_stale, type BookList, type BookView } from '../api/cahier_vt';
import { Autosave, SAVE_FIRST_MESSAGE, STATUS_TEXTS } from './autosave';
import {
  LABELS_MISSING,
} from './templates';
import {
  RESULT_LABELS, STATE_LABELS, add_reserve, all_conform, all_conform_plan, book_progress, has_points, cite_reserve, citing,
  display_number, fiche_progress, kind_of, lift_reserve, new_fiche, normalise_visa, operations_of, output_footer,
  export_file_name, reopen_reserve, set_code, template_fiches, today, words, type CahierVt, type Fiche, type Reserve,
  type Stamp, type AnomalySheet, autolift_skip_key, closure_lifts, lift_after_closure, new_item_id, restamp_visa,
  shown_reserves, socle_to_add, next_reserve_number,
} from './model';
import { PART_LABELS, book_lines, book_title, part_suffix, pdf_bytes, xlsx_bytes, type Part } from './outputs';
import { compress_photo, MAX_PHOTOS } from './photos';
import { SharedWork } from './shared';
import type { BookSlots, ReserveSheetRequest } from './slots';
import { DialogActions } from '../ui/dialog_actions';

type Tab = 'cover' | 'references' | 'aide' | 'fiches' | 'reserves' | 'missions' | 'shared';

export function BookEditor(props: {
  view: BookView;
  list: BookList;
  project: Project;
  slots: BookSlots;
  onBack: () => void;
  onOpen: (id: string) => void;
  onReload: () => Promise<void>;
}) {
  const [tick, setTick] = createSignal(0);
  const [permissions, setPermissions] = createSignal(props.view.permissions);
  const [allIssues, setIssues] = createSignal(props.view.issues);
  // The responsible's name and date are filled by the closing itself.
  const issues = () => allIssues().filter((i) => !(typeof i === 'string' && i.startsWith('Page de garde : nom et date du responsable')));
  const auto = new Autosave<CahierVt>(props.view.cahier, props.view.revision, {
    save: async (book, revision) => {
      const saved = await cahiers.save(props.view.id, revision, book, null);
      setPermissions(saved.permissions);
      setIssues(saved.issues);
      return { revision: saved.revision, book: saved.cahier };
    },
    changed: () => setTick(tick() + 1),
    message_of,
    is_stale,
  });
  // Leaving the screen saves what is pending; closing the page while a change is unsaved asks first.
  const beforeUnload = (e: BeforeUnloadEvent) => {
    if (auto.dirty) e.preventDefault();
  };
  window.addEventListener('beforeunload', beforeUnload);
  onCleanup(() => {
    window.removeEventListener('beforeunload', beforeUnload);
    if (auto.dirty && !auto.stale) void auto.flush();
    else auto.dispose();
  });
  // A newer book from a listing replaces the copy when nothing is pending (the autosave decides).
  createEffect(
    on(
      () => props.view,
      (v) => {
        if (!v) return;
        auto.received(v.cahier, v.revision);
        if (auto.revision === v.revision) {
          setPermissions(v.permissions);
          setIssues(v.issues);
        }
      },
      { defer: true },
    ),
  );
  const book = () => (tick(), auto.working);
  const status = () => (tick(), auto.status);
  const w = () => words(book());
  const TABS: Tab[] = ['cover', 'references', 'aide', 'fiches', 'reserves', 'missions', 'shared'];
  const asked = TABS.find((t) => t === vtTarget()?.tab);
  const [tab, setTabState] = createSignal<Tab>(asked ?? (props.view.cahier.fiches.length > 0 ? 'fiches' : 'cover'));
  // The tab is part of the book's address: Back returns to the previous tab, a reload keeps it.
  const setTab = (t: Tab) => {
    setTabState(t);
    const place = vtTarget();
    if (place && place.bookId === props.view.id && place.tab !== t) setVtTarget({ ...place, tab: t });
  };
  createEffect(
    on(
      () => vtTarget()?.tab,
      (t) => {
        const known = TABS.find((k) => k === t);
        if (known && known !== tab()) setTabState(known);
      },
    ),
  );
  const [visa, setVisa] = createSignal(
    normalise_visa(((user()?.firstName?.[0] ?? '') + (user()?.lastName ?? '').slice(0, 2)).normalize('NFD').replace(/[\u0300-\u036f]/g, '')),
  );
  const [fn, setFn] = createSignal(w().technician);
  const [dialog, setDialog] = createSignal<null | 'validate' | 'close' | 'trash' | 'export' | 'fiche' | 'edition'>(null);

  const manager = () => permissions().manager;
  const writable = () => user()?.role !== 'reader' && is_open(props.project.status) && !book().trashedAt;
  const active = () => book().state === 'preparation' || book().state === 'execution';
  const canPoint = () => writable() && active();
  // A shared book is pointed in "Mon travail" through signed statements; its fiches keep their structure here.
  const shared = () => props.view.collaboration;
  // The fiches of a shared book show the book as its acts make it (retained statements, installation lines).
  const [projected, setProjected] = createSignal<CahierVt | null>(null);
  const readProjected = async () => {
    if (!shared()) return;
    try {
      setProjected((await cahiers.collaboration(props.view.id)).projected ?? null);
    } catch {
      // The stored fiches stay shown; "Mon travail" shows the failure.
    }
  };
  const shownFiche = (f: Fiche): Fiche => {
    const p = projected()?.fiches.find((x) => x.id === f.id);
    return p ? { ...f, records: p.records, installations: p.installations } : f;
  };
  createEffect(on(tab, (t) => t === 'fiches' && void readProjected()));
  const canLift = () => writable() && book().state !== 'archived';
  const stamp = (): Stamp => ({
    me: props.list.me,
    fullName: `${user()?.firstName ?? ''} ${user()?.lastName ?? ''}`.trim(),
    name: (user()?.lastName ?? '').toUpperCase(),
    function: fn(),
    visa: visa(),
    date: today(),
    at: new Date().toISOString(),
  });
  const change = (next: CahierVt | null) => {
    if (next) auto.change({ ...next, updatedAt: new Date().toISOString() });
  };

  /** Saves pending changes first; false (with the message) when they cannot be saved. */
  const saved_first = async (): Promise<boolean> => {
    if (await auto.flush()) return true;
    toast_failure(SAVE_FIRST_MESSAGE);
    return false;
  };

  const reload = async () => {
    try {
      const list = await cahiers.list(props.project.id);
      const fresh = list.items.find((b) => b.id === props.view.id);
      if (fresh) {
        setPermissions(fresh.permissions);
        auto.received(fresh.cahier, fresh.revision, true);
        // What was typed before the refusal is saved again over the book read now.
        if (auto.dirty) void auto.flush();
      }
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const leave = async () => {
    if (await saved_first()) props.onBack();
  };

  const to_state = async (state: string, fill?: (b: CahierVt) => CahierVt) => {
    if (!(await saved_first())) return;
    const next = { ...(fill ? fill(book()) : book()), state };
    auto.change(next);
    if (!(await auto.flush())) toast_failure(auto.message);
    setDialog(null);
  };

  const validate = () =>
    to_state('execution', (b) => ({
      ...b,
      header: {
        ...b.header,
        preparation: {
          ...b.header.preparation,
          date: b.header.preparation.date || today(),
          visa: b.header.preparation.visa || visa(),
        },
      },
    }));
  const close = () =>
    to_state('closed', (b) => ({
      ...b,
      header: {
        ...b.header,
        responsible: {
          ...b.header.responsible,
          name: b.header.responsible.name || (user()?.lastName ?? '').toUpperCase(),
          date: b.header.responsible.date || today(),
          visa: b.header.responsible.visa || visa(),
        },
      },
    }));

  const reopen = async () => {
    if (await confirm('Revenir en préparation ?', 'Les pointages déjà saisis sont conservés.', 'Revenir en préparation'))
      await to_state('preparation');
  };

  const next_edition = async () => {
    if (!(await saved_first())) return;
    try {
      const view = await cahiers.new_edition(props.view.id);
      setDialog(null);
      props.onOpen(view.id);
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const [confirmation, setConfirmation] = createSignal('');
  const trash = async () => {
    if (!(await saved_first())) return;
    try {
      await cahiers.trash(props.view.id, auto.revision, confirmation());
      setDialog(null);
      props.onBack();
    } catch (failure) {
      toast_failure(failure);
    }
  };

  const [part, setPart] = createSignal<string>('all');
  const chosenPart = (): Part => (part().startsWith('fiche:') ? { fiche: part().slice(6) } : (part() as Part));
  const exporter = async (kind: 'pdf' | 'xlsx') => {
    if (!(await saved_first())) return;
    const b = book();
    const lines = book_lines(b, props.project.name, chosenPart());
    const footer = output_footer(b, props.project.name, props.project.details?.country);
    const name = export_file_name(b, part_suffix(b, chosenPart()), kind);
    try {
      const bytes = kind === 'pdf' ? await pdf_bytes(lines, footer, undefined, book_title(b)) : xlsx_bytes(lines, footer);
      const path = await (kind === 'pdf' ? cahiers.save_pdf : cahiers.save_excel)(props.view.id, Array.from(bytes), name);
      setExported(path ? `Enregistré : ${path}` : 'Export annulé.');
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const [exported, setExported] = createSignal('');
  // The cell for which "R" was chosen: a new reserve is raised, or an open one cited.
  const [reserveFor, setReserveFor] = createSignal<{ fiche: string; op: string; context: string } | null>(null);

  // Anomaly sheets closed since the book was last open lift their reserves, under this user's stamp.
  const [sheets, setSheets] = createSignal<AnomalySheet[]>([]);
  onMount(async () => {
    let list: AnomalySheet[];
    try {
      const answer = await fa_api.fa_list(props.project.id);
      list = answer.items.map((i) => i.fa);
    } catch {
      return; // the book stays as it is; the register shows its own failure
    }
    setSheets(list);
    if (!canLift() || !active()) return;
    const lifts = closure_lifts(book(), props.view.id, list, (r) => localStorage.getItem(autolift_skip_key(props.view.id, r)) === '1');
    if (lifts.length === 0) return;
    let next = book();
    for (const l of lifts) next = lift_after_closure(next, l.reserveId, stamp(), l.sheet);
    change(next);
  });
  const sheetOf = (reserveId: string) => sheets().find((s) => s.reserve?.cahierId === props.view.id && s.reserve.reserveId === reserveId);
  // The anomaly sheet of a reserve, opened or raised from it once the book's pending changes are saved.
  const [faFor, setFaFor] = createSignal<ReserveSheetRequest | null>(null);
  const openSheet = async (r: Reserve) => {
    if (!(await saved_first())) return;
    setFaFor({ reserve: r });
  };
  const reloadSheets = async () => {
    try {
      const answer = await fa_api.fa_list(props.project.id);
      setSheets(answer.items.map((i) => i.fa));
    } catch {
      // the links stay as they were
    }
  };

  const bookLabel = () => `${w().book} ${display_number(book().header)}`;

  return (
    <section class="page" aria-labelledby="vt-book-title">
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

      <Show when={reserveFor()}>
        {(target) => (
          <ReserveDialog
            book={book()}
            context={target().context}
            onClose={() => setReserveFor(null)}
            onCreate={(identification, blocking) => {
              const { book: withReserve, reserve } = add_reserve(book(), identification, blocking);
              change(cite_reserve(withReserve, target().fiche, target().op, reserve.number, stamp()));
              setReserveFor(null);
            }}
            onCite={(n) => {
              change(cite_reserve(book(), target().fiche, target().op, n, stamp()));
              setReserveFor(null);
            }}
          />
        )}
      </Show>

      <Show when={dialog() === 'validate'}>
        <Modal title="Valider la préparation" onClose={() => setDialog(null)}>
          <ol>
            <li>Préparation : Terminée</li>
            <li>Exécution : Pointage des fiches</li>
            <li>Clôture : Plus tard</li>
          </ol>
          <p class="dialog-text">
            {book().header.preparation.visa ? 'Le visa déjà inscrit est conservé.' : 'Votre visa et la date seront inscrits dans cette case.'}
          </p>
          <Show when={book().fiches.length === 0}>
            <p class="notice notice-warning">Aucune fiche dans le cahier : les agents n’auront rien à pointer.</p>
          </Show>
          <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void validate()}>
            Valider et passer au pointage
          </DialogActions>
        </Modal>
      </Show>
      <Show when={dialog() === 'close'}>
        <Modal title={issues().length ? 'Clôture impossible pour l’instant' : 'Clôturer le cahier'} onClose={() => setDialog(null)}>
          <Show
            when={issues().length === 0}
            fallback={
              <>
                <p class="dialog-text">{plural(issues().length, 'point à compléter', 'points à compléter')}.</p>
                <ul class="alert-list">
                  <For each={issues().slice(0, 12)}>{(i) => <li>{typeof i === 'string' ? i : JSON.stringify(i)}</li>}</For>
                </ul>
                <div class="dialog-actions">
                  <button type="button" class="button primary" onClick={() => { setTab('fiches'); setDialog(null); }}>Compléter les fiches</button>
                </div>
              </>
            }
          >
            <p class="dialog-text">Toutes les fiches sont pointées et visées.</p>
            <p class="dialog-text">
              {book().reserves.some((r) => !r.lift)
                ? `${plural(book().reserves.filter((r) => !r.lift).length, 'réserve ouverte', 'réserves ouvertes')} : la levée reste possible après la clôture.`
                : 'Aucune réserve ouverte.'}
            </p>
            <p class="dialog-text">Le cahier devient définitif : il ne pourra plus être supprimé, seulement archivé.</p>
            <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void close()}>
              Viser et clôturer
            </DialogActions>
          </Show>
        </Modal>
      </Show>
      <Show when={dialog() === 'edition'}>
        <Modal title="Créer l’édition suivante ?" onClose={() => setDialog(null)}>
          <p class="dialog-text">
            Un nouveau cahier est créé avec l’indice suivant. Il reprend la page de garde, les pièces 1, 2 et 3 et la liste des
            fiches, sans les pointages ni les réserves.
          </p>
          <p class="dialog-text">Cette édition reste inchangée et consultable.</p>
          <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void next_edition()}>
            Créer l’édition suivante
          </DialogActions>
        </Modal>
      </Show>
      <Show when={dialog() === 'trash'}>
        <Modal title={`Mettre ce ${bookLabel().toLowerCase()} à la corbeille ?`} onClose={() => setDialog(null)}>
          <p class="dialog-text">
            Le cahier ne sera plus accessible aux membres du chantier, ni sur ce poste ni sur le serveur. Vous pourrez le
            restaurer pendant 30 jours ; passé ce délai, il sera supprimé définitivement avec ses pointages, ses réserves et
            son historique.
          </p>
          <p class="dialog-text">
            Un cahier clôturé n’est jamais supprimé : il est conservé pendant toute la durée de vie de l’installation ({w().instruction}).
          </p>
          <div class="field">
            <label class="field-label" for="vt-trash-number">Saisissez le numéro du cahier pour confirmer.</label>
            <input id="vt-trash-number" class="input" value={confirmation()} onInput={(e) => setConfirmation(e.currentTarget.value)} />
          </div>
          <DialogActions onCancel={() => setDialog(null)} onConfirm={() => void trash()} danger disabled={!confirmation().trim()}>
            Mettre à la corbeille
          </DialogActions>
        </Modal>
      </Show>
      <Show when={dialog() === 'export'}>
        <Modal title="Exporter le cahier" onClose={() => setDialog(null)}>
          <p class="dialog-text">
            Cahier complet · {plural(book().fiches.length, 'fiche', 'fiches')} · {plural(book().reserves.length, 'réserve', 'réserves')}
          </p>
          <div class="field">
            <label class="field-label" for="vt-export-part">Partie à exporter</label>
            <select id="vt-export-part" class="input select" value={part()} onChange={(e) => setPart(e.currentTarget.value)}>
              <For each={PART_LABELS}>{([key, label]) => <option value={key}>{label}</option>}</For>
              <For each={book().fiches}>
                {(f) => <option value={`fiche:${f.id}`}>Fiche {f.template} · {f.identification}</option>}
              </For>
            </select>
          </div>
          <div class="button-row">
            <button type="button" class="button primary" onClick={() => void exporter('pdf')}>PDF</button>
            <button type="button" class="button secondary" onClick={() => void exporter('xlsx')}>Excel</button>
          </div>
          <Show when={exported()}>
            <p role="status" class="field-hint">{exported()}</p>
          </Show>
        </Modal>
      </Show>
      <Show when={dialog() === 'fiche'}>
        <AddFiche
          kind={kind_of(book())}
          onClose={() => setDialog(null)}
          onAdd={(number, identification) => {
            change({ ...book(), fiches: [...book().fiches, new_fiche(kind_of(book()), number, identification, props.list.me)] });
            setDialog(null);
          }}
        />
      </Show>
    </section>
  );
}

function ReserveDialog(props: {
  book: CahierVt;
  context: string;
  onClose: () => void;
  onCreate: (identification: string, blocking: boolean | null) => void;
  onCite: (n: number) => void;
}) {
  const open = () => props.book.reserves.filter((r) => !r.lift);
  const next = next_reserve_number(props.book);
  const [mode, setMode] = createSignal<'new' | 'cite'>('new');
  const [identification, setIdentification] = createSignal(props.context);
  const [blocking, setBlocking] = createSignal<boolean | null>(null);
  const [query, setQuery] = createSignal('');
  const [cited, setCited] = createSignal<number | null>(null);
  const matching = () => shown_reserves({ ...props.book, reserves: open() }, query(), false, false);
  return (
    <Modal title="Réserve" onClose={props.onClose}>
      <p class="field-hint">{props.context}</p>
      <div class="button-row" role="group" aria-label="Nouvelle réserve ou réserve citée">
        <button type="button" class="button" classList={{ primary: mode() === 'new', secondary: mode() !== 'new' }} aria-pressed={mode() === 'new'} onClick={() => setMode('new')}>
          Nouvelle R{next}
        </button>
        <Show when={open().length > 0}>
          <button type="button" class="button" classList={{ primary: mode() === 'cite', secondary: mode() !== 'cite' }} aria-pressed={mode() === 'cite'} onClick={() => setMode('cite')}>
            Citer une réserve ouverte {open().length}
          </button>
        </Show>
      </div>
      <Show
        when={mode() === 'new'}
        fallback={
          <div class="form-stack">
            <Show when={open().length > 4}>
              <label class="visually-hidden" for="vt-cite-search">Rechercher une réserve ouverte</label>
              <input id="vt-cite-search" class="input" type="search" placeholder="Rechercher un numéro, une installation, un constat…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
            </Show>
            <fieldset class="fieldset">
              <legend>Réserves ouvertes</legend>
              <For each={matching()}>
                {(r) => (
                  <label class="checkbox-row" onDblClick={() => props.onCite(r.number)}>
                    <input type="radio" name="vt-cite" checked={cited() === r.number} onChange={() => setCited(r.number)} />
                    R{r.number} · {r.identification || 'Sans identification'}
                  </label>
                )}
              </For>
            </fieldset>
            <DialogActions onCancel={props.onClose} onConfirm={() => props.onCite(cited()!)} disabled={cited() === null}>
              Citer R{cited() ?? ''}
            </DialogActions>
          </div>
        }
      >
        <div class="form-stack">
          <div class="field">
            <label class="field-label" for="vt-new-reserve">Identification de la réserve</label>
            <input id="vt-new-reserve" class="input" maxLength={300} placeholder="Installation — constat observé" value={identification()} onInput={(e) => setIdentification(e.currentTarget.value)} />
          </div>
          <fieldset class="fieldset">
            <legend>Qualification</legend>
            <label class="checkbox-row">
              <input type="checkbox" checked={blocking() === true} onChange={(e) => setBlocking(e.currentTarget.checked ? true : null)} /> Bloquant
            </label>
            <label class="checkbox-row">
              <input type="checkbox" checked={blocking() === false} onChange={(e) => setBlocking(e.currentTarget.checked ? false : null)} /> Non bloquant
            </label>
          </fieldset>
          <DialogActions onCancel={props.onClose} onConfirm={() => props.onCreate(identification(), blocking())}>
            Créer R{next}
          </DialogActions>
        </div>
      </Show>
    </Modal>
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

function AddFiche(props: { kind: 'vt' | 'controles'; onClose: () => void; onAdd: (n: number, identification: string) => void }) {
  const list = template_fiches(props.kind);
  const [number, setNumber] = createSignal(list[0]?.number ?? 200);
  const [identification, setIdentification] = createSignal('');
  const chosen = () => list.find((t) => t.number === number());
  return (
    <Modal title="Ajouter une fiche" onClose={props.onClose}>
      <form class="form-stack" onSubmit={(e) => { e.preventDefault(); if (identification().trim()) props.onAdd(number(), identification()); }}>
        <div class="field">
          <label class="field-label" for="vt-fiche-template">Fiche type</label>
          <select id="vt-fiche-template" class="input select" value={number()} onChange={(e) => setNumber(Number(e.currentTarget.value))}>
            <For each={list}>{(t) => <option value={t.number}>{t.number} {t.title}</option>}</For>
          </select>
          <Show when={chosen() && !chosen()!.known}>
            <p class="field-warning">{LABELS_MISSING}</p>
          </Show>
        </div>
        <div class="field">
          <label class="field-label" for="vt-fiche-identification">Identification *</label>
          <input id="vt-fiche-identification" class="input" maxLength={300} value={identification()} onInput={(e) => setIdentification(e.currentTarget.value)} />
        </div>
        <DialogActions onCancel={props.onClose} submit disabled={!identification().trim()}>
          Ajouter la fiche
        </DialogActions>
      </form>
    </Modal>
  );
}

function FicheCard(props: {
  fiche: Fiche;
  book: CahierVt;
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

function Reserves(props: {
  book: CahierVt;
  bookId: string;
  canPoint: boolean;
  canLift: boolean;
  manager: boolean;
  stamp: () => Stamp;
  onChange: (b: CahierVt) => void;
  sheetOf: (reserveId: string) => AnomalySheet | undefined;
  onSheet?: (r: Reserve) => void;
}) {
  const reopen = (r: Reserve) => {
    // A reserve reopened by hand stays open even though its anomaly sheet is closed.
    if (props.sheetOf(r.id)?.status === 'cloturee') localStorage.setItem(autolift_skip_key(props.bookId, r.id), '1');
    props.onChange(reopen_reserve(props.book, r.id, props.stamp()));
  };
  const [observations, setObservations] = createSignal<Record<string, string>>({});
  const [query, setQuery] = createSignal('');
  const [blockingOnly, setBlockingOnly] = createSignal(false);
  const [newestFirst, setNewestFirst] = createSignal(localStorage.getItem('cahier-vt-reserves-order') === 'desc');
  const toggleOrder = () => {
    setNewestFirst(!newestFirst());
    localStorage.setItem('cahier-vt-reserves-order', newestFirst() ? 'desc' : 'asc');
  };
  const shown = () => shown_reserves(props.book, query(), blockingOnly(), newestFirst());
  const blockingCount = () => props.book.reserves.filter((r) => !r.lift && r.blocking === true).length;
  const patch = (r: Reserve, p: Partial<Reserve>) =>
    props.onChange({ ...props.book, reserves: props.book.reserves.map((x) => (x.id === r.id ? { ...x, ...p } : x)) });
  const lifted = () => props.book.reserves.filter((r) => r.lift).length;
  const addPhoto = async (r: Reserve, file: File) => {
    try {
      const jpeg = await compress_photo(file);
      const name = file.name.replace(/\.[^.]*$/, '') + '.jpg';
      const ref = await cahiers.photo_add(props.bookId, r.id, name, 'image/jpeg', Array.from(jpeg));
      patch(r, { photos: [...(r.photos ?? []), { id: ref.id, name: ref.name }] });
    } catch (failure) {
      toast_failure(failure);
    }
  };
  return (
    <section class="stack" aria-labelledby="vt-reserves-title">
      <h2 id="vt-reserves-title" class="section-title">Liste des réserves et écarts</h2>
      <p class="field-hint">Anomalies, malfaçons et écarts constatés.</p>
      <p>{lifted()} / {props.book.reserves.length} {lifted() > 1 ? 'levées' : 'levée'}</p>
      <Show when={props.canPoint}>
        <div class="button-row">
          <button type="button" class="button primary" onClick={() => props.onChange(add_reserve(props.book, 'Nouvelle réserve', null).book)}>
            Nouvelle réserve
          </button>
        </div>
      </Show>
      <div class="toolbar">
        <label class="visually-hidden" for="vt-reserve-search">Rechercher une réserve</label>
        <input id="vt-reserve-search" class="input" type="search" placeholder="Rechercher : repère, réserve, observation…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
        <button type="button" class="button secondary" aria-pressed={blockingOnly()} onClick={() => setBlockingOnly(!blockingOnly())}>
          Bloquantes {blockingCount()}
        </button>
        <button type="button" class="button secondary" onClick={toggleOrder}>
          {newestFirst() ? 'Plus récentes d’abord' : 'R1 en premier'}
        </button>
      </div>
      <Show when={props.book.reserves.length === 0}>
        <p class="empty-state">Néant — aucune réserve ni écart. La pièce 5 sera imprimée avec la mention « Néant ».</p>
      </Show>
      <Show when={props.book.reserves.length > 0 && shown().length === 0}>
        <p class="empty-state">Aucune réserve ne correspond à la recherche.</p>
      </Show>
      <For each={shown()}>
        {(r) => (
          <article class="card" aria-label={`Réserve R${r.number}`}>
            <h3 class="card-title">
              R{r.number} · {r.identification || 'Sans identification'}
              <Show when={r.blocking === true}> <span class="badge badge-danger">Bloquant</span></Show>
            </h3>
            <p>
              {r.lift
                ? `Levée le ${r.lift.date} · ${r.lift.name} · visa ${r.lift.visa}${r.lift.observations ? ` — ${r.lift.observations}` : ''}`
                : r.observations || 'Aucune observation'}
            </p>
            <Show when={!r.lift}>
              <div class="field">
                <label class="field-label" for={`vt-res-id-${r.id}`}>Identification de la réserve ou de l’écart</label>
                <input id={`vt-res-id-${r.id}`} class="input" maxLength={300} readOnly={!props.canPoint} value={r.identification} onInput={(e) => patch(r, { identification: e.currentTarget.value })} />
              </div>
              <fieldset class="fieldset">
                <legend>Qualification</legend>
                <label class="checkbox-row">
                  <input type="checkbox" disabled={!props.canPoint} checked={r.blocking === true} onChange={(e) => patch(r, { blocking: e.currentTarget.checked ? true : null })} />
                  Bloquant
                </label>
                <label class="checkbox-row">
                  <input type="checkbox" disabled={!props.canPoint} checked={r.blocking === false} onChange={(e) => patch(r, { blocking: e.currentTarget.checked ? false : null })} />
                  Non bloquant
                </label>
              </fieldset>
              <div class="field">
                <label class="field-label" for={`vt-res-obs-${r.id}`}>Observations</label>
                <input id={`vt-res-obs-${r.id}`} class="input" placeholder="Constat, mesure, cause…" readOnly={!props.canPoint} value={r.observations} onInput={(e) => patch(r, { observations: e.currentTarget.value })} />
              </div>
            </Show>
            <p class="field-hint">Citée dans : {citing(props.book, r.number).length || 'aucune fiche pour l’instant'}</p>
            <Show when={props.onSheet}>
              <div class="button-row">
                <button type="button" class="button secondary" onClick={() => props.onSheet!(r)}>
                  {props.sheetOf(r.id) ? `Ouvrir la FA n°${props.sheetOf(r.id)!.number}` : 'Créer une FA'}
                </button>
              </div>
            </Show>
            <p class="field-hint">Photos {(r.photos ?? []).length}/{MAX_PHOTOS}</p>
            <Show when={(r.photos ?? []).length > 0}>
              <ul class="logo-row" aria-label={`Photos de R${r.number}`}>
                <For each={r.photos ?? []}>
                  {(p) => (
                    <ReservePhoto
                      id={p.id}
                      name={p.name}
                      onDelete={
                        props.canPoint && !r.lift
                          ? async () => {
                              const yes = await confirm(
                                'Supprimer cette photo ?',
                                `« ${p.name} » sera effacée de ce poste et du serveur, historique compris. Cette action est irréversible.`,
                                'Supprimer la photo',
                                true,
                              );
                              if (yes) patch(r, { photos: (r.photos ?? []).filter((x) => x.id !== p.id) });
                            }
                          : undefined
                      }
                    />
                  )}
                </For>
              </ul>
            </Show>
            <Show when={props.canPoint && !r.lift && (r.photos ?? []).length < MAX_PHOTOS}>
              <label class="file-button button secondary">
                Ajouter une photo (JPG, PNG, HEIC · compressée)
                <input
                  type="file"
                  class="visually-hidden"
                  accept="image/jpeg,image/png,image/heic,image/heif,image/webp"
                  onChange={(e) => {
                    const file = e.currentTarget.files?.[0];
                    e.currentTarget.value = '';
                    if (file) void addPhoto(r, file);
                  }}
                />
              </label>
            </Show>
            <Show when={props.canLift && !r.lift}>
              <div class="field">
                <label class="field-label" for={`vt-lift-obs-${r.id}`}>Observations de levée</label>
                <input
                  id={`vt-lift-obs-${r.id}`}
                  class="input"
                  placeholder="Ex. : clé posée, contrôle OK"
                  value={observations()[r.id] ?? ''}
                  onInput={(e) => setObservations({ ...observations(), [r.id]: e.currentTarget.value })}
                />
              </div>
              <p class="field-hint">
                {citing(props.book, r.number).length
                  ? `${plural(citing(props.book, r.number).length, 'case citée passera', 'cases citées passeront')} de R${r.number} à C sous votre signature.`
                  : 'Aucune case ne cite cette réserve.'}
              </p>
              <button
                type="button"
                class="button primary"
                disabled={!props.stamp().function.trim()}
                title={props.stamp().function.trim() ? undefined : 'Renseignez votre fonction dans « Mon pointage »'}
                onClick={async () => {
                  // Lifting signs the cited boxes under the user's visa: a blocking reserve asks first.
                  const cited = citing(props.book, r.number).length;
                  if (r.blocking || cited > 0) {
                    const ok = await confirm(
                      `Lever la réserve R${r.number}\u202f?`,
                      cited > 0
                        ? `${plural(cited, 'case citée passera', 'cases citées passeront')} de R${r.number} à C sous votre signature.`
                        : 'La réserve bloquante sera levée sous votre signature.',
                      `Lever la réserve R${r.number}`,
                    );
                    if (!ok) return;
                  }
                  props.onChange(lift_reserve(props.book, r.id, props.stamp(), observations()[r.id] ?? ''));
                }}
              >
                Lever la réserve R{r.number}
              </button>
            </Show>
            <Show when={r.lift && props.manager && props.canPoint}>
              <button type="button" class="button secondary" onClick={() => reopen(r)}>
                Rouvrir R{r.number}
              </button>
            </Show>
          </article>
        )}
      </For>
    </section>
  );
}

function ReservePhoto(props: { id: string; name: string; onDelete?: () => void }) {
  const [source] = createResource(() => props.id, (id) => cahiers.photo(id).catch(() => null));
  return (
    <li>
      <Show when={source()} fallback={<span class="field-hint">{source.loading ? props.name : 'Photo non synchronisée'}</span>}>
        <img src={source()!} alt={props.name} width={96} height={72} style={{ 'object-fit': 'cover' }} />
      </Show>
      <Show when={props.onDelete}>
        <button type="button" class="link-button" onClick={() => props.onDelete?.()}>
          Supprimer<span class="visually-hidden"> la photo {props.name}</span>
        </button>
      </Show>
    </li>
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
