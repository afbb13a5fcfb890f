// The editor of a maintenance sheet: its identification and readings beside the preview of its pages, its
// saving, history, PDF and workbook, copy and deletion.
import { For, Index, Show, createEffect, createMemo, createSignal, createUniqueId, on, onCleanup } from 'solid-js';
import { message_of } from '../bridge';
import { maintenance_api } from '../api/maintenance';
import type { Project } from '../api/projects';
import { plural } from '../ui/format';
import { ArrowLeft, Plus, Trash2 } from '../ui/icons';
import { AGENT_KEY, PREVIEW_KEY, new_releve, sheet_name, sheet_type, type Installation, type Sheet } from './catalogue';
import { completion, count_out_of_limits } from './rules';
import { reference_releve } from './list_rules';
import { SheetHeader } from './sheet_header';
import { rules_of } from './type_rules';
import { STORE_KEY, read_store, remember_equipment } from './um71cb_form';
import { BspLimits } from './types/bsp_panel';
import { DeleteDialog, LogoDialog } from './dialogs';
import { field_groups, IdentificationGroup, Text, Input, ReleveForm, logo_url } from './sheet_form';
import { Preview } from './preview';
import { ReferenceChips } from './reference_chips';
import { type Stored, type Settings, bytes_list } from './panel_state';
import { register_leave_guard, type LeaveQuestion } from '../nav/leave_guard';
import { draft_box, list_drafts, new_draft_key, type DraftEntry } from '../session/drafts';
import { DraftOffer } from '../session/drafts_view';
import { failure_text_now } from '../ui/service_words';
import { PrintButton } from '../pdf/print_action';
import './maintenance.css';

// ---------------------------------------------------------------- editor

/** The panel's and the editor's lines: a failure that stays until it is closed, a note of what was done. */
export function SheetBanner(props: { error: string | null; notice: string | null; onClose: () => void }) {
  return (
    <>
      <Show when={props.error}>
        <div class="card field-error" role="alert">
          <span>{failure_text_now(props.error!)}</span>{' '}
          <button type="button" class="button secondary" onClick={() => props.onClose()}>
            Fermer
          </button>
        </div>
      </Show>
      <Show when={props.notice}>
        <p class="card card-note" role="status">
          {props.notice}
        </p>
      </Show>
    </>
  );
}

/** The question of every way out of an editable sheet with unsaved input. */
export function leave_question(fresh: boolean): LeaveQuestion {
  return fresh
    ? { title: 'Abandonner la nouvelle fiche ?', message: 'La fiche n’a pas encore été enregistrée : elle sera perdue.', confirm: 'Abandonner la fiche', cancel: 'Rester sur la fiche' }
    : { title: 'Quitter sans enregistrer ?', message: 'Les modifications de cette fiche seront perdues.', confirm: 'Quitter sans enregistrer', cancel: 'Rester sur la fiche' };
}

export const DRAFT_FORM = 'maintenance';

export interface SheetEditorProps {
  project: Project;
  stored: Stored | { id: null; revision: 0; sheet: Sheet };
  /** The kept input the editor opens with (resumed from the folder's list). */
  draft?: DraftEntry<Sheet>;
  editable: boolean;
  settings: Settings;
  onBack: () => void;
  onSaved: (s: Stored) => void;
  onDeleted: (notice: string) => void;
  logos: { name: string; hash: string }[];
  projectLogoName: string | null;
  /** The saved sheets of the same installation, to refuse a repère already taken. */
  siblings: Stored[];
  /** Every saved sheet of the project (a BSP sheet offers the other sheets' own messages). */
  projectSheets: Stored[];
  /** The sheet's poste with its centres, when the project still has it. */
  installation: Installation | null;
}

export function SheetEditor(props: SheetEditorProps) {
  const s = create_sheet_editor(props);
  const { id, error, setError, notice, previewOpen, sheet, footer, focusPath, offer, resume, discardOffer, box, previewLarge, setPreviewLarge } = s;
  return (
    <section class="page maintenance-editor" aria-labelledby={id}>
      <EditorHead s={s} />
      <SheetBanner error={error()} notice={notice()} onClose={() => setError(null)} />
      <DraftOffer entry={offer()} revision={props.stored.revision} onResume={resume} onDiscard={discardOffer} />
      <Show when={box.failure()}>
        <p class="field-error" role="alert">Saisie non conservée sur cet appareil : {box.failure()}</p>
      </Show>
      <EditorDialogs s={s} />
      <div class="maintenance-columns" classList={{ 'preview-large': previewOpen() && previewLarge() }}>
        <EditorForm s={s} />
        <Show when={previewOpen()}>
          <Preview sheet={sheet()} chantier={`${props.project.number} ${props.project.name}`} footers={props.settings.footers} footer={footer()} logoHash={sheet().logoHash ?? props.settings.logoHash} focus={focusPath()}
            large={previewLarge()} onLarge={setPreviewLarge} />
        </Show>
      </div>
    </section>
  );
}

export function create_sheet_editor(props: SheetEditorProps) {
  const id = createUniqueId();
  const type = sheet_type(props.stored.sheet.typeId)!;
  // The form works on the sheet as its type normalises it; the loaded sheet is compared in the same form.
  const opened = (s: Sheet) => structuredClone(rules_of(type.id).normalise?.(s) ?? s);
  const [sheet, setSheet] = createSignal<Sheet>(opened(props.draft?.value ?? props.stored.sheet));
  const base = () => JSON.stringify(opened(props.stored.sheet));
  const dirty = () => props.stored.id === null || JSON.stringify(sheet()) !== base();
  // The draft of what is typed: under the sheet's id once saved, under a key of its own before.
  const box = draft_box<Sheet>(DRAFT_FORM, props.project.id);
  const newKey = props.draft?.key ?? new_draft_key();
  const key = () => props.stored.id ?? newKey;
  const fresh = JSON.stringify(opened(props.stored.sheet));
  // A draft resumed, or found when the sheet opened, is dropped as one this box did not write.
  let listed = !!props.draft;
  // Input that would be lost: anything typed since a new sheet was created (or its draft resumed), or any change
  // of a saved one. A new sheet left untouched loses nothing but the choice of its type.
  const typed = () => (props.stored.id === null ? !!props.draft || JSON.stringify(sheet()) !== fresh : dirty());
  const [offer, setOffer] = createSignal<DraftEntry<Sheet> | null>(null);
  const [saving, setSaving] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  // A print under way holds the other exports back; its own button keeps the focus.
  const [printing, setPrinting] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [focusPath, setFocusPath] = createSignal<string | null>(null);
  const [deleting, setDeleting] = createSignal(false);
  const [choosingLogo, setChoosingLogo] = createSignal(false);
  const [previewOpen, setPreviewOpen] = createSignal(localStorage.getItem(PREVIEW_KEY) !== '');
  const meter = createMemo(() => completion(type, sheet()));
  // Indices of the relevés, newest first; lists are keyed by position so that typing keeps the input.
  const newestFirst = createMemo(() =>
    sheet().releves.map((r, i) => [r.date, i] as const).sort((a, b) => (a[0] < b[0] ? 1 : a[0] > b[0] ? -1 : b[1] - a[1])).map(([, i]) => i),
  );
  const outside = createMemo(() => count_out_of_limits(type, sheet()));
  const reference = createMemo(() => reference_releve(type, sheet()));
  // The live preview enlarged over the form's width (for this editor only).
  const [previewLarge, setPreviewLarge] = createSignal(false);
  const name = () => sheet_name(sheet());
  const footer = () => props.settings.footers[type.id] ?? '';
  const readonly = () => !props.editable;
  const repereTaken = () => {
    const mine = sheet().repere.trim().toLowerCase();
    return !!type.repere && !!mine && props.siblings.some((s) => s.id !== props.stored.id && s.sheet.typeId === type.id && s.sheet.repere.trim().toLowerCase() === mine);
  };
  const repereMissing = () => !!type.repere && (!sheet().repere.trim() || repereTaken());
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(noticeTimer));
  const say = (text: string) => {
    setNotice(text);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => setNotice(null), 5000);
  };
  createEffect(on(() => props.stored, (s) => setSheet(opened(s.sheet)), { defer: true }));
  createEffect(
    on(
      sheet,
      (s) => {
        if (!props.editable) return;
        if (typed()) box.keep(key(), s, props.stored.revision, `${sheet_name(s)} · ${s.poste}`);
        else box.drop(key(), listed);
      },
      { defer: true },
    ),
  );
  // A saved sheet opened with a draft kept for it offers that draft before it is typed over.
  if (props.stored.id && !props.draft && props.editable) {
    const mine = props.stored.id;
    list_drafts<Sheet>(DRAFT_FORM, props.project.id)
      .then((found) => {
        const e = found.find((d) => d.key === mine);
        if (e && props.stored.id === mine && JSON.stringify(opened(e.value)) !== base()) setOffer(e);
      })
      .catch(() => undefined);
  }
  const resume = (e: DraftEntry<Sheet>) => {
    listed = true;
    setOffer(null);
    setSheet(opened(e.value));
  };
  const discardOffer = (e: DraftEntry<Sheet>) => {
    setOffer(null);
    box.drop(e.key, true);
  };
  /** Leaving without saving: the draft goes with the input. */
  const abandon = () => box.drop(key(), listed);
  onCleanup(register_leave_guard({
    dirty: () => props.editable && typed(),
    question: () => leave_question(props.stored.id === null),
    discard: abandon,
  }));
  onCleanup(() => box.close());

  const update = (fn: (s: Sheet) => void) => {
    const next = structuredClone(sheet());
    fn(next);
    setSheet(next);
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      const saved = await maintenance_api.maintenance_save(props.project.id, props.stored.id, props.stored.revision, sheet());
      box.drop(key(), listed);
      listed = false;
      setOffer(null);
      for (const r of sheet().releves) if (r.agent.trim()) localStorage.setItem(AGENT_KEY, r.agent.trim());
      if (type.id === 'cdv-um71-cb') {
        try {
          localStorage.setItem(STORE_KEY, JSON.stringify(remember_equipment(read_store(localStorage.getItem(STORE_KEY)), saved.sheet.identification)));
        } catch {
          // A full or refused storage only loses the suggestions.
        }
      }
      props.onSaved(saved);
      say(`Fiche « ${sheet_name(saved.sheet)} » enregistrée.`);
    } catch (failure) {
      // The form keeps what the user typed.
      setError(message_of(failure));
    } finally {
      setSaving(false);
    }
  };

  const logo = async () => {
    const { logo_from_data_url } = await import('./pdf');
    return logo_from_data_url(await logo_url(props.stored.sheet.logoHash ?? props.settings.logoHash));
  };
  const fileBase = () => `${props.stored.sheet.poste} - ${sheet_name(props.stored.sheet)}`;

  const chantier = () => `${props.project.number} ${props.project.name}`;
  /** The PDF of the saved sheet, as exported and printed. */
  const sheetPdf = async () => {
    const { pdf_of_sheets } = await import('./pdf');
    return pdf_of_sheets([{ sheet: props.stored.sheet, logo: await logo() }], { chantier: chantier(), footers: props.settings.footers });
  };
  const printPdf = async () => {
    setError(null);
    try {
      return await sheetPdf();
    } catch (failure) {
      // A sheet that cannot be drawn says why in the editor, as its PDF does.
      setError(message_of(failure));
      return null;
    }
  };

  const exportPdf = async () => {
    setBusy(true);
    setError(null);
    try {
      const bytes = await sheetPdf();
      const path = await maintenance_api.maintenance_save_pdf(props.project.id, bytes_list(bytes), fileBase());
      if (path) say(`PDF enregistré : ${path}`);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  const exportXlsx = async () => {
    setBusy(true);
    setError(null);
    try {
      const { exportMaintenanceXlsx } = await import('./xlsx');
      const books = await exportMaintenanceXlsx(props.stored.sheet, await logo(), props.settings.footers);
      const path = await maintenance_api.maintenance_save_xlsx(
        props.project.id,
        books.map((b) => ({ name: `${fileBase()}${b.suffix}`, bytes: bytes_list(b.bytes) })),
      );
      if (path) say(`Classeur Excel enregistré : ${path}`);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };

  const exportTitle = () => (dirty() ? 'Enregistrez la fiche avant de l’exporter ou de l’imprimer' : undefined);
  const path = (p: string) => ({ 'data-path': p, onFocus: () => setFocusPath(p), onBlur: () => setFocusPath(null) });
  return {
    props, id, error, setError, notice, previewOpen, sheet, footer, focusPath, dirty, name, type, meter,
    setPreviewOpen, busy, printing, setPrinting, exportTitle, exportXlsx, exportPdf, printPdf, fileBase, chantier, setDeleting, setSheet, opened, saving, repereMissing,
    save, choosingLogo, setChoosingLogo, update, deleting, readonly, path, repereTaken, outside,
    newestFirst, offer, resume, discardOffer, box, abandon, reference, previewLarge, setPreviewLarge,
  };
}

export type SheetEditorState = ReturnType<typeof create_sheet_editor>;

function EditorHead({ s }: { s: SheetEditorState }) {
  const {
    props, dirty, id, name, type, sheet, meter, previewOpen, setPreviewOpen, busy, printing, setPrinting, exportTitle, exportXlsx, exportPdf,
    printPdf, fileBase, setDeleting, setSheet, opened, saving, repereMissing, save, abandon,
  } = s;
  return (
    <>
      <div class="page-back">
        <button
          type="button"
          class="button secondary"
          onClick={async () => {
            if (props.editable && dirty()) {
              const { confirm } = await import('../ui/confirm');
              const q = leave_question(props.stored.id === null);
              if (!(await confirm(q.title, q.message, q.confirm, false, q.cancel))) return;
              abandon();
            }
            props.onBack();
          }}
        >
          <ArrowLeft size={16} aria-hidden="true" /> Fiches de maintenance
        </button>
      </div>
      <header class="page-header">
        <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
          {name()}{' '}
          <Show when={props.stored.id === null}>
            <span class="badge badge-info">Nouvelle fiche</span>
          </Show>
        </h1>
        <p class="card-text">
          {type.titre}
          {type.symbole ? ` · Sy ${type.symbole}` : ''} · {sheet().poste}
        </p>
        <ReferenceChips referentiel={type.referentiel} onError={s.setError} />
        <div class="completion" role="status" aria-label="Remplissage de la fiche">
          <Show
            when={meter().percent < 100}
            fallback={<span>Fiche remplie à 100 %</span>}
          >
            <details>
              <summary>
                <progress max={100} value={meter().percent} /> {meter().percent} % remplie · {plural(meter().missing.length, 'élément', 'éléments')} à compléter
              </summary>
              <ul>
                <For each={meter().missing}>{(m) => <li>{m}</li>}</For>
              </ul>
            </details>
          </Show>
        </div>
      </header>
      <div class="toolbar">
        <button
          type="button"
          class="button secondary"
          aria-pressed={previewOpen()}
          title="Afficher la fiche imprimée à côté du formulaire"
          onClick={() => {
            const next = !previewOpen();
            setPreviewOpen(next);
            localStorage.setItem(PREVIEW_KEY, next ? '1' : '');
          }}
        >
          Fiche en direct
        </button>
        <button
          type="button"
          class="button secondary"
          disabled={busy() || printing() || dirty() || type.id === 'dcv'}
          title={type.id === 'dcv' ? 'Pas de modèle Excel pour ce type de fiche' : exportTitle() ?? 'Classeur Excel de la fiche, valeurs telles qu’affichées (sans formules)'}
          onClick={() => void exportXlsx()}
        >
          Excel
        </button>
        <button type="button" class="button secondary" disabled={busy() || printing() || dirty()} title={exportTitle()} onClick={() => void exportPdf()}>
          PDF
        </button>
        <PrintButton make={printPdf} fileName={() => `${fileBase()}.pdf`} disabled={busy() || dirty()} title={exportTitle()} onBusy={setPrinting} />
        <Show when={props.editable && props.stored.id !== null}>
          <button type="button" class="button secondary" onClick={() => setDeleting(true)}>
            <Trash2 size={16} aria-hidden="true" /> Supprimer la fiche
          </button>
        </Show>
        <Show when={props.editable && dirty() && props.stored.id !== null}>
          <button type="button" class="button secondary" onClick={() => setSheet(opened(props.stored.sheet))}>
            Annuler
          </button>
        </Show>
        <Show when={props.editable}>
          <button type="button" class="button primary" disabled={saving() || !dirty() || repereMissing()} onClick={() => void save()}>
            {saving() ? 'Enregistrement…' : 'Enregistrer'}
          </button>
        </Show>
      </div>
    </>
  );
}

function EditorDialogs({ s }: { s: SheetEditorState }) {
  const { choosingLogo, setChoosingLogo, sheet, update, props, deleting, setDeleting, setError } = s;
  return (
    <>
      <Show when={choosingLogo()}>
        <LogoDialog
          title="Logo de cette fiche"
          text="Par défaut, la fiche reprend le logo du chantier. Choisissez-en un autre seulement si cette fiche doit porter un logo différent."
          none="Comme le chantier"
          chosen={sheet().logoHash}
          choices={props.logos}
          onChoose={(hash) => {
            update((s) => (s.logoHash = hash));
            setChoosingLogo(false);
          }}
          onClose={() => setChoosingLogo(false)}
        />
      </Show>
      <Show when={deleting() && props.stored.id !== null}>
        <DeleteDialog
          stored={props.stored as Stored}
          onClose={() => setDeleting(false)}
          onDelete={async () => {
            const stored = props.stored as Stored;
            try {
              await maintenance_api.maintenance_delete(props.project.id, stored.id, stored.revision);
              setDeleting(false);
              props.onDeleted(`Fiche « ${sheet_name(stored.sheet)} » supprimée définitivement.`);
            } catch (failure) {
              setDeleting(false);
              setError(message_of(failure));
            }
          }}
        />
      </Show>
    </>
  );
}

function EditorForm({ s }: { s: SheetEditorState }) {
  const { readonly, path, update, sheet, setChoosingLogo, props, type, repereTaken, outside, newestFirst, reference } = s;
  return (
    <form class="maintenance-form" onSubmit={(e) => e.preventDefault()}>
      <SheetHeader
        type={type}
        sheet={sheet()}
        installation={props.installation}
        readonly={readonly()}
        logoText={sheet().logoHash ? 'Logo propre à la fiche' : props.projectLogoName ? `Logo du chantier (${props.projectLogoName})` : 'Aucun logo'}
        onLogo={() => setChoosingLogo(true)}
        repereTaken={repereTaken()}
        path={path}
        update={update}
      />
      <Show when={type.identification.some((f) => f.group !== 'En-tête')}>
        <fieldset class="card" disabled={readonly()}>
          <legend class="card-title">Identification</legend>
          <For each={field_groups(type.identification.filter((f) => f.group !== 'En-tête'))}>
            {(g) => (
              <Show when={g.fields.some((f) => !rules_of(type.id).hidden?.(f.key, sheet()))}>
              <section class="field-group" aria-label={g.name || 'Identification'}>
                <Show when={g.name}>
                  <h3 class="setting-title">{g.name}</h3>
                </Show>
                <IdentificationGroup type={type} group={g} sheet={sheet()} readonly={readonly()} path={path} update={update} others={props.projectSheets.filter((x) => x.sheet.typeId === type.id && x.id !== props.stored.id).map((x) => x.sheet)} />
              </section>
              </Show>
            )}
          </For>
        </fieldset>
      </Show>
      <Show when={type.items}>
        {(items) => (
          <fieldset class="card" disabled={readonly()}>
            <legend class="card-title">{items().plural}</legend>
            <div class="table-scroll">
            <table class="table">
              <thead>
                <tr>
                  <th>{items().label}</th>
                  <For each={items().fields}>{(f) => <th>{f.label}{f.unit ? ` (${f.unit})` : ''}</th>}</For>
                  <th />
                </tr>
              </thead>
              <tbody>
                <Index each={sheet().items}>
                  {(item, i) => (
                    <tr>
                      <td>
                        <input class="input" aria-label={`${items().label} ${i + 1}`} maxLength={80} placeholder={items().placeholder} value={item().label} {...path(`it:${item().id}:label`)} onInput={(e) => { const v = e.currentTarget.value; update((s) => (s.items[i].label = v)); }} />
                      </td>
                      <For each={items().fields}>
                        {(f) => (
                          <td>
                            <Input field={f} bare max={120} label={`${item().label} : ${f.label}`} value={item().fields[f.key] ?? ''} {...path(`it:${item().id}:${f.key}`)} onInput={(v) => update((s) => (s.items[i].fields[f.key] = v))} />
                          </td>
                        )}
                      </For>
                      <td>
                        <button type="button" class="icon-button" aria-label={`Retirer ${item().label}`} onClick={() => update((s) => {
                          const gone = s.items[i].id;
                          s.items.splice(i, 1);
                          for (const r of s.releves) delete r.items[gone];
                        })}>
                          <Trash2 size={16} aria-hidden="true" />
                        </button>
                      </td>
                    </tr>
                  )}
                </Index>
              </tbody>
            </table>
            </div>
            <button type="button" class="button secondary" onClick={() => update((s) => s.items.push({ id: crypto.randomUUID(), label: `${items().label} ${s.items.length + 1}`, fields: {} }))}>
              <Plus size={16} aria-hidden="true" /> Ajouter : {items().label}
            </button>
          </fieldset>
        )}
      </Show>
      <fieldset class="card" disabled={readonly()}>
        <legend class="card-title">Relevés</legend>
        <p class="card-text">{sheet().releves.length ? plural(sheet().releves.length, 'relevé', 'relevés') : 'Aucun relevé'}</p>
        <Show when={outside() > 0}>
          <p class="field-error">{outside()} valeur{outside() > 1 ? 's' : ''} hors limites dans les relevés (en rouge).</p>
        </Show>
        <button type="button" class="button secondary" onClick={() => update((s) => s.releves.push(new_releve(type)))}>
          <Plus size={16} aria-hidden="true" /> Nouveau relevé
        </button>
        <Show when={type.id === 'bsp'}>
          <BspLimits sheet={sheet()} />
        </Show>
        <Show when={type.notes?.length && type.id !== 'bsp'}>
          <div class="card-note" aria-label="Valeurs de référence">
            <strong>Valeurs de référence</strong>
            <For each={type.notes}>{(n) => <p>{n}</p>}</For>
          </div>
        </Show>
        <Index each={newestFirst()}>
          {(i) => <ReleveForm type={type} sheet={sheet()} releve={sheet().releves[i()]} index={i()} reference={reference()?.id === sheet().releves[i()].id} path={path} update={update} />}
        </Index>
      </fieldset>
      <fieldset class="card" disabled={readonly()}>
        <legend class="card-title">Observations générales</legend>
        <textarea class="input" aria-label="Observations générales" rows={3} maxLength={4000} value={sheet().observations} onInput={(e) => { const v = e.currentTarget.value; update((s) => (s.observations = v)); }} />
      </fieldset>
    </form>
  );
}

