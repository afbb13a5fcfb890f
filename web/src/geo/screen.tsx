// "Situations géographiques": the geographic plans of a project. Choose a project and a plan, draw and correct
// it with the palette, generate proposals from a project document, save, share, duplicate, archive, delete by
// typed name, and export it as PDF or SVG.
import { For, Show } from 'solid-js';
import { PageHeader } from '../ui/page_header';
import { Modal } from '../ui/modal';
import { geoProject } from '../nav/frame_state';
import { is_open } from '../api/projects';
import { NEW_PLAN_NAME, UNNAMED_PLAN } from './model';
import { Generate } from './generate';
import { FieldError, Notice, ReadFailed } from '../ui/alerts';
import { HeldBack } from '../ui/held_back';
import { UnreadableRows } from '../ui/unreadable';
import { DialogActions } from '../ui/dialog_actions';
import { MESSAGES, create_geo_screen, type GeoScreenState } from './screen_state';
import { GeoToolbar, GeoPalette, GeoCanvas, GeoSide } from './editor_views';
import { GeoRecovery } from './recovery_view';
import './geo.css';
export { MESSAGES } from './screen_state';

export default function GeoScreen() {
  const s = create_geo_screen();
  const { id, project, accessLost, note, gone, plan } = s;
  return (
    <section class="page geo-page" aria-labelledby={id}>
      <PageHeader id={id} title="Situations géographiques" subtitle={project() ? `${project()!.number} · ${project()!.name}` : 'Plans de voies des chantiers'} />
      <GeoChoice s={s} />
      <GeoRecovery s={s} />
      <Show when={accessLost()}>
        <p class="notice notice-warning" role="alert">{MESSAGES.noAccess}</p>
      </Show>
      <Notice message={note()} testid="geo-note" />
      <Show when={gone()}>
        <p class="notice notice-warning" role="alert">{MESSAGES.gone}</p>
      </Show>
      <Show when={plan()}>
        {(p) => (
          <div class="geo-editor">
            <GeoToolbar s={s} p={p} />
            <div class="geo-body">
              <GeoPalette s={s} />
              <GeoCanvas s={s} p={p} />
              <GeoSide s={s} p={p} />
            </div>
          </div>
        )}
      </Show>
      <GeoDialogs s={s} />
    </section>
  );
}

function GeoChoice({ s }: { s: GeoScreenState }) {
  const { id, projects, listed, projectsFailure, reloadProjects, plans, plan, openPlan, visiblePlans, withArchives, setWithArchives, project, create, changeProject } = s;
  return (
    <div class="card geo-choice">
      <div class="field">
        <label class="field-label" for={`${id}-project`}>Sélectionner un chantier</label>
        <select id={`${id}-project`} class="input" value={geoProject() ?? ''} onChange={(e) => {
          const select = e.currentTarget;
          // Refused, the list shows the project still open.
          void changeProject(select.value || null).then((moved) => { if (!moved) select.value = geoProject() ?? ''; });
        }}>
          {/* Each option says whether it is chosen: the projects arrive after the list is drawn. */}
          <option value="" selected={!geoProject()}>—</option>
          <For each={projects()}>{(p) => <option value={p.id} selected={geoProject() === p.id}>{p.number} · {p.name}</option>}</For>
        </select>
        <ReadFailed what="Liste des chantiers non lue" message={projectsFailure()} onRetry={reloadProjects} testid="geo-projects-failed" />
        <HeldBack projects={listed()} />
      </div>
      <ReadFailed what="Situations du chantier non lues" message={s.plansFailure()} onRetry={() => void s.reloadPlans()} testid="geo-plans-failed" />
      <UnreadableRows rows={s.unreadablePlans()} one="situation illisible" many="situations illisibles" testid="geo-plans-unreadable" />
      <Show when={geoProject() && plans()}>
        <div class="field">
          <label class="field-label" for={`${id}-plan`}>Ouvrir une situation</label>
          <select id={`${id}-plan`} class="input" value={plan()?.id ?? ''} onChange={(e) => {
            const select = e.currentTarget;
            if (select.value) void openPlan(select.value).then(() => { select.value = plan()?.id ?? ''; });
          }}>
            <option value="" selected={!plan()}>—</option>
            <For each={visiblePlans()}>{(p) => <option value={p.id} selected={plan()?.id === p.id}>{(p.name || UNNAMED_PLAN) + (p.archived ? ' (archivée)' : '')}</option>}</For>
          </select>
        </div>
        <label class="check" title={MESSAGES.archivedHint}>
          <input type="checkbox" checked={withArchives()} onChange={(e) => setWithArchives(e.currentTarget.checked)} />
          Inclure les archives
        </label>
        <p class="field-hint">{MESSAGES.archivedHint}</p>
        <button type="button" class="button primary" disabled={!project() || !is_open(project()!.status)} onClick={() => void create()}>
          Nouvelle situation
        </button>
      </Show>
    </div>
  );
}

function GeoDialogs({ s }: { s: GeoScreenState }) {
  const {
    deleting, plan, setDeleting, removePlan, id, typedName, setTypedName, typedNameError, setTypedNameError, exporting, setExporting, exportBusy,
    doExport, exportFormat, setExportFormat, exportTile, setExportTile, generating, project, setGenerating, setPlan,
    setDirty, save,
  } = s;
  return (
    <>
      <Show when={deleting() && plan()}>
        <Modal title="Supprimer la situation" onClose={() => setDeleting(false)}>
          <form class="form-stack" onSubmit={(e) => { e.preventDefault(); void removePlan(); }}>
            <p class="dialog-text">Saisissez le nom de la situation « {plan()!.name} » pour confirmer sa suppression.</p>
            <div class="field">
              <label class="field-label" for={`${id}-typed`}>Nom de la situation</label>
              <input
                id={`${id}-typed`}
                class="input"
                value={typedName()}
                aria-invalid={typedNameError() ? 'true' : undefined}
                onInput={(e) => { setTypedName(e.currentTarget.value); setTypedNameError(null); }}
              />
            </div>
            <FieldError message={typedNameError()} />
            <DialogActions onCancel={() => setDeleting(false)} submit danger disabled={!typedName().trim()}>
              Supprimer définitivement
            </DialogActions>
          </form>
        </Modal>
      </Show>
      <Show when={exporting()}>
        <Modal title="Exporter la situation" onClose={() => setExporting(false)} busy={exportBusy()}>
          <form class="form-stack" onSubmit={(e) => { e.preventDefault(); void doExport(); }}>
            <fieldset class="fieldset">
              <legend>Format</legend>
              <label class="check"><input type="radio" name="geo-format" checked={exportFormat() === 'pdf-A4'} onChange={() => setExportFormat('pdf-A4')} /> PDF A4 paysage</label>
              <label class="check"><input type="radio" name="geo-format" checked={exportFormat() === 'pdf-A3'} onChange={() => setExportFormat('pdf-A3')} /> PDF A3 paysage</label>
              <label class="check"><input type="radio" name="geo-format" checked={exportFormat() === 'svg'} onChange={() => setExportFormat('svg')} /> SVG</label>
            </fieldset>
            <Show when={exportFormat() !== 'svg'}>
              <label class="check"><input type="checkbox" checked={exportTile()} onChange={(e) => setExportTile(e.currentTarget.checked)} /> Mosaïque à l’échelle 0,7 (sinon cadrage global)</label>
            </Show>
            <DialogActions onCancel={() => setExporting(false)} submit disabled={exportBusy()}>
              {exportBusy() ? 'Préparation…' : 'Exporter'}
            </DialogActions>
          </form>
        </Modal>
      </Show>
      <Show when={generating() && plan() && project()}>
        <Generate
          project={project()!}
          plan={plan()!}
          onClose={() => setGenerating(false)}
          onMerged={async (next) => {
            setGenerating(false);
            setPlan(next);
            setDirty(true);
            await save(next);
          }}
        />
      </Show>
    </>
  );
}

export { NEW_PLAN_NAME };
