// "Fiches de maintenance" of a project: the sheets of each poste by family and type, the new-sheet
// dialog, and the editor with its completion meter, its live preview and the PDF and Excel exports.
import { For, Show } from 'solid-js';
import { message_of } from '../bridge';
import { CHANGED_EVENT, maintenance_api } from '../api/maintenance';
import { plural } from '../ui/format';
import { ArrowLeft, Plus } from '../ui/icons';
import { FAMILIES, sheet_type } from './catalogue';
import { centre_id_of, sheets_count } from './list_rules';
import { setProjectsView } from '../nav/project_nav';
import { BspGeneration } from './types/bsp_generation_panel';
import { FooterDialog, LogoDialog, NewSheetDialog } from './dialogs';
import { create_maintenance_panel, type MaintenancePanelState, type MaintenancePanelProps } from './panel_state';
import { SheetBanner, SheetEditor } from './sheet_editor';
import { DraftsCard } from '../session/drafts_view';
import { BulkDeleteDialog, CentreChoice, TypeGroup } from './sheet_groups';
import './maintenance.css';
import { Tabs } from '../ui/tabs';
import { ReadFailed } from '../ui/alerts';
import { UnreadableRows, counted, counted_plural } from '../ui/unreadable';
export { label_grid, field_groups } from './sheet_form';
export { search_types, fold } from './dialogs';

export { CHANGED_EVENT };

export default function MaintenancePanel(props: MaintenancePanelProps) {
  const s = create_maintenance_panel(props);
  const { open, id, editable, listing, logoChoices, logoName, sheetsOf, setOpen, reload, say } = s;
  return (
    <Show
      when={open()}
      fallback={
        <section class="page" aria-labelledby={id}>
          <SheetListHead s={s} />
          <SheetLists s={s} />
          <PanelDialogs s={s} />
        </section>
      }
    >
      {(o) => (
        <SheetEditor
          project={props.project}
          stored={o()}
          draft={o().draft}
          editable={editable() && !!sheet_type(o().sheet.typeId)?.ready}
          settings={listing()?.settings ?? { logoHash: null, footers: {} }}
          logos={logoChoices()}
          projectLogoName={logoName()}
          siblings={sheetsOf(o().sheet.posteId)}
          projectSheets={listing()?.items ?? []}
          installation={s.postes().find((p) => p.id === o().sheet.posteId) ?? null}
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

/** The sheets of the project stored and not read. */
const unreadOf = (s: MaintenancePanelState) => s.listing()?.unreadable ?? [];

function SheetListHead({ s }: { s: MaintenancePanelState }) {
  const {
    props, id, listing, editable, setChoosingLogo, logoName, posteSheets, busy, exportSheets, poste, setChoosing, error,
    setError, notice, drafts, resumeDraft, discardDraft,
  } = s;
  return (
    <>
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
          {props.project.number} · {listing() ? sheets_count(listing()!.items.length, unreadOf(s).length) : s.listFailure() ? 'fiches non lues' : '…'}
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
      <SheetBanner error={error()} notice={notice()} onClose={() => setError(null)} />
      <ReadFailed what="Fiches de maintenance non lues" message={s.listFailure()} onRetry={() => void s.reload()} testid="maintenance-read-failed" />
      <UnreadableRows rows={unreadOf(s)} one="fiche de maintenance illisible" many="fiches de maintenance illisibles" testid="maintenance-unreadable" />
      <Show when={editable()}>
        <DraftsCard entries={drafts()} onResume={resumeDraft} onDiscard={discardDraft} failure={s.draftsFailure()} onRetry={() => void s.reloadDrafts()} />
      </Show>
    </>
  );
}

function SheetLists({ s }: { s: MaintenancePanelState }) {
  const {
    postes, records, id, poste, choosePoste, sheetsOf, props, editable, say, reload, family, setFamily, groups,
    centre, setCentreChoice, shownSheets,
  } = s;
  return (
    <Show
      when={postes().length > 0}
      fallback={
        <div class="card-text" role="status">
          <Show
            when={records() !== null}
            fallback={
              <Show when={s.recordsFailure()} fallback={<p>Chargement des postes du chantier…</p>}>
                <ReadFailed what="Postes du chantier non lus" message={s.recordsFailure()} onRetry={() => void reload()} />
              </Show>
            }
          >
            <UnreadableRows rows={s.recordsUnreadable()} one="base ou poste illisible" many="bases ou postes illisibles" testid="maintenance-records-unreadable" />
            <Show when={s.recordsUnreadable().length === 0}>
              <p>
                {(records() ?? []).some((r) => r.kind === 'site')
                  ? 'Aucun poste sur ce chantier : créez d’abord un poste dans Données d’entrée.'
                  : 'Aucune base sur ce chantier : créez d’abord une base, puis ses postes, dans Données d’entrée.'}
              </p>
            </Show>
            <button type="button" class="button secondary" onClick={() => setProjectsView({ kind: 'project', id: props.project.id, panel: 'donnees' })}>
              Ouvrir les Données d’entrée
            </button>
          </Show>
        </div>
      }
    >
      <UnreadableRows rows={s.recordsUnreadable()} one="poste ou base illisible, non proposé" many="postes ou bases illisibles, non proposés" testid="maintenance-records-unreadable" />
      <div class="field">
        <label class="field-label" for={`${id}-poste`}>
          Poste
        </label>
        <select id={`${id}-poste`} class="input" value={poste()?.id ?? ''} onChange={(e) => choosePoste(e.currentTarget.value)}>
          <For each={postes()}>
            {(p) => (
              <option value={p.id}>
                {p.name}
                {s.listing() ? ` (${counted_plural(sheetsOf(p.id).length, unreadOf(s).length, 'fiche', 'fiches')})` : ''}
              </option>
            )}
          </For>
        </select>
      </div>
      <Show when={(poste()?.centres.length ?? 0) > 0}>
        <CentreChoice
          centres={poste()!.centres}
          chosen={centre()?.id ?? null}
          count={(cid) => sheetsOf(poste()!.id).filter((x) => centre_id_of(x.sheet) === cid).length}
          onChoose={setCentreChoice}
        />
      </Show>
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
      <Tabs
        look="secondary"
        label="Familles de fiches"
        tabs={FAMILIES.map((f) => ({
          id: f.id,
          label: s.listing() ? `${f.label} (${counted(shownSheets().filter((x) => sheet_type(x.sheet.typeId)?.famille === f.id).length, unreadOf(s).length)})` : f.label,
        }))}
        selected={family()}
        onSelect={setFamily}
      />
      <Show
        when={groups().length > 0 || !s.listing() || unreadOf(s).length > 0}
        fallback={
          <p class="card-text">
            {family() === 'campagne'
              ? 'Aucune fiche de campagne pour ce poste : BSP, circuits de voie, lampes de feux, annonces, DBC, DCV, CmPt…'
              : 'Aucune fiche du poste : alimentations, ALIZET, batteries, décharges, isolement, prise de terre…'}
          </p>
        }
      >
        <For each={groups()}>{(g) => <TypeGroup s={s} group={g} />}</For>
      </Show>
    </Show>
  );
}

function PanelDialogs({ s }: { s: MaintenancePanelState }) {
  const {
    choosingLogo, setChoosingLogo, listing, saveLogo, logoChoices, footerOf, setFooterOf, props, setListing, say,
    setError, choosing, poste, family, sheetsOf, setChoosing, setOpen, createSheet, deleting, setDeleting,
    deleteSelected,
  } = s;
  return (
    <>
      <Show when={choosingLogo()}>
        <LogoDialog
          title="Logo des fiches du chantier"
          text="Imprimé en haut à gauche de toutes les fiches de maintenance du chantier. Une fiche peut porter son propre logo."
          none="Sans logo"
          chosen={listing()?.settings.logoHash}
          choices={logoChoices()}
          onChoose={(hash) => void saveLogo(hash)}
          onClose={() => setChoosingLogo(false)}
        />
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
          onCreate={createSheet}
          onClose={() => setChoosing(false)}
        />
      </Show>
      <Show when={deleting()}>
        {(list) => <BulkDeleteDialog sheets={list()} onClose={() => setDeleting(null)} onDelete={deleteSelected} />}
      </Show>
    </>
  );
}

