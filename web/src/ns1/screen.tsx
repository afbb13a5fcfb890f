// The area "Catalogue NS1": the catalogue's installation, its search and table with the symbols of MT02438,
// the material card, material requests and, for administrators, the imports of catalogue editions.
import { For, Match, Show, Switch, createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount } from 'solid-js';
import { BUS, on as on_bus } from '../events';
import { ns1_api } from '../api/ns1';
import { references_api } from '../api/references';
import { message_of } from '../bridge';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { local_mode, user } from '../session/session';
import { ns1Entry, setNs1Entry } from '../nav/frame_state';
import { create_ns1_state, type Ns1State } from './context';
import {
  COLUMN_ORDER, COLUMNS, DEFAULT_SHOWN, MARKS, STATE_LABELS, SYMBOL_COLUMN, column_header, format_symbol, marks_text,
  install_failure_text, merge_symbol_results, plain_id, sort_rows, symbol_digits, symbols_to_send, type CatalogueRow,
  type SearchParams, type SymbolSource,
} from './model';
import { PdfViewer, type ReferenceDocument } from '../pdf/pdf_viewer';
import { RequestEditor, RequestsTab, type RequestHandle } from './requests';
import { ImportsTab } from './imports';
import { SourceView } from './source_view';
import { ScannerDialog, type Lookup } from '../scan/scanner_dialog';
import '../library.css';
import { FieldError, Notice } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { Pager } from '../ui/pager';
import { Tabs } from '../ui/tabs';

const PAGE = 100;
const REMOTE_CHECK_MS = 5 * 60_000;
const MANUAL_REFRESH_MS = 30_000;

export function Ns1Screen() {
  const id = createUniqueId();
  const s = create_ns1_state();
  const [tab, setTab] = createSignal<'catalogue' | 'requests' | 'imports'>('catalogue');
  const [family, setFamily] = createSignal('');
  const [query, setQuery] = createSignal('');
  const [replaceLine, setReplaceLine] = createSignal<number | null>(null);
  const handle: RequestHandle = {} as RequestHandle;
  const [requestOpen, setRequestOpen] = createSignal(false);
  const [card, setCard] = createSignal<CatalogueRow | null>(null);
  const [scanning, setScanning] = createSignal(false);
  const [field, setField] = createSignal<SearchParams['field']>('');

  onMount(() => {
    void s.reload();
    void s.reload_manual(true).then(() => s.reload_manual(false));
    const timer = setInterval(() => void s.reload_manual(false), MANUAL_REFRESH_MS);
    const onFocus = () => void s.reload_manual(false);
    window.addEventListener('focus', onFocus);
    // A PDF imported or a notice changed in "Référentiels" (this screen stays mounted meanwhile).
    const stop = on_bus(BUS.referencesChanged, () => void s.reload_library());
    onCleanup(() => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
      stop();
    });
  });
  onCleanup(() => s.dispose());

  // Administrators send the symbols read from MT02438 to the phones, once per publication and index size.
  const [sendStatus, setSendStatus] = createSignal<string | null>(null);
  let sentKey = '';
  let sending = false;
  let left = false;
  onCleanup(() => (left = true));
  createEffect(() => {
    const active = s.overview()?.active;
    const manual = s.manual();
    if (!s.admin() || !s.indexReady() || !manual || !active || s.index().size === 0 || sending) return;
    const key = `${active}:${s.index().size}`;
    if (key === sentKey) return;
    sentKey = key;
    void send_symbols();
  });
  const send_symbols = async () => {
    const todo = symbols_to_send(s.rows(), s.symbol);
    if (!todo.length) return;
    sending = true;
    let sent = 0;
    try {
      for (const r of todo) {
        if (left) return;
        setSendStatus(`Symboles envoyés aux téléphones : ${sent} sur ${todo.length}…`);
        const x = s.symbol(r);
        const reply = await ns1_api.symbols(false, {
          baseRevision: s.manual()?.revision ?? '',
          version: plain_id(r.version),
          rowId: plain_id(r.id),
          symbol: x.entry!.symbol!,
          previousSymbol: x.manual?.symbol ?? null,
        });
        s.setManual(reply);
        sent += 1;
      }
      if (sent) setSendStatus(`${sent} symboles envoyés aux téléphones (${s.rows().length} matériels du catalogue au total).`);
    } catch (failure) {
      setSendStatus(`Envoi des symboles aux téléphones interrompu (${sent} envoyés) : ${message_of(failure)}`);
    } finally {
      sending = false;
    }
  };

  // An entry handed from another screen: a catalogue row to open.
  createEffect(
    on(ns1Entry, async (rowId) => {
      if (!rowId) return;
      setNs1Entry(null);
      try {
        const [rows, o] = await Promise.all([ns1_api.rows([rowId]), ns1_api.overview()]);
        const row = rows[0];
        if (!row || row.version !== o.active) {
          s.setAlert('Cette fiche a changé. Recherchez-la dans le catalogue actualisé.');
          return;
        }
        setTab('catalogue');
        setQuery(row.row.cells[1] ?? '');
        setCard(row);
      } catch (failure) {
        s.setAlert(message_of(failure));
      }
    }),
  );

  const lookup = async (symbol: string): Promise<Lookup> => {
    if (!s.installed()) return { kind: 'unavailable' };
    const found = s.rows().filter((r) => symbol_digits(s.symbol(r).symbol ?? '') === symbol_digits(symbol));
    if (found.length === 1) return { kind: 'single', marker: found[0].row.cells[2], designation: found[0].row.cells[1] || found[0].row.cells[0] };
    return found.length > 1 ? { kind: 'several' } : { kind: 'none' };
  };

  return (
    <section class="page ns1" aria-labelledby={id}>
      <PageHeader
        id={id}
        title={requestOpen() ? 'Demande de matériel NS1' : 'Catalogue NS1'}
        subtitle="Matériels NS1 des baies de relais, consultables hors connexion, et demandes de matériel."
      >
        <div class="button-row">
          <Show when={!s.reader() && !requestOpen()}>
            <button
              type="button"
              class="button primary"
              onClick={() => {
                handle.open_new?.();
                setFamily('Relais');
                setTab('catalogue');
              }}
            >
              Commande de relais
            </button>
          </Show>
          <button type="button" class="button secondary" onClick={() => setScanning(true)}>
            Scanner l’étiquette du relais
          </button>
        </div>
      </PageHeader>
      <Show when={s.alert()}>
        <div class="alert alert-red ns1-alert" role="alert">
          <span>{s.alert()}</span>
          <button type="button" class="link-button" onClick={() => s.setAlert(null)}>
            Fermer
          </button>
        </div>
      </Show>
      <Show when={!requestOpen()}>
        <InstallPanel state={s} />
      </Show>
      <Show when={sendStatus()}>
        <p class="card-note" role="status">{sendStatus()}</p>
      </Show>
      <RequestEditor
        state={s}
        handle={handle}
        onOpenChange={setRequestOpen}
        replaceLine={replaceLine}
        setReplaceLine={(n, marker) => {
          setReplaceLine(n);
          if (n !== null && marker) {
            setTab('catalogue');
            setQuery(marker);
          }
        }}
      />
      <Tabs
        label="Espaces du catalogue NS1"
        tabs={[
          { id: 'catalogue' as const, label: 'Catalogue' },
          { id: 'requests' as const, label: 'Demandes de matériel' },
          ...(s.admin() && s.library()?.canManage ? [{ id: 'imports' as const, label: 'Imports et versions' }] : []),
        ]}
        selected={tab()}
        onSelect={setTab}
      />
      <Switch>
        <Match when={tab() === 'catalogue'}>
          <CatalogueTab
            state={s}
            family={family}
            setFamily={setFamily}
            query={query}
            setQuery={setQuery}
            field={field}
            setField={setField}
            onDetail={setCard}
            onAdd={(row) => handle.add_row?.(row)}
          />
        </Match>
        <Match when={tab() === 'requests'}>
          <RequestsTab state={s} handle={handle} />
        </Match>
        <Match when={tab() === 'imports'}>
          <ImportsTab state={s} />
        </Match>
      </Switch>
      <Show when={card()}>
        {(row) => <MaterialCard state={s} row={row()} onClose={() => setCard(null)} onAdd={(r) => handle.add_row?.(r)} />}
      </Show>
      <Show when={scanning()}>
        <ScannerDialog
          lookup={lookup}
          actionLabel="Rechercher dans le catalogue"
          onClose={() => setScanning(false)}
          onAction={(reading) => {
            setScanning(false);
            setTab('catalogue');
            if (reading.symbol) {
              setField('symbol');
              setQuery(reading.symbol);
            }
          }}
        />
      </Show>
    </section>
  );
}

function InstallPanel(props: { state: Ns1State }) {
  const s = props.state;
  const [check, setCheck] = createSignal<{ available: boolean; update: boolean } | null>(null);
  const [failed, setFailed] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal<'check' | 'install' | null>(null);
  const [note, setNote] = createSignal<string | null>(null);
  let running = false;
  const run_check = async () => {
    if (running) return;
    running = true;
    setBusy((b) => b ?? 'check');
    try {
      setCheck(await ns1_api.remote_check());
      setFailed(null);
    } catch (failure) {
      setFailed(message_of(failure));
    } finally {
      running = false;
      setBusy((b) => (b === 'check' ? null : b));
    }
  };
  const install = async () => {
    setBusy('install');
    setNote(null);
    try {
      const reply = await references_api.reference_remote_sync();
      if (reply && reply.referencesIncluded === false) setNote('Catalogue installé. MT02438 et IG33302 : référentiels réservés.');
      await s.reload();
      await run_check();
    } catch (failure) {
      setFailed(message_of(failure));
    } finally {
      setBusy(null);
    }
  };
  onMount(() => {
    void run_check();
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') void run_check();
    }, REMOTE_CHECK_MS);
    const again = () => void run_check();
    window.addEventListener('online', again);
    window.addEventListener('focus', again);
    onCleanup(() => {
      clearInterval(timer);
      window.removeEventListener('online', again);
      window.removeEventListener('focus', again);
    });
  });
  const installs = () => (!s.installed() || check()?.update) && (!!check()?.available || !!failed());
  const title = () => {
    if (s.installed() && check()?.update) return 'Une nouvelle version du catalogue NS1 est disponible';
    if (s.installed()) return 'Catalogue disponible hors connexion';
    return 'Téléchargez votre catalogue NS1';
  };
  const text = () => {
    if (s.installed() && check()?.update) return 'Installez la nouvelle version. Votre catalogue actuel reste consultable pendant la mise à jour.';
    if (s.installed()) return 'Les nouvelles versions sont vérifiées automatiquement lorsque vous êtes connecté.';
    if (check() && !check()!.available) {
      return 'Aucun catalogue NS1 n’a encore été publié sur le serveur. Votre administrateur doit publier sa bibliothèque pour la rendre disponible.';
    }
    return s.references()
      ? 'Le téléchargement prépare le catalogue et ses référentiels MT02438 et IG33302 pour une utilisation hors connexion.'
      : 'Le téléchargement prépare le catalogue NS1 pour une utilisation hors connexion. MT02438 et IG33302 : référentiels réservés.';
  };
  return (
    <article class="card ns1-install" aria-labelledby="ns1-install-title">
      <div>
        <h2 id="ns1-install-title" class="card-title">
          {title()}
        </h2>
        <p class="card-text">{text()}</p>
        <Show when={failed()}>
          <p class="field-error" role="alert">
            {install_failure_text(failed()!, s.installed(), local_mode())}
          </p>
        </Show>
        <Notice message={note()} />
        <p class="card-note">{s.indexStatus()}</p>
      </div>
      <div class="button-row">
        <Show
          when={installs()}
          fallback={
            <button type="button" class="button secondary" disabled={!!busy()} onClick={() => void run_check()}>
              {busy() === 'check' ? 'Vérification…' : 'Vérifier les mises à jour'}
            </button>
          }
        >
          <button type="button" class="button primary" disabled={!!busy()} onClick={() => void install()}>
            {busy() === 'install' ? 'Installation…' : s.installed() ? 'Mettre à jour le catalogue NS1' : 'Télécharger le catalogue NS1'}
          </button>
        </Show>
        <Show when={s.references()}>
          <button type="button" class="button secondary" onClick={() => void s.rebuild_index()}>
            Relire MT02438
          </button>
        </Show>
      </div>
    </article>
  );
}

function CatalogueTab(props: {
  state: Ns1State;
  family: () => string;
  setFamily: (f: string) => void;
  query: () => string;
  setQuery: (q: string) => void;
  field: () => SearchParams['field'];
  setField: (f: SearchParams['field']) => void;
  onDetail: (row: CatalogueRow) => void;
  onAdd: (row: CatalogueRow) => void;
}) {
  const s = props.state;
  const [reply, setReply] = createSignal<CatalogueRow[]>([]);
  const [page, setPage] = createSignal(1);
  const [shown, setShown] = createSignal<number[]>([...DEFAULT_SHOWN]);
  const [sort, setSort] = createSignal<{ column: number; descending: boolean } | null>(null);
  const [editing, setEditing] = createSignal<CatalogueRow | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;

  const families = createMemo(() => [...new Set(['Relais', 'À classer', ...(s.overview()?.families ?? [])])]);
  const params = (): SearchParams => ({ query: props.query(), field: props.field(), family: props.family() });
  const search = async () => {
    const n = ++generation;
    const p = params();
    try {
      const rows = await ns1_api.search(p.query, p.field, p.family);
      if (n !== generation) return;
      if (rows[0] && rows[0].version !== s.overview()?.active) void s.reload();
      setReply(rows);
    } catch (failure) {
      if (n === generation) s.setAlert(message_of(failure));
    }
  };
  createEffect(
    on([props.query, props.field, props.family, () => s.overview()?.active], () => {
      clearTimeout(timer);
      setPage(1);
      timer = setTimeout(() => void search(), 180);
    }),
  );
  onCleanup(() => clearTimeout(timer));

  const digits = (r: CatalogueRow) => s.symbol(r).symbol;
  const results = createMemo(() => {
    const merged = merge_symbol_results(params(), reply(), s.rows(), digits);
    const o = sort();
    return o ? sort_rows(merged, o.column, o.descending, s.symbol_text) : merged;
  });
  const pages = () => Math.max(1, Math.ceil(results().length / PAGE));
  const visible = () => results().slice((page() - 1) * PAGE, page() * PAGE);
  const columns = () => COLUMN_ORDER.filter((c) => shown().includes(c));
  const toggle_sort = (c: number) => {
    setSort((o) => (o && o.column === c ? { column: c, descending: !o.descending } : { column: c, descending: false }));
    setPage(1);
  };

  return (
    <div class="stack">
      <div class="toolbar ns1-search">
        <div class="field">
          <label class="field-label" for="ns1-query">Rechercher dans le catalogue</label>
          <input
            id="ns1-query"
            class="input"
            type="search"
            placeholder="Désignation, symbole, code NS1, repère, observation…"
            value={props.query()}
            onInput={(e) => props.setQuery(e.currentTarget.value)}
          />
        </div>
        <div class="field">
          <label class="field-label" for="ns1-field">Champ</label>
          <select id="ns1-field" class="input select" value={props.field()} onChange={(e) => props.setField(e.currentTarget.value as SearchParams['field'])}>
            <option value="">Tous les champs</option>
            <option value="code">Code exact</option>
            <option value="symbol">Symbole</option>
          </select>
        </div>
        <div class="field">
          <label class="field-label" for="ns1-family">Famille</label>
          <select id="ns1-family" class="input select" value={props.family()} onChange={(e) => props.setFamily(e.currentTarget.value)}>
            <option value="">Toutes les familles</option>
            <For each={families()}>{(f) => <option value={f}>{f}</option>}</For>
          </select>
        </div>
      </div>
      <details class="ns1-columns">
        <summary>
          Colonnes affichées · {shown().length} / 14
        </summary>
        <div class="check-grid">
          <For each={COLUMN_ORDER}>
            {(c) => (
              <label class="checkbox-row">
                <input
                  type="checkbox"
                  checked={shown().includes(c)}
                  onChange={(e) => setShown((list) => (e.currentTarget.checked ? [...list, c] : list.filter((x) => x !== c)))}
                />
                {column_header(c)}
              </label>
            )}
          </For>
        </div>
      </details>
      <p class="card-note">{s.indexStatus()}</p>
      <Show when={s.manualFailed()}>
        <p class="notice notice-warning" role="status">
          Compléments administrateur : synchronisation indisponible. Les valeurs déjà enregistrées restent consultables.{' '}
          <button type="button" class="link-button" onClick={() => void s.reload_manual(false)}>
            Actualiser les symboles
          </button>
        </p>
      </Show>
      <Show
        when={results().length > 0}
        fallback={
          <p class="card-text" role="status">
            {s.installed()
              ? 'Aucun résultat pour cette recherche.'
              : 'Téléchargez le catalogue publié à l’aide du bouton ci-dessus pour consulter les matériels.'}
          </p>
        }
      >
        <div class="card table-card table-scroll">
          <table class="table ns1-table">
            <caption class="visually-hidden">Matériels du catalogue NS1</caption>
            <thead>
              <tr>
                <For each={columns()}>
                  {(c) => (
                    <th scope="col" aria-sort={sort()?.column === c ? (sort()!.descending ? 'descending' : 'ascending') : undefined}>
                      <button type="button" class="link-button" onClick={() => toggle_sort(c)}>
                        {column_header(c)}
                      </button>
                    </th>
                  )}
                </For>
                <th scope="col">Signalements</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              <For each={visible()}>
                {(row) => {
                  const sym = () => s.symbol(row);
                  return (
                    <tr data-row={row.id}>
                      <For each={columns()}>
                        {(c) => (
                          <td>
                            <Show
                              when={c === SYMBOL_COLUMN}
                              fallback={<span classList={{ muted: !row.row.cells[c] }}>{row.row.cells[c] || 'Non renseigné'}</span>}
                            >
                              <span>{sym().symbol ? format_symbol(sym().symbol!) : sym().text}</span>
                              <Show when={s.admin() && sym().from !== 'index' && !sym().conflict}>
                                {' '}
                                <button type="button" class="link-button" disabled={!s.manual()} onClick={() => setEditing(row)}>
                                  {sym().manual ? 'Modifier' : 'Renseigner'}
                                </button>
                              </Show>
                            </Show>
                          </td>
                        )}
                      </For>
                      <td>{marks_text(row.row)}</td>
                      <td class="actions-cell">
                        <button type="button" class="button secondary small" onClick={() => props.onDetail(row)}>
                          {' '}Détail
                        </button>
                        <Show when={!s.reader()}>
                          <button type="button" class="button secondary small" onClick={() => props.onAdd(row)}>
                            {' '}Ajouter
                          </button>
                        </Show>
                      </td>
                    </tr>
                  );
                }}
              </For>
            </tbody>
          </table>
        </div>
        <Pager page={page()} pages={pages()} onPage={setPage} note="100 lignes par page" />
      </Show>
      <Show when={editing()}>{(row) => <ManualSymbolForm state={s} row={row()} onClose={() => setEditing(null)} />}</Show>
    </div>
  );
}

function ManualSymbolForm(props: { state: Ns1State; row: CatalogueRow; onClose: () => void }) {
  const s = props.state;
  const current = () => s.symbol(props.row).manual;
  const [text, setText] = createSignal(current()?.symbol ?? '');
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!/^\d{8}$/.test(symbol_digits(text()))) {
      setError('Saisissez les huit chiffres du numéro de symbole.');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const reply = await ns1_api.symbols(false, {
        baseRevision: s.manual()?.revision ?? '',
        version: plain_id(props.row.version),
        rowId: plain_id(props.row.id),
        symbol: text(),
        previousSymbol: current()?.symbol ?? null,
      });
      s.setManual(reply);
      props.onClose();
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={current() ? 'Modifier le symbole' : 'Renseigner le symbole'} onClose={props.onClose} busy={busy()}>
      <form class="form-stack" onSubmit={submit} noValidate>
        <p class="card-text">
          {props.row.row.cells[1] || props.row.row.cells[0]} · Repère {props.row.row.cells[2]}
        </p>
        <div class="field">
          <label class="field-label" for="ns1-manual-symbol">Numéro de symbole</label>
          <input id="ns1-manual-symbol" class="input" maxLength={20} placeholder="7.954.0230" value={text()} onInput={(e) => setText(e.currentTarget.value)} />
        </div>
        <p class="field-hint">
          Ce complément administrateur sera partagé avec les utilisateurs du catalogue. Il ne modifie pas le document source.
        </p>
        <FieldError message={error()} />
        <DialogActions onCancel={props.onClose} submit busy={busy()}>
          {busy() ? 'Enregistrement…' : 'Enregistrer le symbole'}
        </DialogActions>
      </form>
    </Modal>
  );
}

function MaterialCard(props: { state: Ns1State; row: CatalogueRow; onClose: () => void; onAdd: (row: CatalogueRow) => void }) {
  const s = props.state;
  // The line in its catalogue edition is shown in the card; the symbol opens its MT02438 sheet in the reader.
  const [source, setSource] = createSignal<'line' | null>(null);
  const toggle = (which: 'line') => setSource(source() === which ? null : which);
  const [reader, setReader] = createSignal<{ doc: ReferenceDocument; src: SymbolSource } | null>(null);
  const [readerError, setReaderError] = createSignal<string | null>(null);
  const openSymbol = async (src: SymbolSource) => {
    setReaderError(null);
    try {
      const r = (await references_api.get_reference(src.file, false)) as { number?: unknown; title?: unknown; version?: unknown; sha256?: unknown; status?: unknown };
      const doc: ReferenceDocument = {
        id: src.file, number: String(r.number ?? 'MT02438'), title: String(r.title ?? ''),
        version: typeof r.version === 'string' ? r.version : src.edition, sha256: String(r.sha256 ?? src.sha),
        status: typeof r.status === 'string' ? r.status : undefined,
      };
      setReader({ doc, src });
    } catch (failure) {
      setReaderError(message_of(failure));
    }
  };
  const [copied, setCopied] = createSignal(false);
  const line = () => props.row.row;
  const sym = () => s.symbol(props.row);
  const version = () => s.overview()?.versions.find((v) => v.id === props.row.version) ?? null;
  const symbolText = () => {
    const x = sym();
    if (x.symbol) return format_symbol(x.symbol);
    if (x.conflict) return 'Correspondances contradictoires — à vérifier';
    if (!s.indexReady()) return s.indexStatus();
    return s.references() ? 'Aucune correspondance trouvée dans MT02438' : 'Symbole non publié dans le catalogue';
  };
  /** The MT02438 sheet the index read the shown symbol from. */
  const symbolSource = () => {
    const x = sym();
    return x.from === 'index' ? (x.entry?.sources[0] ?? null) : null;
  };
  const symbolOrigin = () => {
    const x = sym();
    if (x.from === 'manual' && x.manual) return `Complément administrateur · ${new Date(x.manual.updatedAt || x.manual.createdAt).toLocaleDateString('fr-FR')}`;
    const src = x.entry?.sources[0];
    if (x.from === 'index' && src) return `MT02438 · édition ${src.edition} · page PDF ${src.page}`;
    return '';
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(`${line().cells[1] || line().cells[0]} — ${line().cells[4]}`);
      setCopied(true);
    } catch {
      setCopied(false);
    }
  };
  const fields = [0, 1, SYMBOL_COLUMN, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && source()) {
      e.stopPropagation();
      e.preventDefault();
      setSource(null);
    }
  };
  return (
    <Modal title="Fiche matériel" onClose={props.onClose} wide closeLabel="Fermer le détail">
      <div class="form-stack" onKeyDown={onKey}>
        <p class="card-title">{line().cells[1] || line().cells[0]}</p>
        <p class="card-text">Repère {line().cells[2]}</p>
        <p class="card-note">Les champs non renseignés correspondent à des cellules vides dans le document source.</p>
        <dl class="data-list ns1-card-fields">
          <For each={fields}>
            {(c) => (
              <div>
                <dt>{c === SYMBOL_COLUMN ? 'Symbole' : COLUMNS[c].label}</dt>
                <dd>
                  <Show when={c === SYMBOL_COLUMN} fallback={<>{line().cells[c] || 'Non renseigné'}</>}>
                    {symbolText()}
                    <Show when={symbolOrigin()}>
                      <span class="card-note"> {symbolOrigin()}</span>
                    </Show>
                  </Show>
                  <Show when={c !== SYMBOL_COLUMN && line().states[c] !== 'value' && line().states[c] !== 'empty'}>
                    <span class="card-note"> {STATE_LABELS[line().states[c]]}</span>
                  </Show>
                </dd>
              </div>
            )}
          </For>
        </dl>
        <Show when={line().marks.length}>
          <p class="card-text">{line().marks.map((m) => MARKS.find((x) => x.id === m)?.label ?? m).join(' · ')}</p>
        </Show>
        <p class="card-note">
          Annexe 1 · Planche {line().board} · page PDF {line().page} · {line().qualified ? 'Extraction qualifiée' : 'À qualifier'}
        </p>
        <div class="button-row">
          <Show when={s.references()} fallback={<span class="badge badge-info">Référentiel réservé</span>}>
            <button type="button" class="button secondary" aria-pressed={source() === 'line'} onClick={() => toggle('line')}>
              {' '}Voir le relais dans la source
            </button>
            <Show when={symbolSource()}>
              {(src) => (
                <button type="button" class="button secondary" onClick={() => void openSymbol(src())}>
                  {' '}Voir le symbole du relais dans la source
                </button>
              )}
            </Show>
          </Show>
          <button type="button" class="button secondary" onClick={() => void copy()}>
            {' '}Copier désignation / code
          </button>
          <Show when={!s.reader()}>
            <button type="button" class="button primary" onClick={() => props.onAdd(props.row)}>
              {' '}Ajouter à la demande
            </button>
          </Show>
        </div>
        <Show when={copied()}>
          <p class="notice" role="status">Copié dans le presse-papiers.</p>
        </Show>
        <Show when={source() === 'line' && version()?.file}>
          <SourceView fileId={version()!.file!} page={line().page} box={line().box} caption={`Annexe 1 · Planche ${line().board} · Page PDF ${line().page}`} />
        </Show>
        <FieldError message={readerError()} />
        <Show when={reader()}>
          {(r) => (
            // The sheet the symbol was read from, its box outlined: a file changed since is told, not outlined.
            <PdfViewer
              reference={r().doc}
              initialPage={r().src.page}
              initialPdfHighlight={{ sha256: r().src.sha, bounds: r().src.bounds }}
              onClose={() => setReader(null)}
            />
          )}
        </Show>
      </div>
    </Modal>
  );
}
