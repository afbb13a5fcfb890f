// The maintenance panel's state: the project's sheets and records, the poste and family chosen, the sheet open in
// its editor (and in the address), the logos and footers, and the generation of the PDF and workbook files.
import { createEffect, createMemo, createSignal, createUniqueId, onCleanup, onMount, untrack } from 'solid-js';
import { message_of } from '../bridge';
import {
  CHANGED_EVENT, maintenance_api, type MaintenanceListing, type MaintenanceSettings, type StoredSheet,
} from '../api/maintenance';
import { companies_api } from '../api/companies';
import { projects_api, SYNCED_EVENT, is_open, split_records, type Project, type ProjectRecord } from '../api/projects';
import { read_centres, sort_postes } from '../ui/record_rules';
import { collator } from '../ui/format';
import { user } from '../session/session';
import { CATALOGUE, new_sheet_for, sheet_type, type Installation, type Sheet, type SheetType } from './catalogue';
import { bulk_delete_message, bulk_delete_texts, by_repere, centre_id_of, centre_parts, delete_in_turn } from './list_rules';
import { logo_url } from './sheet_form';
import { draft_box, list_drafts, new_draft_key, type DraftEntry } from '../session/drafts';

/** The sheet shown in the editor, with the kept input it opens with when resumed. */
export type Opened = (StoredSheet | { id: null; revision: 0; sheet: Sheet }) & { draft?: DraftEntry<Sheet> };

export type Stored = StoredSheet;

export type Settings = MaintenanceSettings;

export type Listing = MaintenanceListing;

export function installation_of(r: ProjectRecord): Installation {
  return {
    id: r.id ?? '',
    name: r.fields.name || 'Poste sans nom',
    track: r.fields.track ?? '',
    pk: r.fields.pk ?? '',
    line: r.fields.line ?? '',
    lineName: r.fields.lineName ?? '',
    centres: read_centres(r.fields.centres),
  };
}

export const bytes_list = (b: Uint8Array) => Array.from(b);

export interface MaintenancePanelProps {
  project: Project;
  onBack: () => void;
  /** The saved sheet whose editor is shown (from the address), once the lists are loaded. */
  sheetId?: string;
  /** Told the saved sheet whose editor is shown, or null for the list (and a sheet not saved yet). */
  onSheet?: (id: string | null) => void;
}

export function create_maintenance_panel(props: MaintenancePanelProps) {
  const id = createUniqueId();
  const [listing, setListing] = createSignal<Listing | null>(null);
  const [records, setRecords] = createSignal<ProjectRecord[] | null>(null);
  const [posteId, setPosteId] = createSignal<string | null>(null);
  const [family, setFamily] = createSignal<'campagne' | 'poste'>('campagne');
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [choosing, setChoosing] = createSignal(false);
  const [open, setOpen] = createSignal<Opened | null>(null);
  // Sheets whose input was kept without being saved (a reload, a crash, a restart), offered back above the list.
  const [drafts, setDrafts] = createSignal<DraftEntry<Sheet>[]>([]);
  const draftsBox = draft_box<Sheet>('maintenance', props.project.id);
  const [draftsFailure, setDraftsFailure] = createSignal<string | null>(null);
  const reloadDrafts = () =>
    list_drafts<Sheet>('maintenance', props.project.id).then(
      (l) => {
        setDrafts(l);
        setDraftsFailure(null);
      },
      (f) => setDraftsFailure(message_of(f)),
    );
  createEffect(() => {
    if (!open()) void reloadDrafts();
  });
  const resumeDraft = (e: DraftEntry<Sheet>) => {
    const type = sheet_type(e.value.typeId);
    if (type) setFamily(type.famille);
    setPosteId(e.value.posteId);
    if (e.key.startsWith('new-')) return setOpen({ id: null, revision: 0, sheet: e.value, draft: e });
    const found = listing()?.items.find((x) => x.id === e.key);
    if (found) return setOpen({ ...found, draft: e });
    // The sheet was deleted meanwhile: the input comes back as a new sheet, kept under a key of its own.
    draftsBox.drop(e.key, true);
    setOpen({ id: null, revision: 0, sheet: e.value, draft: { ...e, key: new_draft_key(), revision: 0 } });
  };
  const discardDraft = (e: DraftEntry<Sheet>) => {
    draftsBox.drop(e.key, true);
    setDrafts((list) => list.filter((x) => x.key !== e.key));
  };
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  const say = (text: string) => {
    setNotice(text);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => setNotice(null), 5000);
  };

  const editable = () => !!listing()?.canEdit && is_open(props.project.status) && user()?.role !== 'reader';
  // A record whose stored fields do not read is never offered as a poste (its name is not known): it is named.
  const readRecords = createMemo(() => split_records(records() ?? []));
  const recordsUnreadable = () => readRecords().unreadable;
  const postes = createMemo(() => sort_postes(readRecords().records.filter((r) => r.kind === 'installation')).map(installation_of));
  const poste = () => postes().find((p) => p.id === posteId()) ?? postes()[0] ?? null;
  const sheetsOf = (pid: string) => (listing()?.items ?? []).filter((s) => s.sheet.posteId === pid);
  // The centre shown (none: every centre, each type's group split by centre); a centre the poste no longer has is none.
  const [centreChoice, setCentreChoice] = createSignal<string | null>(null);
  const centre = () => poste()?.centres.find((c) => c.id === centreChoice()) ?? null;
  const choosePoste = (id: string) => {
    setPosteId(id);
    setCentreChoice(null);
    setSelecting(null);
  };
  const shownSheets = () => {
    const c = centre();
    const all = sheetsOf(poste()?.id ?? '');
    return c ? all.filter((s) => centre_id_of(s.sheet) === c.id) : all;
  };
  // Several sheets of one type chosen for a PDF or a deletion.
  const [selecting, setSelecting] = createSignal<string | null>(null);
  const [selected, setSelected] = createSignal<ReadonlySet<string>>(new Set());
  const select = (typeId: string | null) => {
    setSelecting(typeId);
    setSelected(new Set<string>());
  };
  const toggle = (id: string, on: boolean) => {
    const next = new Set(selected());
    if (on) next.add(id);
    else next.delete(id);
    setSelected(next);
  };
  /** A new unsaved sheet of the type opens in the editor, with the centre shown and the PKs it starts from. */
  const createSheet = (type: SheetType) => {
    const p = poste();
    if (!p) return;
    setChoosing(false);
    setFamily(type.famille);
    setOpen({ id: null, revision: 0, sheet: new_sheet_for(type, p, props.project.details?.line ?? '', centre()) });
  };
  const [deleting, setDeleting] = createSignal<Stored[] | null>(null);
  const deleteSelected = async (list: Stored[]) => {
    setError(null);
    const { deleted, failure } = await delete_in_turn(list, (x) => maintenance_api.maintenance_delete(props.project.id, x.id, x.revision), message_of);
    setDeleting(null);
    select(null);
    const names = bulk_delete_texts(list, sheet_type(list[0]?.sheet.typeId ?? '')?.label ?? 'Fiche').names;
    if (failure === null) say(bulk_delete_message(names, deleted, null));
    else setError(bulk_delete_message(names, deleted, failure));
    if (deleted > 0) window.dispatchEvent(new CustomEvent(CHANGED_EVENT));
    await reload();
  };

  let generation = 0;
  // Each listing that could not be read is told in its place (the sheets' count, the postes), not left loading.
  const [listFailure, setListFailure] = createSignal<string | null>(null);
  const [recordsFailure, setRecordsFailure] = createSignal<string | null>(null);
  const reload = async () => {
    const mine = ++generation;
    const told = (set: (m: string | null) => void) => (failure: unknown) => {
      if (mine === generation) set(message_of(failure));
      return null;
    };
    const [l, r] = await Promise.all([
      maintenance_api.maintenance_list(props.project.id).catch(told(setListFailure)),
      projects_api.list_project_records(props.project.id).catch(told(setRecordsFailure)),
    ]);
    if (mine !== generation) return;
    if (l) {
      setListing(l);
      setListFailure(null);
    }
    if (r) {
      setRecords(r);
      setRecordsFailure(null);
    }
  };
  const onChanged = () => void reload();
  // The address names the open sheet: the editor follows it (Back, a reload) and tells it where it stands.
  // Until the sheet the address asked for is found (or known missing) nothing is told, so that the list shown
  // while loading does not replace the address.
  const [settled, setSettled] = createSignal(!props.sheetId);
  createEffect(() => {
    const wanted = props.sheetId;
    const items = listing()?.items;
    const shown = untrack(open);
    if (!wanted) {
      if (shown?.id) setOpen(null);
      return;
    }
    if (!items || shown?.id === wanted) return;
    const found = items.find((s) => s.id === wanted);
    if (found) {
      const type = sheet_type(found.sheet.typeId);
      if (type) setFamily(type.famille);
      setPosteId(found.sheet.posteId);
      setOpen(found);
    }
    setSettled(true);
  });
  createEffect(() => {
    const id = open()?.id ?? null;
    // Only the open sheet and the settling are followed here, not the callback's own inputs.
    if (settled()) untrack(() => props.onSheet?.(id));
  });
  onMount(() => {
    void reload();
    window.addEventListener(SYNCED_EVENT, onChanged);
    window.addEventListener(CHANGED_EVENT, onChanged);
  });
  onCleanup(() => {
    window.removeEventListener(SYNCED_EVENT, onChanged);
    window.removeEventListener(CHANGED_EVENT, onChanged);
    clearTimeout(noticeTimer);
  });

  const [busy, setBusy] = createSignal(false);
  const [footerOf, setFooterOf] = createSignal<SheetType | null>(null);
  const [choosingLogo, setChoosingLogo] = createSignal(false);
  const [companies, setCompanies] = createSignal<{ name: string; hash: string }[]>([]);
  // The logos offered: the project's own, then the companies' that are not deleted, without duplicates.
  const logoChoices = createMemo(() => {
    const out: { name: string; hash: string }[] = [];
    const own = props.project.details?.logoHash;
    if (own) out.push({ name: 'Logo du chantier', hash: own });
    for (const c of companies()) if (!out.some((o) => o.hash === c.hash)) out.push(c);
    return out;
  });
  const logoName = () => {
    const hash = listing()?.settings.logoHash;
    if (!hash) return null;
    return logoChoices().find((c) => c.hash === hash)?.name ?? 'Logo choisi';
  };
  const saveLogo = async (hash: string | null) => {
    try {
      const saved = await maintenance_api.maintenance_settings_save(props.project.id, { logoHash: hash, footers: listing()?.settings.footers ?? {} });
      setListing((l) => (l ? { ...l, settings: { logoHash: saved.logoHash ?? null, footers: saved.footers ?? {} } } : l));
      setChoosingLogo(false);
      say(hash ? 'Logo des fiches du chantier enregistré : il est repris par toutes les fiches.' : 'Les fiches du chantier sont imprimées sans logo.');
    } catch (failure) {
      setChoosingLogo(false);
      setError(message_of(failure));
    }
  };
  onMount(() => {
    companies_api
      .list_companies()
      .then((list) => setCompanies(list.filter((c) => !c.deletedAt && c.logoHash).map((c) => ({ name: c.name, hash: c.logoHash! }))))
      .catch(() => undefined);
  });
  const exportSheets = async (list: Stored[], fileName: string) => {
    setBusy(true);
    setError(null);
    try {
      const { pdf_of_sheets, logo_from_data_url } = await import('./pdf');
      const settings = listing()?.settings ?? { logoHash: null, footers: {} };
      const withLogos = [];
      for (const s of list) withLogos.push({ sheet: s.sheet, logo: logo_from_data_url(await logo_url(s.sheet.logoHash ?? settings.logoHash)) });
      const bytes = await pdf_of_sheets(withLogos, { chantier: `${props.project.number} ${props.project.name}`, footers: settings.footers });
      const path = await maintenance_api.maintenance_save_pdf(props.project.id, bytes_list(bytes), fileName);
      if (path) say(`PDF enregistré : ${path}`);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  const printable = (list: Stored[]) => list.filter((s) => sheet_type(s.sheet.typeId)?.ready);
  const posteSheets = () => {
    const p = poste();
    if (!p) return [];
    const order = (s: Stored) => CATALOGUE.findIndex((t) => t.id === s.sheet.typeId);
    return printable(sheetsOf(p.id)).sort((a, b) => order(a) - order(b) || collator.compare(a.sheet.repere, b.sheet.repere));
  };

  const groups = createMemo(() => {
    const p = poste();
    if (!p) return [];
    const shown = shownSheets();
    return CATALOGUE.filter((t) => t.famille === family())
      .map((t) => {
        const sheets = by_repere(shown.filter((s) => s.sheet.typeId === t.id));
        // Every centre at once: the group is split by centre, then "Sans centre".
        const parts = p.centres.length > 0 && !centre() ? centre_parts(sheets, p.centres) : [{ centre: null, sheets }];
        return { type: t, sheets: parts.flatMap((x) => x.sheets), parts, split: p.centres.length > 0 && !centre() };
      })
      .filter((g) => g.sheets.length > 0);
  });
  return {
    props, open, id, editable, listing, listFailure, draftsFailure, reloadDrafts, recordsFailure, logoChoices, logoName, sheetsOf, setOpen, reload, say, setChoosingLogo,
    posteSheets, busy, exportSheets, poste, setChoosing, postes, records, recordsUnreadable, setPosteId, family, setFamily, groups,
    setFooterOf, choosingLogo, saveLogo, footerOf, setListing, setError, choosing, error, notice, drafts, resumeDraft,
    discardDraft, centre, setCentreChoice, choosePoste, shownSheets, selecting, select, selected, toggle, deleting,
    setDeleting, deleteSelected, createSheet,
  };
}

export type MaintenancePanelState = ReturnType<typeof create_maintenance_panel>;
