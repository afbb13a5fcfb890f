// The state the NS1 screens share while the area is open: the overview of the catalogue, the rows of the
// active publication, the symbol index read from MT02438, the administrators' manual symbols, and the
// user's standing. One instance per opening of the area.
import { createSignal, type Accessor } from 'solid-js';
import { ns1_api, type Overview } from '../api/ns1';
import { references_api, type Library } from '../api/references';
import { current_rights } from '../session/rights';
import { user } from '../session/session';
import {
  format_symbol, symbol_of, type CatalogueRow, type ManualSymbols, type RowSymbol, type SymbolContext, type SymbolIndex,
} from './model';
import { build_index, mt02438_sources, type FileInfo } from './symbol_index';
import { Cancelled, read_pdf_pages } from './pdf_pages';
import { message_of } from '../bridge';

export const INDEX_RESERVED = 'Symboles publiés du catalogue · MT02438 : référentiel réservé.';

export interface Ns1State {
  overview: Accessor<Overview | null>;
  rows: Accessor<CatalogueRow[]>;
  library: Accessor<Library | null>;
  manual: Accessor<ManualSymbols | null>;
  manualFailed: Accessor<boolean>;
  index: Accessor<SymbolIndex>;
  indexReady: Accessor<boolean>;
  indexStatus: Accessor<string>;
  alert: Accessor<string | null>;
  setAlert: (text: string | null) => void;
  reader: () => boolean;
  admin: () => boolean;
  references: () => boolean;
  installed: () => boolean;
  symbol: (row: CatalogueRow) => RowSymbol;
  symbol_text: (row: CatalogueRow) => string;
  reload: () => Promise<void>;
  reload_library: () => Promise<void>;
  reload_manual: (cached?: boolean) => Promise<void>;
  setManual: (m: ManualSymbols) => void;
  rebuild_index: () => Promise<void>;
  dispose: () => void;
}

export function create_ns1_state(): Ns1State {
  const [overview, setOverview] = createSignal<Overview | null>(null);
  const [rows, setRows] = createSignal<CatalogueRow[]>([]);
  const [library, setLibrary] = createSignal<Library | null>(null);
  const [manual, setManualSignal] = createSignal<ManualSymbols | null>(null);
  const [manualFailed, setManualFailed] = createSignal(false);
  const [index, setIndex] = createSignal<SymbolIndex>(new Map());
  const [indexReady, setIndexReady] = createSignal(false);
  const [indexStatus, setIndexStatus] = createSignal('');
  const [alert, setAlert] = createSignal<string | null>(null);
  let indexAbort: AbortController | null = null;
  let indexKey = '';
  // A read of the manual symbols that started before a local change is dropped when it answers after it.
  let manualGeneration = 0;

  const references = () => current_rights().references;
  const reader = () => user()?.role === 'reader';
  const admin = () => user()?.role === 'admin';
  const installed = () => !!overview()?.active;
  const ctx = (): SymbolContext => ({ index: index(), ready: indexReady(), references: references(), manual: manual() });
  const symbol = (row: CatalogueRow) => symbol_of(row, ctx());
  const symbol_text = (row: CatalogueRow) => {
    const s = symbol(row);
    return s.symbol ? format_symbol(s.symbol) : s.text;
  };

  const reload = async () => {
    try {
      const o = await ns1_api.overview();
      setOverview(o);
      setRows(o.active ? await ns1_api.search('', '', '') : []);
    } catch (failure) {
      setOverview((o) => o ?? { versions: [], active: null, canValidate: false, families: [] });
      setAlert(message_of(failure));
    }
    await reload_library();
  };

  // The reference library: the sources of the imports and of the symbol index.
  const reload_library = async () => {
    try {
      setLibrary(await references_api.reference_library());
    } catch (failure) {
      // The imports' sources and the symbols drawn from the library are not known then: said, not shown as none.
      setAlert(`Bibliothèque de références non lue : ${message_of(failure)}`);
    }
    void rebuild_index();
  };

  const reload_manual = async (cached = false) => {
    const generation = manualGeneration;
    try {
      const m = await ns1_api.symbols(cached, null);
      if (generation !== manualGeneration) return;
      setManualSignal(m);
      setManualFailed(false);
    } catch {
      if (generation === manualGeneration) setManualFailed(true);
    }
  };
  const setManual = (m: ManualSymbols) => {
    manualGeneration += 1;
    setManualSignal(m);
    setManualFailed(false);
  };

  const rebuild_index = async () => {
    if (!references()) {
      setIndex(new Map());
      setIndexReady(true);
      setIndexStatus(INDEX_RESERVED);
      return;
    }
    const chosen = mt02438_sources(library()?.documents ?? []);
    const key = chosen.files.map((f) => `${f.file.id}:${f.file.sha256}`).join('|') + `|${chosen.status}`;
    if (key === indexKey) return;
    const first = indexKey === '';
    indexKey = key;
    indexAbort?.abort();
    if (chosen.status) {
      setIndex(new Map());
      setIndexReady(true);
      setIndexStatus(chosen.status);
      return;
    }
    const abort = (indexAbort = new AbortController());
    setIndexStatus(first ? 'Lecture des symboles MT02438…' : 'Actualisation des symboles MT02438…');
    try {
      const files: { info: FileInfo; pages: { page: number; items: import('./extraction').TextItem[] }[] }[] = [];
      for (const f of chosen.files) {
        const bytes = await references_api.read_reference_pdf(f.file.id);
        const pages = await read_pdf_pages(bytes, {
          segments: false,
          signal: abort.signal,
          only: (text) => /IDENTIFICATION\s+DES\s+APPAREILS/i.test(text),
        });
        files.push({ info: { file: f.file.id, sha: f.file.sha256, edition: f.edition.label }, pages });
      }
      if (abort.signal.aborted) return;
      const built = build_index(files);
      if ('error' in built) {
        setIndex(new Map());
        setIndexStatus(built.error);
      } else {
        setIndex(built.index);
        const editions = [...new Set(chosen.files.map((f) => f.edition.label))].join(', ');
        setIndexStatus(`Symboles MT02438 · ${built.index.size} désignations · édition ${editions}`);
      }
      setIndexReady(true);
    } catch (failure) {
      if (failure instanceof Cancelled || abort.signal.aborted) {
        setIndexStatus('Lecture annulée');
        return;
      }
      setIndex(new Map());
      setIndexReady(true);
      setIndexStatus(`Lecture MT02438 impossible : ${message_of(failure)}`);
    }
  };

  const reread = async () => {
    indexKey = '';
    await rebuild_index();
  };

  return {
    overview,
    rows,
    library,
    manual,
    manualFailed,
    index,
    indexReady,
    indexStatus,
    alert,
    setAlert,
    reader,
    admin,
    references,
    installed,
    symbol,
    symbol_text,
    reload,
    reload_library,
    reload_manual,
    setManual,
    rebuild_index: reread,
    dispose: () => indexAbort?.abort(),
  };
}
