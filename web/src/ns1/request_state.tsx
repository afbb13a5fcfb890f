// The state of an NS1 material request being edited: the request under its delayed autosave, the line being
// added or replaced, its PDF, and its sending.
import { createSignal, onCleanup, onMount, createEffect, on } from 'solid-js';
import { ns1_api } from '../api/ns1';
import { message_of } from '../bridge';
import type { PdfFile } from '../pdf/pdf_viewer';
import type { Ns1State } from './context';
import {
  QUANTITY_MESSAGE, copy_of, read_quantity, type CatalogueRow, type MaterialRequest, add_row, append_line,
  increase_line, new_request, replace_line_row, same_request,
} from './model';
import { projects_api, reachable, type Project } from '../api/projects';
import { companies_api, type Company } from '../api/companies';
import { user } from '../session/session';
import { protected_state } from '../session/protected_entries';

export const SAVE_DELAY_MS = 700;

export interface RequestEditorProps {
  state: Ns1State;
  handle: RequestHandle;
  onOpenChange: (open: boolean) => void;
  replaceLine: () => number | null;
  setReplaceLine: (n: number | null, marker?: string) => void;
}

export function create_request_editor(props: RequestEditorProps) {
  const s = props.state;
  const [request, setRequest] = createSignal<MaterialRequest | null>(null);
  const [saved, setSaved] = createSignal<MaterialRequest | null>(null);
  const [saveState, setSaveState] = createSignal<'idle' | 'saving' | 'saved' | 'failed'>('idle');
  const [rows, setRows] = createSignal<Record<string, CatalogueRow>>({});
  const [quantity, setQuantity] = createSignal('1');
  const [adding, setAdding] = createSignal<{ row: CatalogueRow; lineIndex: number; quantity: number } | null>(null);
  const [addError, setAddError] = createSignal<string | null>(null);
  const [pdf, setPdf] = createSignal<PdfFile | null>(null);
  const [projects, setProjects] = createSignal<{ id: string; number: string; name: string; status: string }[]>([]);
  // The whole listing, for the line of the projects held back on this workstation, which are not offered.
  const [listed, setListed] = createSignal<Project[]>([]);
  const [companies, setCompanies] = createSignal<Company[]>([]);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running: Promise<void> | null = null;
  let again = false;

  // In central mode the open request is kept on this device until saved (kind "ns1", key "material-request");
  // a copy restored from there opens in the editor and is saved like any change.
  const entry = protected_state<MaterialRequest | null>(null, () => 'ns1', () => 'material-request');
  createEffect(
    on(request, (r) => {
      if (r && r !== entry.value()) entry.set(r);
    }),
  );
  createEffect(
    on(
      entry.value,
      (r) => {
        if (!r || r === request()) return;
        open({ ...structuredClone(r) });
        setSaved(null);
        schedule();
      },
      { defer: true },
    ),
  );

  const author = () => [user()?.firstName, user()?.lastName].filter(Boolean).join(' ');
  const open = (r: MaterialRequest | null) => {
    setRequest(r ? structuredClone(r) : null);
    setSaved(r && r.id ? structuredClone(r) : null);
    setSaveState('idle');
    props.onOpenChange(!!r);
    if (r) void load_rows(r);
  };
  props.handle.open_new = () => {
    if (!request()) open(new_request(author()));
  };
  props.handle.open = (r) => open(r);
  props.handle.add_row = (row) => begin_add(row);

  const load_rows = async (r: MaterialRequest) => {
    const missing = r.lines.map((l) => l.row_id).filter((id) => !rows()[id]);
    if (!missing.length) return;
    try {
      const found = await ns1_api.rows([...new Set(missing)]);
      setRows((m) => ({ ...m, ...Object.fromEntries(found.map((x) => [x.id, x])) }));
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };

  // One save at a time: a save asked during another waits for it, then runs again with the latest content.
  const save_now = async (): Promise<void> => {
    if (running) {
      again = true;
      return running;
    }
    const current = request();
    if (!current || same_request(current, saved())) return;
    setSaveState('saving');
    running = (async () => {
      try {
        const reply = await ns1_api.save_request(current);
        const stored = { ...current, id: reply.id, revision: reply.revision };
        setSaved(structuredClone(stored));
        setRequest((r) => (r ? { ...r, id: reply.id, revision: reply.revision } : r));
        setSaveState('saved');
        props.handle.reload_lists?.();
      } catch (failure) {
        setSaveState('failed');
        s.setAlert(message_of(failure));
      }
    })();
    await running;
    running = null;
    if (again) {
      again = false;
      await save_now();
    }
  };
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(() => void save_now(), SAVE_DELAY_MS);
  };
  const change = (f: (r: MaterialRequest) => MaterialRequest) => {
    setRequest((r) => (r ? f(r) : r));
    schedule();
  };

  const unsaved = () => !!request() && !same_request(request(), saved()) && (request()!.lines.length > 0 || !!saved());
  const onBeforeUnload = (e: BeforeUnloadEvent) => {
    if (unsaved()) {
      e.preventDefault();
      e.returnValue = '';
    }
  };
  onMount(async () => {
    window.addEventListener('beforeunload', onBeforeUnload);
    try {
      const [ps, cs] = await Promise.all([projects_api.list_projects(), companies_api.list_companies()]);
      setListed(ps);
      setProjects(reachable(ps).filter((p) => p.status === 'preparation' || p.status === 'active') as never);
      setCompanies(cs.filter((c) => !c.deletedAt));
    } catch {
      // The request works without them: the fields stay free text.
    }
  });
  onCleanup(() => {
    window.removeEventListener('beforeunload', onBeforeUnload);
    clearTimeout(timer);
  });

  const begin_add = (row: CatalogueRow) => {
    setAddError(null);
    if (!request()) open(new_request(author()));
    const q = read_quantity(quantity());
    if (q === null) {
      s.setAlert(QUANTITY_MESSAGE);
      return;
    }
    setRows((m) => ({ ...m, [row.id]: row }));
    const replacing = props.replaceLine();
    if (replacing !== null) {
      change((r) => replace_line_row(r, replacing, row.id));
      props.setReplaceLine(null);
      return;
    }
    const outcome = add_row(request()!, row.id, q);
    if (outcome.kind === 'refused') s.setAlert(outcome.message);
    else if (outcome.kind === 'ask') setAdding({ row, lineIndex: outcome.lineIndex, quantity: q });
    else change(() => outcome.request);
  };

  const increase = () => {
    const a = adding();
    if (!a) return;
    const next = increase_line(request()!, a.lineIndex, a.quantity);
    if (typeof next === 'string') {
      setAddError(next);
      return;
    }
    setAdding(null);
    change(() => next);
  };
  const separate = () => {
    const a = adding();
    if (!a) return;
    setAdding(null);
    change((r) => append_line(r, a.row.id, a.quantity));
  };

  const export_pdf = async (mode: 'preview' | 'draft' | 'final') => {
    clearTimeout(timer);
    await save_now();
    const r = request();
    if (!r || !r.id) return;
    try {
      const bytes = mode === 'preview' ? await ns1_api.preview(r) : await ns1_api.export(r.id, mode === 'draft', null);
      setPdf({ key: `${r.id}:${r.revision}:${mode}`, title: 'Aperçu du PDF', subtitle: r.reference, load: async () => bytes });
      if (mode !== 'preview') props.handle.reload_lists?.();
    } catch (failure) {
      s.setAlert(message_of(failure));
    }
  };

  const close = async () => {
    clearTimeout(timer);
    await save_now();
    if (saveState() === 'failed') return;
    open(null);
  };
  const keep_as_new = () => {
    const r = request();
    if (!r) return;
    setSaved(null);
    setRequest(copy_of(r));
    schedule();
  };

  createEffect(on(() => request()?.lines.length, () => request() && void load_rows(request()!)));

  const field = (key: keyof MaterialRequest, label: string, max = 200) => (
    <div class="field">
      <label class="field-label" for={`ns1-req-${key}`}>{label}</label>
      <input
        id={`ns1-req-${key}`}
        class="input"
        maxLength={max}
        value={String(request()?.[key] ?? '')}
        onInput={(e) => {
          const v = e.currentTarget.value;
          change((r) => ({ ...r, [key]: v }));
        }}
      />
    </div>
  );
  return {
    props, entry, request, saveState, keep_as_new, field, change, projects, listed, companies, quantity, setQuantity, rows, s,
    close, export_pdf, adding, setAdding, addError, separate, increase, pdf, setPdf,
  };
}

export type RequestEditorState = ReturnType<typeof create_request_editor>;

export interface RequestHandle {
  open_new?: () => void;
  open?: (request: MaterialRequest) => void;
  add_row?: (row: CatalogueRow) => void;
  reload_lists?: () => void;
}
