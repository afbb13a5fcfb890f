// The company form: a name and an optional PNG logo, saved with `save_company`.
import { Show, createSignal } from 'solid-js';
import { companies_api, type Company } from '../api/companies';
import { Modal } from '../ui/modal';
import { Logo } from '../ui/logo';
import { choose_file, type FileDialog } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { toast_failure } from '../ui/toast';
import { Upload } from '../ui/icons';
import { protected_state } from '../session/protected_entries';
import { DialogActions } from '../ui/dialog_actions';

export const COMPANY_NAME_MESSAGE = 'Renseignez le nom de l’entreprise.';

/** Asks for a PNG and stores it; the logo's hash, or null when nothing was chosen. */
export async function import_logo(dialog: FileDialog): Promise<string | null> {
  const path = await choose_file(dialog);
  if (!path) return null;
  return companies_api.import_company_logo(path);
}

export function CompanyForm(props: { company: Company | null; onClose: () => void; onSaved: (c: Company) => void }) {
  // In central mode the form's value is protected on this device under the company's id (or "nouvelle").
  const entry = protected_state(
    { name: props.company?.name ?? '', logo: props.company?.logoHash ?? null } as { name: string; logo: string | null },
    () => 'company',
    () => props.company?.id ?? 'nouvelle',
  );
  const name = () => entry.value().name;
  const logo = () => entry.value().logo;
  const setName = (v: string) => entry.set({ ...entry.value(), name: v });
  const setLogo = (v: string | null) => entry.set({ ...entry.value(), logo: v });
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);

  const pick = async () => {
    try {
      const hash = await import_logo(FILE_DIALOGS.companyLogo);
      if (hash) setLogo(hash);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const save = async (e: Event) => {
    e.preventDefault();
    if (name().trim() === '') {
      setError(COMPANY_NAME_MESSAGE);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const saved = await companies_api.save_company(props.company?.id ?? null, props.company?.revision ?? null, name().trim(), logo());
      props.onSaved(saved);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={props.company ? 'Modifier l’entreprise' : 'Nouvelle entreprise'} onClose={props.onClose} busy={busy()}>
      <form class="form-stack" onSubmit={save} noValidate>
        {entry.view()}
        <div class="field">
          <label class="field-label" for="company-name">
            Nom de l’entreprise *
          </label>
          <input
            id="company-name"
            class="input"
            maxLength={200}
            value={name()}
            aria-invalid={error() ? 'true' : undefined}
            aria-describedby={error() ? 'company-name-error' : undefined}
            onInput={(e) => setName(e.currentTarget.value)}
          />
          <Show when={error()}>
            <p id="company-name-error" class="field-error">
              {error()}
            </p>
          </Show>
        </div>
        <div class="logo-row">
          <Logo hash={logo()} label={name() || 'de l’entreprise'} size={56} />
          <div>
            <div class="button-row">
              <button type="button" class="button secondary" onClick={() => void pick()}>
                <Upload size={16} aria-hidden="true" /> {logo() ? 'Changer le logo' : 'Ajouter un logo'}
              </button>
              <Show when={logo()}>
                <button type="button" class="button secondary" onClick={() => setLogo(null)}>
                  Retirer le logo
                </button>
              </Show>
            </div>
            <p class="field-hint">PNG · 5 Mo max. · jusqu’à 2048 × 2048 px</p>
          </div>
        </div>
        <DialogActions onCancel={props.onClose} submit busy={busy()}>
          {busy() ? 'Enregistrement…' : 'Enregistrer l’entreprise'}
        </DialogActions>
      </form>
    </Modal>
  );
}

/** Whether the signed-in user may edit a company. */
export function company_editable(c: Company, user: { id: string; role: string } | null): boolean {
  if (!user || c.deletedAt) return false;
  return user.role === 'admin' || (user.role !== 'reader' && c.createdBy === user.id);
}
