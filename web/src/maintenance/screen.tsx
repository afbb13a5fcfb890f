// "Fiches de maintenance" of a project: the sheets of each poste by family and type, the new-sheet
// dialog, and the editor with its completion meter, its live preview and the PDF and Excel exports.
import { For, Index, Show, createEffect, createMemo, createSignal, createUniqueId, on, onCleanup, onMount, untrack } from 'solid-js';
import { message_of } from '../bridge';
import {
  CHANGED_EVENT, maintenance_api, type MaintenanceListing, type MaintenanceSettings, type StoredSheet,
} from '../api/maintenance';
import { companies_api } from '../api/companies';
import { projects_api, SYNCED_EVENT, is_open, type Project, type ProjectRecord } from '../api/projects';
import { sort_postes } from '../ui/record_rules';
import { Modal } from '../ui/modal';
import { Logo } from '../ui/logo';
import { collator, plural } from '../ui/format';
import { ArrowLeft, Plus, Trash2 } from '../ui/icons';
import { user } from '../session/session';
import {
  AGENT_KEY, CATALOGUE, FAMILIES, PREVIEW_KEY, new_releve, new_sheet, sheet_name, sheet_type,
  type Field, type Installation, type Releve, type Sheet, type SheetType,
} from './catalogue';
import { completion, count_out_of_limits, iso_to_french, join_line, limit_text, out_of_limits, split_line } from './rules';
import { rules_of } from './type_rules';
import { Um71CalcPanel, Um71Equipment, Um71Synoptique } from './um71cb_panel';
import { STORE_KEY, read_store, remember_equipment } from './um71cb_form';
import { join_lights, lights_of } from './types/lampes';
import { BspAddress, BspCalcPanel, BspLimits, BspMessages, BspReleveTable } from './types/bsp_panel';
import { BspGeneration } from './types/bsp_generation_panel';
import { BatteryPanel, DischargePanel } from './types/battery_panel';
import { DcvPanel } from './types/dcv_panel';
import { ItePanel } from './types/ite_panel';

export { CHANGED_EVENT };

type Stored = StoredSheet;
type Settings = MaintenanceSettings;
type Listing = MaintenanceListing;

function installation_of(r: ProjectRecord): Installation {
  return {
    id: r.id ?? '',
    name: r.fields.name || 'Poste sans nom',
    track: r.fields.track ?? '',
    pk: r.fields.pk ?? '',
    line: r.fields.line ?? '',
    lineName: r.fields.lineName ?? '',
  };
}

const bytes_list = (b: Uint8Array) => Array.from(b);

/** Logo pictures by hash, loaded once. */
const logos = new Map<string, Promise<string | null>>();
function logo_url(hash: string | null | undefined): Promise<string | null> {
  if (!hash) return Promise.resolve(null);
  let found = logos.get(hash);
  if (!found) {
    found = companies_api.company_logo(hash).catch(() => null);
    logos.set(hash, found);
  }
  return found;
}

export default function MaintenancePanel(props: {
  project: Project;
  onBack: () => void;
  /** The saved sheet whose editor is shown (from the address), once the lists are loaded. */
  sheetId?: string;
  /** Told the saved sheet whose editor is shown, or null for the list (and a sheet not saved yet). */
  onSheet?: (id: string | null) => void;
}) {
  const id = createUniqueId();
  const [listing, setListing] = createSignal<Listing | null>(null);
  const [records, setRecords] = createSignal<ProjectRecord[] | null>(null);
  const [posteId, setPosteId] = createSignal<string | null>(null);
  const [family, setFamily] = createSignal<'campagne' | 'poste'>('campagne');
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [choosing, setChoosing] = createSignal(false);
  const [open, setOpen] = createSignal<Stored | { id: null; revision: 0; sheet: Sheet } | null>(null);
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  const say = (text: string) => {
    setNotice(text);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => setNotice(null), 5000);
  };

  const editable = () => !!listing()?.canEdit && is_open(props.project.status) && user()?.role !== 'reader';
  const postes = createMemo(() => sort_postes((records() ?? []).filter((r) => r.kind === 'installation')).map(installation_of));
  const poste = () => postes().find((p) => p.id === posteId()) ?? postes()[0] ?? null;
  const sheetsOf = (pid: string) => (listing()?.items ?? []).filter((s) => s.sheet.posteId === pid);

  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const [l, r] = await Promise.all([maintenance_api.maintenance_list(props.project.id), projects_api.list_project_records(props.project.id)]);
      if (mine !== generation) return;
      setListing(l);
      setRecords(r);
    } catch (failure) {
      if (mine === generation) setError(message_of(failure));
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
      const bytes = await pdf_of_sheets(withLogos, settings.footers);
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
    return CATALOGUE.filter((t) => t.famille === family())
      .map((t) => ({
        type: t,
        sheets: sheetsOf(p.id)
          .filter((s) => s.sheet.typeId === t.id)
          .sort((a, b) => collator.compare(a.sheet.repere, b.sheet.repere)),
      }))
      .filter((g) => g.sheets.length > 0);
  });

  const Banner = () => (
    <>
      <Show when={error()}>
        <div class="card field-error" role="alert">
          <span>{error()}</span>{' '}
          <button type="button" class="button secondary" onClick={() => setError(null)}>
            Fermer
          </button>
        </div>
      </Show>
      <Show when={notice()}>
        <p class="card card-note" role="status">
          {notice()}
        </p>
      </Show>
    </>
  );

  return (
    <Show
      when={open()}
      fallback={
        <section class="page" aria-labelledby={id}>
          <div class="page-back">
            <button type="button" class="button secondary" onClick={() => props.onBack()}>
              <ArrowLeft size={16} aria-hidden="true" /> {props.project.name}
            </button>
          </div>
          <header class="page-header">
            <h1 id={id} class="page-title" tabIndex={-1} data-page-heading>
              Fiches de maintenance
            </h1>
            <p class="card-text">
              {props.project.number} · {plural(listing()?.items.length ?? 0, 'fiche', 'fiches')}
            </p>
            <Show when={editable()}>
              <button type="button" class="button secondary" title="Logo imprimé sur les fiches du chantier" onClick={() => setChoosingLogo(true)}>
                {logoName() ?? 'Choisir le logo'}
              </button>
            </Show>
            <Show when={posteSheets().length > 0}>
              <button type="button" class="button secondary" disabled={busy()} onClick={() => void exportSheets(posteSheets(), `${poste()!.name} - Fiches de maintenance`)}>
                PDF du poste
              </button>
            </Show>
            <Show when={editable() && poste()}>
              <button type="button" class="button primary" onClick={() => setChoosing(true)}>
                <Plus size={16} aria-hidden="true" /> Nouvelle fiche
              </button>
            </Show>
          </header>
          <Banner />
          <Show
            when={postes().length > 0}
            fallback={
              <p class="card-text" role="status">
                {records() === null
                  ? 'Chargement des postes du chantier…'
                  : (records() ?? []).some((r) => r.kind === 'site')
                    ? 'Aucun poste sur ce chantier : créez d’abord un poste dans Données d’entrée.'
                    : 'Aucune base sur ce chantier : créez d’abord une base, puis ses postes, dans Données d’entrée.'}
              </p>
            }
          >
            <div class="field">
              <label class="field-label" for={`${id}-poste`}>
                Poste
              </label>
              <select id={`${id}-poste`} class="input" value={poste()?.id ?? ''} onChange={(e) => setPosteId(e.currentTarget.value)}>
                <For each={postes()}>
                  {(p) => (
                    <option value={p.id}>
                      {p.name} ({plural(sheetsOf(p.id).length, 'fiche', 'fiches')})
                    </option>
                  )}
                </For>
              </select>
            </div>
            <Show when={poste()}>
              {(p) => (
                <BspGeneration
                  projectId={props.project.id}
                  projectLine={props.project.details?.line ?? ''}
                  poste={p()}
                  existing={sheetsOf(p().id).filter((x) => x.sheet.typeId === 'bsp').map((x) => x.sheet.repere)}
                  editable={editable()}
                  onGenerated={(notice) => {
                    say(notice);
                    void reload();
                    window.dispatchEvent(new CustomEvent(CHANGED_EVENT));
                  }}
                />
              )}
            </Show>
            <div role="tablist" class="tabs" aria-label="Familles de fiches">
              <For each={FAMILIES}>
                {(f) => (
                  <button
                    type="button"
                    role="tab"
                    class="button secondary"
                    aria-selected={family() === f.id}
                    onClick={() => setFamily(f.id)}
                  >
                    {f.label} ({sheetsOf(poste()?.id ?? '').filter((s) => sheet_type(s.sheet.typeId)?.famille === f.id).length})
                  </button>
                )}
              </For>
            </div>
            <Show
              when={groups().length > 0}
              fallback={
                <p class="card-text">
                  {family() === 'campagne'
                    ? 'Aucune fiche de campagne pour ce poste : BSP, circuits de voie, lampes de feux, annonces, DBC, DCV, CmPt…'
                    : 'Aucune fiche du poste : alimentations, ALIZET, batteries, décharges, isolement, prise de terre…'}
                </p>
              }
            >
              <For each={groups()}>
                {(g) => (
                  <section class="card" aria-label={g.type.label}>
                    <h2 class="card-title">{g.type.label}</h2>
                    <p class="card-text">
                      {plural(g.sheets.length, 'fiche', 'fiches')}
                      {g.type.symbole ? ` · Sy ${g.type.symbole}` : ''}
                    </p>
                    <div class="toolbar">
                      <Show when={listing()?.settings.footers[g.type.id]}>
                        <span class="badge badge-info" title="Bas de page imprimé sur toutes ces fiches">
                          {listing()!.settings.footers[g.type.id]}
                        </span>
                      </Show>
                      <Show when={editable()}>
                        <button type="button" class="button secondary" onClick={() => setFooterOf(g.type)}>
                          Bas de page des fiches {g.type.label}
                        </button>
                      </Show>
                      <Show when={g.type.ready}>
                        <button type="button" class="button secondary" disabled={busy()} onClick={() => void exportSheets(g.sheets, `${poste()!.name} - ${g.type.label}`)}>
                          PDF des fiches {g.type.label}
                        </button>
                      </Show>
                    </div>
                    <ul class="folder-grid">
                      <For each={g.sheets}>
                        {(s) => {
                          const c = () => completion(g.type, s.sheet);
                          const last = () => [...s.sheet.releves].map((r) => r.date).sort().pop();
                          return (
                            <li>
                              <button
                                type="button"
                                class="folder"
                                title={c().percent === 100 ? 'Fiche remplie à 100 %' : `Fiche remplie à ${c().percent} % · reste : ${c().missing.slice(0, 6).join(', ')}…`}
                                onClick={() => setOpen(s)}
                              >
                                <span>{s.sheet.repere || g.type.label}{c().percent === 100 ? ' ✓' : ''}</span>
                                <span class="card-text">
                                  {last() ? `Dernier relevé ${iso_to_french(last()!)}` : 'Aucun relevé'}
                                  {c().percent === 100 ? ' · terminée' : ` · ${c().percent} %`}
                                </span>
                              </button>
                            </li>
                          );
                        }}
                      </For>
                    </ul>
                  </section>
                )}
              </For>
            </Show>
          </Show>
          <Show when={choosingLogo()}>
            <Modal title="Logo des fiches du chantier" onClose={() => setChoosingLogo(false)}>
              <p class="card-text">Imprimé en haut à gauche de toutes les fiches de maintenance du chantier. Une fiche peut porter son propre logo.</p>
              <div class="toolbar">
                <button type="button" class="button secondary" aria-pressed={!listing()?.settings.logoHash} onClick={() => void saveLogo(null)}>
                  Sans logo
                </button>
                <For each={logoChoices()}>
                  {(c) => (
                    <button type="button" class="button secondary" aria-pressed={listing()?.settings.logoHash === c.hash} onClick={() => void saveLogo(c.hash)}>
                      <Logo hash={c.hash} label={c.name} size={28} /> {c.name}
                    </button>
                  )}
                </For>
              </div>
              <p class="card-note">Les logos des entreprises se gèrent dans Entreprises.</p>
            </Modal>
          </Show>
          <Show when={footerOf()}>
            {(t) => (
              <FooterDialog
                type={t()}
                settings={listing()!.settings}
                onClose={() => setFooterOf(null)}
                onSave={async (text) => {
                  // Read once: the dialog's accessor is gone once it closes.
                  const type = t();
                  const footers = { ...listing()!.settings.footers };
                  if (text) footers[type.id] = text;
                  else delete footers[type.id];
                  try {
                    const saved = await maintenance_api.maintenance_settings_save(props.project.id, { logoHash: listing()!.settings.logoHash, footers });
                    setListing((l) => (l ? { ...l, settings: { logoHash: saved.logoHash ?? null, footers: saved.footers ?? {} } } : l));
                    setFooterOf(null);
                    say(text ? `Bas de page des fiches ${type.label} enregistré : il est imprimé sur toutes ces fiches du chantier.` : `Bas de page des fiches ${type.label} retiré.`);
                  } catch (failure) {
                    setError(message_of(failure));
                  }
                }}
              />
            )}
          </Show>
          <Show when={choosing() && poste()}>
            <NewSheetDialog
              poste={poste()!}
              family={family()}
              existing={sheetsOf(poste()!.id)}
              onOpen={(s) => {
                setChoosing(false);
                setOpen(s);
              }}
              onCreate={(type) => {
                setChoosing(false);
                setFamily(type.famille);
                const fresh = new_sheet(type, poste()!, props.project.details?.line ?? '');
                if (type.id === 'bsp') fresh.identification.pkPrci = poste()!.pk.replace(/[^0-9+,.]/g, '');
                if (type.id === 'dcv') fresh.identification.pkPoste = poste()!.pk;
                setOpen({ id: null, revision: 0, sheet: fresh });
              }}
              onClose={() => setChoosing(false)}
            />
          </Show>
        </section>
      }
    >
      {(o) => (
        <Editor
          project={props.project}
          stored={o()}
          editable={editable() && !!sheet_type(o().sheet.typeId)?.ready}
          settings={listing()?.settings ?? { logoHash: null, footers: {} }}
          logos={logoChoices()}
          projectLogoName={logoName()}
          siblings={sheetsOf(o().sheet.posteId)}
          projectSheets={listing()?.items ?? []}
          onBack={() => {
            setOpen(null);
            void reload();
          }}
          onDeleted={(text) => {
            setOpen(null);
            say(text);
            void reload();
            window.dispatchEvent(new CustomEvent(CHANGED_EVENT));
          }}
          onSaved={(s) => {
            setOpen(s);
            window.dispatchEvent(new CustomEvent(CHANGED_EVENT));
          }}
        />
      )}
    </Show>
  );
}

function DeleteDialog(props: { stored: Stored; onClose: () => void; onDelete: () => Promise<void> }) {
  const id = createUniqueId();
  const type = sheet_type(props.stored.sheet.typeId);
  const expected = props.stored.sheet.repere || type?.label || 'Fiche';
  const [typed, setTyped] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const releves = props.stored.sheet.releves;
  const last = [...releves].map((r) => r.date).sort().pop();
  return (
    <Modal title={`Supprimer la fiche « ${sheet_name(props.stored.sheet)} » ?`} onClose={props.onClose} busy={busy()}>
      <p class="card-text">Suppression définitive : elle ne peut pas être annulée.</p>
      <ul class="card-text">
        <li>{[type?.label, props.stored.sheet.poste, props.stored.sheet.repere].filter(Boolean).join(' · ')}</li>
        <li>{plural(releves.length, 'relevé', 'relevés')}{last ? ` · dernier le ${iso_to_french(last)}` : ''}</li>
        <li>Historique des versions de la fiche</li>
        <li>Effacée sur ce poste et pour toute l’équipe du chantier</li>
      </ul>
      <div class="field">
        <label class="field-label" for={id}>Recopiez « {expected} » pour confirmer</label>
        <input id={id} class="input" value={typed()} onInput={(e) => setTyped(e.currentTarget.value)} />
      </div>
      <div class="dialog-actions">
        <button
          type="button"
          class="button danger"
          disabled={busy() || typed().trim().toLowerCase() !== expected.trim().toLowerCase()}
          onClick={async () => {
            setBusy(true);
            await props.onDelete();
            setBusy(false);
          }}
        >
          Supprimer définitivement
        </button>
      </div>
    </Modal>
  );
}

function FooterDialog(props: { type: SheetType; settings: Settings; onClose: () => void; onSave: (text: string) => Promise<void> }) {
  const id = createUniqueId();
  const current = props.settings.footers[props.type.id] ?? '';
  const [text, setText] = createSignal(current);
  const [saving, setSaving] = createSignal(false);
  const save = async (value: string) => {
    setSaving(true);
    await props.onSave(value.trim());
    setSaving(false);
  };
  return (
    <Modal title={`Bas de page des fiches ${props.type.label}`} onClose={props.onClose} busy={saving()}>
      <p class="card-text">Facultatif : imprimé en bas à gauche de toutes les fiches de ce type du chantier, sur chaque page.</p>
      <form onSubmit={(e) => { e.preventDefault(); if (text().trim() !== current) void save(text()); }}>
        <div class="field">
          <label class="field-label" for={id}>Texte du bas de page</label>
          <input id={id} class="input" maxLength={160} value={text()} onInput={(e) => setText(e.currentTarget.value)} />
        </div>
        <p class="card-note">{text().trim()}</p>
        <div class="dialog-actions">
          <Show when={current}>
            <button type="button" class="button secondary" disabled={saving()} onClick={() => void save('')}>
              Retirer le bas de page
            </button>
          </Show>
          <button type="submit" class="button primary" disabled={saving() || text().trim() === current}>
            Enregistrer
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** Lower case without accents, for the type search. */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** The offered types whose label, title, form number, references or repère label hold every typed word. */
export function search_types(types: SheetType[], text: string): SheetType[] {
  const words = fold(text).split(/\s+/).filter(Boolean);
  return types.filter((t) => {
    const hay = fold([t.label, t.titre, t.symbole ? `Sy ${t.symbole}` : '', t.referentiel ?? '', t.repere?.label ?? ''].join(' '));
    return words.every((w) => hay.includes(w));
  });
}

function NewSheetDialog(props: {
  poste: Installation;
  /** The family shown in the list: its types are offered first. */
  family: 'campagne' | 'poste';
  existing: Stored[];
  onOpen: (s: Stored) => void;
  onCreate: (t: SheetType) => void;
  onClose: () => void;
}) {
  const id = createUniqueId();
  const offered = CATALOGUE.filter((t) => t.ready && !t.legacy);
  const [query, setQuery] = createSignal('');
  const [fam, setFam] = createSignal<'campagne' | 'poste'>(untrack(() => props.family));
  const shown = () => (query().trim() ? search_types(offered, query()) : offered.filter((t) => t.famille === fam()));
  const [choice, setChoice] = createSignal<SheetType | null>(null);
  const chosen = () => {
    const c = choice();
    return c && shown().includes(c) ? c : shown()[0] ?? null;
  };
  const taken = () => {
    const c = chosen();
    return c && !c.repere ? props.existing.find((s) => s.sheet.typeId === c.id) ?? null : null;
  };
  return (
    <Modal title="Nouvelle fiche de maintenance" onClose={props.onClose}>
      <p class="card-text">{props.poste.name} · choisissez le type de fiche</p>
      <input class="input" type="search" aria-label="Rechercher un type de fiche" placeholder="Rechercher un type de fiche (BSP, lampes, Sy 0.018…)" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
      <Show when={!query().trim()}>
        <div role="radiogroup" aria-label="Famille" class="toolbar">
          <For each={FAMILIES}>
            {(f) => (
              <label class="check-row">
                <input type="radio" name={`${id}-famille`} checked={fam() === f.id} onChange={() => setFam(f.id)} /> {f.label} ({offered.filter((t) => t.famille === f.id).length})
              </label>
            )}
          </For>
        </div>
      </Show>
      <Show when={shown().length} fallback={<p class="card-note">{query().trim() ? `Aucun type de fiche ne correspond à « ${query().trim()} ».` : 'Aucun type de fiche de cette famille dans cette version.'}</p>}>
        <fieldset class="field">
          <legend class="field-label">Type de fiche</legend>
          <For each={shown()}>
            {(t) => (
              <label class="check-row">
                <input type="radio" name={`${id}-type`} checked={chosen()?.id === t.id} onChange={() => setChoice(t)} /> {t.label.replace(/\s*\([^)]*\)$/, '')}
              </label>
            )}
          </For>
        </fieldset>
      </Show>
      <Show when={chosen()}>
        {(c) => (
          <Show
            when={taken()}
            fallback={
              <>
                <p class="card-note">
                  {c().repere
                    ? `${c().repere!.label}, voie et PK se renseignent dans la fiche après sa création.`
                    : 'Les informations de la fiche se renseignent dans la fiche après sa création.'}
                </p>
                <div class="dialog-actions">
                  <button type="button" class="button primary" onClick={() => props.onCreate(c())}>
                    Créer la fiche
                  </button>
                </div>
              </>
            }
          >
            {(s) => (
              <div class="dialog-actions">
                <p class="card-note">Ce poste a déjà sa fiche « {c().label} ».</p>
                <button type="button" class="button primary" onClick={() => props.onOpen(s())}>
                  L’ouvrir
                </button>
              </div>
            )}
          </Show>
        )}
      </Show>
    </Modal>
  );
}

// ---------------------------------------------------------------- editor

function Editor(props: {
  project: Project;
  stored: Stored | { id: null; revision: 0; sheet: Sheet };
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
}) {
  const id = createUniqueId();
  const type = sheet_type(props.stored.sheet.typeId)!;
  // The form works on the sheet as its type normalises it; the loaded sheet is compared in the same form.
  const opened = (s: Sheet) => structuredClone(rules_of(type.id).normalise?.(s) ?? s);
  const [sheet, setSheet] = createSignal<Sheet>(opened(props.stored.sheet));
  const base = () => JSON.stringify(opened(props.stored.sheet));
  const dirty = () => props.stored.id === null || JSON.stringify(sheet()) !== base();
  const [saving, setSaving] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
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
  const name = () => sheet_name(sheet());
  const footer = () => props.settings.footers[type.id] ?? '';
  const readonly = () => !props.editable;
  const asks = (k: 'ligne' | 'voie' | 'pk') => !(type.sansEntete ?? []).includes(k);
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

  const exportPdf = async () => {
    setBusy(true);
    setError(null);
    try {
      const { pdf_of_sheets } = await import('./pdf');
      const bytes = await pdf_of_sheets([{ sheet: props.stored.sheet, logo: await logo() }], props.settings.footers);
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
  const [from, to] = [() => split_line(sheet().ligne)[0], () => split_line(sheet().ligne)[1]];
  const path = (p: string) => ({ 'data-path': p, onFocus: () => setFocusPath(p), onBlur: () => setFocusPath(null) });

  return (
    <section class="page maintenance-editor" aria-labelledby={id}>
      <div class="page-back">
        <button
          type="button"
          class="button secondary"
          onClick={async () => {
            if (props.editable && dirty()) {
              const { confirm } = await import('../ui/confirm');
              const fresh = props.stored.id === null;
              const ok = await confirm(
                fresh ? 'Abandonner la nouvelle fiche ?' : 'Quitter sans enregistrer ?',
                fresh ? 'La fiche n’a pas encore été enregistrée : elle sera perdue.' : 'Les modifications de cette fiche seront perdues.',
                fresh ? 'Abandonner la fiche' : 'Quitter sans enregistrer',
              );
              if (!ok) return;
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
        <Show when={type.referentiel}>
          <p class="card-text">Référentiels : {type.referentiel}</p>
        </Show>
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
          disabled={busy() || dirty() || type.id === 'dcv'}
          title={type.id === 'dcv' ? 'Pas de modèle Excel pour ce type de fiche' : exportTitle() ?? 'Classeur Excel de la fiche, valeurs telles qu’affichées (sans formules)'}
          onClick={() => void exportXlsx()}
        >
          Excel
        </button>
        <button type="button" class="button secondary" disabled={busy() || dirty()} title={exportTitle()} onClick={() => void exportPdf()}>
          PDF
        </button>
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
      <Show when={error()}>
        <div class="card field-error" role="alert">
          <span>{error()}</span>{' '}
          <button type="button" class="button secondary" onClick={() => setError(null)}>
            Fermer
          </button>
        </div>
      </Show>
      <Show when={notice()}>
        <p class="card card-note" role="status">
          {notice()}
        </p>
      </Show>
      <Show when={choosingLogo()}>
        <Modal title="Logo de cette fiche" onClose={() => setChoosingLogo(false)}>
          <p class="card-text">Par défaut, la fiche reprend le logo du chantier. Choisissez-en un autre seulement si cette fiche doit porter un logo différent.</p>
          <div class="toolbar">
            <button type="button" class="button secondary" aria-pressed={!sheet().logoHash} onClick={() => { update((s) => (s.logoHash = null)); setChoosingLogo(false); }}>
              Comme le chantier
            </button>
            <For each={props.logos}>
              {(c) => (
                <button type="button" class="button secondary" aria-pressed={sheet().logoHash === c.hash} onClick={() => { update((s) => (s.logoHash = c.hash)); setChoosingLogo(false); }}>
                  <Logo hash={c.hash} label={c.name} size={28} /> {c.name}
                </button>
              )}
            </For>
          </div>
          <p class="card-note">Les logos des entreprises se gèrent dans Entreprises.</p>
        </Modal>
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
      <div class="maintenance-columns">
        <form class="maintenance-form" onSubmit={(e) => e.preventDefault()}>
          <fieldset class="card" disabled={readonly()}>
            <legend class="card-title">En-tête</legend>
            <div class="form-grid">
              <Show when={asks('ligne')}>
                <Text label="Ligne de" value={from()} max={100} placeholder="Gonesse" {...path('h:ligne')} onInput={(v) => update((s) => (s.ligne = join_line(v, split_line(s.ligne)[1])))} />
                <Text label="à" value={to()} max={100} placeholder="Lille-Frontière" {...path('h:ligneA')} onInput={(v) => update((s) => (s.ligne = join_line(split_line(s.ligne)[0], v)))} />
              </Show>
              <div class="field">
                <label class="field-label" for={`${id}-poste`}>
                  Poste
                </label>
                <input id={`${id}-poste`} class="input" readOnly value={sheet().poste} />
              </div>
              <div class="field">
                <span class="field-label">Logo</span>
                <button type="button" class="button secondary" onClick={() => setChoosingLogo(true)}>
                  {sheet().logoHash ? 'Logo propre à la fiche' : props.projectLogoName ? `Logo du chantier (${props.projectLogoName})` : 'Aucun logo'}
                </button>
              </div>
              <Show when={type.repere}>
                {(r) => (
                  <div class="field">
                    <label class="field-label" for={`${id}-repere`}>
                      {r().label}
                    </label>
                    <input
                      id={`${id}-repere`}
                      class="input"
                      classList={{ invalid: repereTaken() }}
                      aria-invalid={repereTaken() ? 'true' : undefined}
                      aria-describedby={repereTaken() ? `${id}-repere-taken` : undefined}
                      maxLength={80}
                      placeholder={r().placeholder}
                      value={sheet().repere}
                      {...path('h:repere')}
                      onInput={(e) => {
                        const v = e.currentTarget.value;
                        update((s) => (s.repere = v));
                      }}
                    />
                    <Show when={repereTaken()}>
                      <p id={`${id}-repere-taken`} class="field-error">
                        La fiche « {sheet().repere.trim()} » existe déjà pour ce type sur ce poste.
                      </p>
                    </Show>
                  </div>
                )}
              </Show>
              <Show when={asks('voie')}>
                <Text label="Voie" value={sheet().voie} max={40} {...path('h:voie')} onInput={(v) => update((s) => (s.voie = v))} />
              </Show>
              <Show when={asks('pk')}>
                <Text label="PK" value={sheet().pk} max={40} {...path('h:pk')} onInput={(v) => update((s) => (s.pk = v.replace(/[^0-9+,.]/g, '')))} />
              </Show>
            </div>
          </fieldset>
          <Show when={type.identification.length}>
            <fieldset class="card" disabled={readonly()}>
              <legend class="card-title">Identification</legend>
              <For each={field_groups(type.identification)}>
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
              {(i) => <ReleveForm type={type} sheet={sheet()} releve={sheet().releves[i()]} index={i()} path={path} update={update} />}
            </Index>
          </fieldset>
          <fieldset class="card" disabled={readonly()}>
            <legend class="card-title">Observations générales</legend>
            <textarea class="input" aria-label="Observations générales" rows={3} maxLength={4000} value={sheet().observations} onInput={(e) => { const v = e.currentTarget.value; update((s) => (s.observations = v)); }} />
          </fieldset>
        </form>
        <Show when={previewOpen()}>
          <Preview sheet={sheet()} footers={props.settings.footers} footer={footer()} logoHash={sheet().logoHash ?? props.settings.logoHash} focus={focusPath()} />
        </Show>
      </div>
    </section>
  );
}

type PathProps = { 'data-path': string; onFocus: () => void; onBlur: () => void };

/** Identification fields by group, in the order of their first field. */
export function field_groups(fields: Field[]): { name: string; fields: Field[] }[] {
  const out: { name: string; fields: Field[] }[] = [];
  for (const f of fields) {
    const name = f.group ?? '';
    let g = out.find((x) => x.name === name);
    if (!g) out.push((g = { name, fields: [] }));
    g.fields.push(f);
  }
  return out;
}

/** A group whose labels all read "<row> : <column>" and fill a grid of at least two rows and two columns. */
export function label_grid(fields: Field[]): { rows: string[]; cols: string[]; at: (r: string, c: string) => Field | undefined } | null {
  const parts = fields.map((f) => {
    const i = f.label.indexOf(' : ');
    return i < 0 ? null : ([f.label.slice(0, i), f.label.slice(i + 3)] as const);
  });
  if (parts.some((p) => !p)) return null;
  const rows = [...new Set(parts.map((p) => p![0]))];
  const cols = [...new Set(parts.map((p) => p![1]))];
  if (rows.length < 2 || cols.length < 2 || rows.length * cols.length !== fields.length) return null;
  const at = (r: string, c: string) => fields[parts.findIndex((p) => p![0] === r && p![1] === c)];
  if (rows.some((r) => cols.some((c) => !at(r, c)))) return null;
  return { rows, cols, at };
}

/** Cadre B of a DATZD sheet: two tracks, each with two lights, stored as a track and a joined list of lights. */
function CadreB(props: { sheet: Sheet; path: (p: string) => PathProps; update: (fn: (s: Sheet) => void) => void }) {
  const id = (k: string) => props.sheet.identification[k] ?? '';
  return (
    <div class="table-scroll">
      <table class="table">
        <caption>Cadre B : voies et feux</caption>
        <thead>
          <tr>
            <th scope="col" />
            <th scope="col">Voie</th>
            <th scope="col">Feu 1</th>
            <th scope="col">Feu 2</th>
          </tr>
        </thead>
        <tbody>
          <For each={[1, 2]}>
            {(n) => {
              const lights = () => lights_of(id(`cadreBFeux${n}`));
              const setLight = (k: 0 | 1, v: string) =>
                props.update((s) => {
                  const l = lights_of(s.identification[`cadreBFeux${n}`] ?? '');
                  l[k] = v;
                  s.identification[`cadreBFeux${n}`] = join_lights(l[0], l[1]);
                });
              return (
                <tr>
                  <th scope="row">Voie {n}</th>
                  <td>
                    <input class="input" maxLength={20} aria-label={`Voie ${n} : voie`} value={id(`cadreBVoie${n}`)} {...props.path(`id:cadreBVoie${n}`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (s.identification[`cadreBVoie${n}`] = v)); }} />
                  </td>
                  <For each={[0, 1] as const}>
                    {(k) => (
                      <td>
                        <input class="input" maxLength={20} aria-label={`Voie ${n} : feu ${k + 1}`} value={lights()[k]} {...props.path(`id:cadreBFeux${n}`)} onInput={(e) => setLight(k, e.currentTarget.value)} />
                      </td>
                    )}
                  </For>
                </tr>
              );
            }}
          </For>
        </tbody>
      </table>
      <p class="card-note">Une case laissée vide est grisée sur la fiche (par exemple une voie avec un seul feu).</p>
    </div>
  );
}

/** An identification field, or a disabled "Sans objet" input (the reason as tooltip) while it does not apply. */
function IdField(props: {
  type: SheetType;
  field: Field;
  bare: boolean;
  label?: string;
  sheet: Sheet;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
}) {
  const id = createUniqueId();
  const f = props.field;
  const reason = createMemo(() => rules_of(props.type.id).notApplicable?.(f.key, props.sheet) ?? null);
  return (
    <Show
      when={reason()}
      fallback={
        <Input
          field={f}
          bare={props.bare}
          label={props.label}
          max={300}
          value={props.sheet.identification[f.key] ?? ''}
          {...props.path(`id:${f.key}`)}
          onInput={(v) =>
            props.update((s) => {
              s.identification[f.key] = props.type.id === 'bsp' && f.key === 'pkPrci' ? v.replace(/[^0-9+,.]/g, '') : v;
              // Values that follow this one (a lamp's voltages…) are set at once.
              const next = rules_of(props.type.id).changed?.(s, f.key);
              if (next) s.identification = next.identification;
            })
          }
        />
      }
    >
      <div class={props.bare ? undefined : 'field'}>
        <Show when={!props.bare}>
          <label class="field-label" for={id}>
            {f.label}
            {f.unit ? ` (${f.unit})` : ''}
          </label>
        </Show>
        <input id={id} class="input" disabled value="Sans objet" title={reason()!} aria-label={props.bare ? props.label ?? f.label : undefined} data-path={`id:${f.key}`} />
      </div>
    </Show>
  );
}

function IdentificationGroup(props: {
  type: SheetType;
  group: { name: string; fields: Field[] };
  sheet: Sheet;
  readonly: boolean;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
  others: Sheet[];
}) {
  const field = (f: Field, bare = false, label?: string) => (
    <IdField type={props.type} field={f} bare={bare} label={label} sheet={props.sheet} path={props.path} update={props.update} />
  );
  if (props.type.id === 'bsp' && props.group.name === 'Filtre et messages')
    return (
      <>
        <div class="form-grid">
          <For each={props.group.fields.filter((f) => f.key.startsWith('filtre'))}>{(f) => field(f)}</For>
        </div>
        <BspMessages sheet={props.sheet} others={props.others} readonly={props.readonly} path={props.path} update={props.update} />
      </>
    );
  if (props.type.id === 'lampes' && props.group.name === 'Cadre B (DATZD)')
    return <CadreB sheet={props.sheet} path={props.path} update={props.update} />;
  if (props.type.id === 'cdv-um71-cb') {
    if (props.group.name === 'Synoptique') return <Um71Synoptique sheet={props.sheet} readonly={props.readonly} path={props.path} update={props.update} />;
    if (props.group.name.startsWith('Éléments constitutifs du '))
      return <Um71Equipment sheet={props.sheet} cvSjb={props.group.name.endsWith('CV-SJB')} readonly={props.readonly} path={props.path} update={props.update} />;
  }
  const grid = label_grid(props.group.fields);
  return (
    <>
      <Show
        when={grid}
        fallback={
          <div class="form-grid">
            <For each={props.group.fields}>{(f) => <Show when={!rules_of(props.type.id).hidden?.(f.key, props.sheet)}>{field(f)}</Show>}</For>
          </div>
        }
      >
        {(g) => (
          <div class="table-scroll">
            <table class="table">
              <thead>
                <tr>
                  <th scope="col" />
                  <For each={g().cols}>{(c) => <th scope="col">{c}</th>}</For>
                </tr>
              </thead>
              <tbody>
                <For each={g().rows}>
                  {(r) => (
                    <tr>
                      <th scope="row">{r}</th>
                      <For each={g().cols}>{(c) => <td>{field(g().at(r, c)!, true, `${r} : ${c}`)}</td>}</For>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        )}
      </Show>
      <Show when={props.type.id === 'cdv-um71-cb' && props.group.name === 'Réglage'}>
        <Um71CalcPanel sheet={props.sheet} />
      </Show>
      <Show when={props.group.name === 'Batterie d’accumulateurs'}>
        <BatteryPanel sheet={props.sheet} />
      </Show>
      <Show when={props.type.id === 'decharges' && props.group.name === 'Essai de décharge'}>
        <DischargePanel sheet={props.sheet} />
      </Show>
      <Show when={props.type.id === 'cdv-ite' && props.group.name === 'Longueurs et résistances'}>
        <ItePanel sheet={props.sheet} labels={Object.fromEntries(props.type.identification.map((f) => [f.key, f.label]))} />
      </Show>
      <Show when={props.type.id === 'dcv' && props.group.name === 'Ponts de réglage des émetteurs'}>
        <DcvPanel sheet={props.sheet} readonly={props.readonly} update={props.update} />
      </Show>
      <Show when={props.type.id === 'bsp' && props.group.name === 'Calculs'}>
        <BspCalcPanel sheet={props.sheet} />
      </Show>
      <Show when={props.type.id === 'bsp' && props.group.name === 'Réglage de la CEP'}>
        <BspAddress sheet={props.sheet} readonly={props.readonly} update={props.update} />
      </Show>
    </>
  );
}

function Text(props: { label: string; value: string; max: number; placeholder?: string; onInput: (v: string) => void } & PathProps) {
  const id = createUniqueId();
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {props.label}
      </label>
      <input id={id} class="input" maxLength={props.max} placeholder={props.placeholder} value={props.value} data-path={props['data-path']} onFocus={props.onFocus} onBlur={props.onBlur} onInput={(e) => props.onInput(e.currentTarget.value)} />
    </div>
  );
}

function Input(props: {
  field: Field;
  value: string;
  max: number;
  bare?: boolean;
  label?: string;
  invalid?: boolean;
  limit?: string;
  inReleve?: boolean;
  onInput: (v: string) => void;
} & PathProps) {
  const id = createUniqueId();
  const f = props.field;
  const label = () => props.label ?? `${f.label}${f.unit ? ` (${f.unit})` : ''}`;
  const common = () => ({ id, 'data-path': props['data-path'], onFocus: props.onFocus, onBlur: props.onBlur, 'aria-label': props.bare ? label() : undefined });
  const control = () => {
    if (f.kind === 'select')
      return (
        <select class="input" {...common()} value={props.value} onChange={(e) => props.onInput(e.currentTarget.value)}>
          <option value="">—</option>
          <Show when={props.value && !f.options?.includes(props.value)}>
            <option value={props.value}>{props.value}</option>
          </Show>
          <For each={f.options ?? []}>{(o) => <option value={o}>{o}</option>}</For>
        </select>
      );
    if (f.kind === 'check')
      return (
        <input type="checkbox" {...common()} checked={props.inReleve ? props.value === '1' : props.value !== '0'} onChange={(e) => props.onInput(e.currentTarget.checked ? '1' : props.inReleve ? '' : '0')} />
      );
    if (f.kind === 'date') return <input type="date" class="input" {...common()} value={props.value} onInput={(e) => props.onInput(e.currentTarget.value)} />;
    return (
      <input
        class="input"
        classList={{ invalid: !!props.invalid }}
        aria-invalid={props.invalid ? 'true' : undefined}
        title={props.invalid ? `Hors limites (${props.limit ?? ''})` : props.limit || undefined}
        inputMode={f.kind === 'number' ? 'decimal' : undefined}
        maxLength={props.max}
        placeholder={f.placeholder}
        {...common()}
        list={f.suggest ? `${id}-suggest` : undefined}
        value={props.value}
        onInput={(e) => {
          let v = e.currentTarget.value;
          if (f.kind === 'number') v = v.replace(props.inReleve ? /[^0-9.,\-+<> ]/g : /[^0-9.,-]/g, '');
          if (v !== e.currentTarget.value) e.currentTarget.value = v;
          props.onInput(v);
        }}
      />
    );
  };
  return (
    <>
      <Show when={!props.bare} fallback={control()}>
        <div class="field">
          <label class="field-label" for={id}>
            {label()}
          </label>
          {control()}
        </div>
      </Show>
      <Show when={f.suggest}>
        <datalist id={`${id}-suggest`}>
          <For each={f.suggest}>{(o) => <option value={o} />}</For>
        </datalist>
      </Show>
    </>
  );
}

function ReleveForm(props: {
  type: SheetType;
  sheet: Sheet;
  releve: Releve;
  index: number;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
}) {
  const r = () => props.releve;
  const at = (s: Sheet) => s.releves[props.index];
  const title = () => `Relevé du ${r().date ? iso_to_french(r().date) : '?'}`;
  const ctx = () => ({ sheet: props.sheet, releve: r() });
  return (
    <article class="card releve" aria-label={title()}>
      <h3 class="setting-title">{title()}</h3>
      <div class="form-grid">
        <div class="field">
          <label class="field-label" for={`${r().id}-date`}>Date</label>
          <input id={`${r().id}-date`} type="date" class="input" value={r().date} {...props.path(`rf:${r().id}:date`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).date = v)); }} />
        </div>
        <div class="field">
          <label class="field-label" for={`${r().id}-nature`}>Nature</label>
          <select id={`${r().id}-nature`} class="input" value={r().nature} {...props.path(`rf:${r().id}:nature`)} onChange={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).nature = v)); }}>
            <For each={props.type.releve.natures}>{(n) => <option value={n}>{n}</option>}</For>
          </select>
        </div>
        <For each={props.type.id === 'bsp' ? [] : field_groups(props.type.releve.general)}>
          {(g) => (
            <>
              <Show when={g.name}>
                <h4 class="releve-group">{g.name}</h4>
              </Show>
              <For each={g.fields.filter((f) => !rules_of(props.type.id).hidden?.(f.key, props.sheet))}>
                {(f) => (
                  <Input field={f} max={60} inReleve value={r().values[f.key] ?? ''} invalid={out_of_limits(f, r().values[f.key], undefined, ctx())} limit={limit_text(f, ctx())} {...props.path(`r:${r().id}:${f.key}`)} onInput={(v) => props.update((s) => (at(s).values[f.key] = v))} />
                )}
              </For>
            </>
          )}
        </For>
        <div class="field">
          <label class="field-label" for={`${r().id}-agent`}>Nom et grade de l’agent</label>
          <input id={`${r().id}-agent`} class="input" maxLength={120} value={r().agent} {...props.path(`rf:${r().id}:agent`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).agent = v)); }} />
        </div>
        <div class="field">
          <label class="field-label" for={`${r().id}-obs`}>{rules_of(props.type.id).observationsLabel?.(props.sheet) ?? props.type.releve.observations ?? 'Observations'}</label>
          <input id={`${r().id}-obs`} class="input" maxLength={600} value={r().observations} {...props.path(`rf:${r().id}:observations`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).observations = v)); }} />
        </div>
      </div>
      <Show when={props.type.id === 'bsp'}>
        <BspReleveTable sheet={props.sheet} releve={r()} path={props.path} set={(k, v) => props.update((s) => (at(s).values[k] = v))} />
      </Show>
      <Show when={props.type.releve.item?.length}>
        <Show when={props.sheet.items.length} fallback={<p class="card-text">Ajoutez d’abord les {props.type.items?.plural.toLowerCase()} ci-dessus.</p>}>
          <table class="table">
            <thead>
              <tr>
                <th>{props.type.items?.label}</th>
                <For each={props.type.releve.item}>{(f) => <th>{f.label}{f.unit ? ` (${f.unit})` : ''}</th>}</For>
              </tr>
            </thead>
            <tbody>
              <Index each={props.sheet.items}>
                {(item) => (
                  <tr>
                    <td>{item().label}</td>
                    <For each={props.type.releve.item}>
                      {(f) => (
                        <td>
                          <Input field={f} bare inReleve max={60} label={`${title()} : ${item().label} : ${f.label}`} value={r().items[item().id]?.[f.key] ?? ''} invalid={out_of_limits(f, r().items[item().id]?.[f.key], item(), ctx())} limit={limit_text(f, ctx())} {...props.path(`i:${r().id}:${item().id}:${f.key}`)} onInput={(v) => props.update((s) => ((at(s).items[item().id] ??= {})[f.key] = v))} />
                        </td>
                      )}
                    </For>
                  </tr>
                )}
              </Index>
            </tbody>
          </table>
        </Show>
      </Show>
      <button type="button" class="button secondary" onClick={() => props.update((s) => s.releves.splice(props.index, 1))}>
        <Trash2 size={16} aria-hidden="true" /> Retirer ce relevé
      </button>
    </article>
  );
}

// ---------------------------------------------------------------- live preview

function Preview(props: { sheet: Sheet; footers: Record<string, string>; footer: string; logoHash: string | null; focus: string | null }) {
  const [images, setImages] = createSignal<string[]>([]);
  const [state, setState] = createSignal<string>('Mise à jour…');
  const [failure, setFailure] = createSignal<string | null>(null);
  const [boxes, setBoxes] = createSignal<{ page: number; x: number; y: number; w: number; h: number }[]>([]);
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let focusTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => {
    clearTimeout(timer);
    clearTimeout(focusTimer);
    generation++;
  });

  const render = async (mine: number) => {
    setState('Mise à jour…');
    try {
      const [{ pdf_of_sheets, logo_from_data_url }, { open_document }] = await Promise.all([import('./pdf'), import('../pdf/pdfjs')]);
      const logo = logo_from_data_url(await logo_url(props.logoHash));
      const bytes = await pdf_of_sheets([{ sheet: props.sheet, logo }], props.footers);
      if (mine !== generation) return;
      const doc = await open_document(bytes).promise;
      try {
        const out: string[] = [];
        for (let n = 1; n <= doc.numPages; n++) {
          if (mine !== generation) return;
          const page = await doc.getPage(n);
          const viewport = page.getViewport({ scale: 1.6 });
          const canvas = document.createElement('canvas');
          canvas.width = Math.ceil(viewport.width);
          canvas.height = Math.ceil(viewport.height);
          await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport }).promise;
          out.push(canvas.toDataURL('image/jpeg', 0.92));
          if (n === 1 && doc.numPages > 1) setImages((old) => [out[0], ...old.slice(1)]);
        }
        if (mine !== generation) return;
        setImages(out);
        setFailure(null);
        setState(`À jour · ${plural(out.length, 'page', 'pages')}`);
      } finally {
        setTimeout(() => void doc.destroy(), 1500);
      }
    } catch (e) {
      if (mine !== generation) return;
      setState('Rendu indisponible');
      setFailure(message_of(e));
    }
  };

  createEffect(
    on(
      () => [JSON.stringify(props.sheet), props.footer, props.logoHash],
      () => {
        clearTimeout(timer);
        const mine = ++generation;
        timer = setTimeout(() => void render(mine), 180);
      },
    ),
  );

  let focusGeneration = 0;
  createEffect(
    on(
      () => [props.focus, JSON.stringify(props.sheet)],
      () => {
        clearTimeout(focusTimer);
        const mine = ++focusGeneration;
        const path = props.focus;
        if (!path) {
          setBoxes([]);
          return;
        }
        focusTimer = setTimeout(async () => {
          try {
            const { focus_boxes, FOOTER_RESERVE } = await import('./pdf');
            const found = await focus_boxes(props.sheet, path, props.footer ? FOOTER_RESERVE : 0);
            if (mine === focusGeneration) setBoxes(found);
          } catch {
            // A focus that cannot be computed shows no highlight.
            if (mine === focusGeneration) setBoxes([]);
          }
        }, 80);
      },
    ),
  );

  return (
    <aside class="card maintenance-preview" aria-label="Fiche en direct" tabIndex={0}>
      <h2 class="card-title">Fiche en direct</h2>
      <p class="card-text" role="status" data-preview-state>
        {state()}
      </p>
      <Show when={failure()}>
        <p class="field-error">{failure()}</p>
      </Show>
      <For each={images()}>
        {(src, i) => (
          <div class="preview-page">
            <img src={src} alt={`Page ${i() + 1} de la fiche`} />
            <For each={boxes().filter((b) => b.page === i())}>
              {(b) => (
                <div
                  class="focus-box"
                  data-focus-box
                  style={{ left: `${b.x * 100}%`, top: `${b.y * 100}%`, width: `${b.w * 100}%`, height: `${b.h * 100}%` }}
                />
              )}
            </For>
          </div>
        )}
      </For>
    </aside>
  );
}
