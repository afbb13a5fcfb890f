// "Supprimer le chantier": what the deletion erases on this workstation, a trace of its VT books to keep
// first, and the project number typed to confirm. The deletion is final.
import { Show, Suspense, createSignal, lazy, onMount } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { toast_failure } from '../ui/toast';
import { Trash2 } from '../ui/icons';
import { project_delete_api, type DeleteSummary } from '../api/project_delete';
import { SYNCED_EVENT, type Project } from '../api/projects';
import { SUMMARY_UNAVAILABLE, confirms, summary_text } from './deletion';

const ProjectCahiersExport = lazy(() => import('../cahier_vt/trace_export'));

export function ProjectDeletion(props: { project: Project; onDeleted: () => void }) {
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <button type="button" class="button danger" onClick={() => setOpen(true)}>
        <Trash2 size={16} aria-hidden="true" /> Supprimer le chantier
      </button>
      <Show when={open()}>
        <DeletionDialog project={props.project} onClose={() => setOpen(false)} onDeleted={props.onDeleted} />
      </Show>
    </>
  );
}

function DeletionDialog(props: { project: Project; onClose: () => void; onDeleted: () => void }) {
  const [summary, setSummary] = createSignal<DeleteSummary | null | 'failed'>(null);
  const [typed, setTyped] = createSignal('');
  const [copied, setCopied] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  onMount(async () => {
    try {
      setSummary(await project_delete_api.project_delete_summary(props.project.id));
    } catch {
      setSummary('failed');
    }
  });
  const matches = () => confirms(typed(), props.project.number);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(props.project.number);
      setCopied(true);
    } catch {
      // Without the clipboard the number is typed by hand.
    }
  };
  const remove = async () => {
    if (!matches() || busy()) return;
    setBusy(true);
    try {
      await project_delete_api.delete_project(props.project.id, props.project.revision, typed());
      window.dispatchEvent(new Event(SYNCED_EVENT));
      props.onClose();
      props.onDeleted();
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Supprimer définitivement ce chantier ?" onClose={props.onClose} busy={busy()} wide>
      <div class="form-stack">
        <p class="dialog-text">
          Cette action est irréversible. Le chantier et toutes ses données associées seront supprimés de ce poste et du serveur : cahiers VT et de contrôles (clôturés compris), fiches d’anomalie, fiches, documents, plans, sources, historiques et brouillons de récupération.
        </p>
        <p class="dialog-text">
          Les autres postes appliqueront la suppression à leur prochaine synchronisation. Les entreprises et référentiels partagés sont conservés. Les exports et sauvegardes déjà réalisés ne sont pas effacés.
        </p>
        <p class="dialog-text">Une connexion au serveur est nécessaire pour un chantier synchronisé.</p>
        <p class="notice" role="status" data-testid="project-delete-summary">
          {summary() === null
            ? 'Calcul des éléments présents sur ce poste…'
            : summary() === 'failed'
              ? SUMMARY_UNAVAILABLE
              : `${summary_text(summary() as DeleteSummary)} Les données présentes uniquement sur le serveur ou sur un autre poste ne sont pas comprises dans ces chiffres et seront également supprimées.`}
        </p>
        <Suspense fallback={null}>
          <ProjectCahiersExport project={props.project} />
        </Suspense>
        <div class="field">
          <label class="field-label" for="project-delete-number">Saisissez le numéro du chantier pour confirmer.</label>
          <div class="toolbar">
            <code>{props.project.number}</code>
            <button type="button" class="button secondary" onClick={() => void copy()}>
              {copied() ? 'Copié' : 'Copier le numéro'}
            </button>
          </div>
          <input
            id="project-delete-number"
            class="input"
            autocomplete="off"
            value={typed()}
            disabled={busy()}
            onInput={(e) => setTyped(e.currentTarget.value)}
          />
          <Show when={matches()}>
            <p class="field-hint" role="status">Numéro confirmé</p>
          </Show>
        </div>
        <DialogActions onCancel={props.onClose} onConfirm={() => void remove()} danger busy={busy()} disabled={!matches()}>
          {busy() ? 'Suppression…' : 'Supprimer définitivement'}
        </DialogActions>
      </div>
    </Modal>
  );
}
