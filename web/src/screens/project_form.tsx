// The project form, new or changed, with the company form it opens; the typed input is kept from the first key.
import { For, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import { companies_api, type Company } from '../api/companies';
import { projects_api, STATUS_LABELS, type Project, type ProjectInput, type ProjectStatus } from '../api/projects';
import { PageHeader } from '../ui/page_header';
import { Logo } from '../ui/logo';
import { toast_failure } from '../ui/toast';
import { collator } from '../ui/format';
import { ArrowLeft, Pencil, Plus, Upload } from '../ui/icons';
import { local_mode, user } from '../session/session';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { setProjectsView } from '../nav/project_nav';
import { CompanyForm, company_editable, import_logo } from './company_form';
import { protected_state } from '../session/protected_entries';
import { InputOffer, NEW_RECORD, TypedInputFailure, keep_typed_input, offered_input } from '../session/form_draft';
import { HoldersField } from './project_holders';
import { DialogActions } from '../ui/dialog_actions';
import { LOCAL_TEAM_NOTE, NEW_PROJECT_TEAM_TEXT, TeamPanel } from './team_panel';
import { CONTACTS, DETAIL_FIELDS, PROJECT_DRAFT_FORM, PROJECT_DRAFT_SPACE, reader } from './projects_common';

export const NAME_NUMBER_MESSAGE = 'Renseignez le nom et le numéro du projet.';

export function ProjectForm(props: {
  project: Project | null;
  companies: Company[];
  onCompanies: (c: Company[]) => void;
  onDone: (id: string | null) => Promise<void>;
}) {
  const id = createUniqueId();
  const initial: ProjectInput = props.project
    ? {
        id: props.project.id,
        revision: props.project.revision,
        name: props.project.name,
        number: props.project.number,
        companyId: props.project.companyId,
        status: props.project.status,
        details: { ...props.project.details },
      }
    : { id: null, revision: null, name: '', number: '', companyId: null, status: 'preparation', details: {} };
  // In central mode the form's value is protected on this device under the project's id (or "nouveau").
  const entry = protected_state(initial, () => 'project', () => props.project?.id ?? 'nouveau');
  const form = entry.value;
  const setForm = entry.set;
  const [error, setError] = createSignal<string | null>(null);
  // The field the sentence belongs to: it is shown there and the field takes the focus.
  const [errorAt, setErrorAt] = createSignal<'project-name' | 'project-number' | 'detail-endDate' | null>(null);
  const fail = (at: 'project-name' | 'project-number' | 'detail-endDate', message: string) => {
    setError(message);
    setErrorAt(at);
    requestAnimationFrame(() => document.getElementById(at)?.focus());
  };
  const [busy, setBusy] = createSignal(false);
  const [companyForm, setCompanyForm] = createSignal<{ company: Company | null } | null>(null);
  const set = (patch: Partial<ProjectInput>) => setForm({ ...form(), ...patch });
  const detail = (key: string) => form().details[key] ?? '';
  const setDetail = (key: string, value: string) => set({ details: { ...form().details, [key]: value } });
  // On a local workstation the form is kept on this device from the first key (the central profile protects it
  // itself, above): a reload or a closed tab offers it back when the form opens again.
  const draftKey = props.project?.id ?? NEW_RECORD;
  const typed = keep_typed_input({
    form: PROJECT_DRAFT_FORM,
    projectId: PROJECT_DRAFT_SPACE,
    key: () => draftKey,
    label: () => form().name.trim() || form().number.trim() || 'Nouveau chantier',
    value: form,
    dirty: () => JSON.stringify(form()) !== JSON.stringify(initial),
    revision: () => props.project?.revision ?? 0,
    editable: () => local_mode() && !reader(),
  });
  const offered = offered_input<ProjectInput>(PROJECT_DRAFT_FORM, PROJECT_DRAFT_SPACE, draftKey, () => local_mode() && !reader());

  const choices = createMemo(() => {
    const live = props.companies.filter((c) => !c.deletedAt).sort((a, b) => collator.compare(a.name, b.name));
    const current = props.companies.find((c) => c.id === form().companyId);
    return current && current.deletedAt ? [...live, { ...current, name: `${current.name} (retirée de la liste)` }] : live;
  });
  const selected = () => props.companies.find((c) => c.id === form().companyId) ?? null;

  const save = async (e: Event) => {
    e.preventDefault();
    const f = form();
    if (f.name.trim() === '' || f.number.trim() === '') {
      fail(f.name.trim() === '' ? 'project-name' : 'project-number', NAME_NUMBER_MESSAGE);
      return;
    }
    if (detail('startDate') && detail('endDate') && detail('endDate') < detail('startDate')) {
      fail('detail-endDate', 'La date de fin ne peut pas précéder la date de début.');
      return;
    }
    setError(null);
    setErrorAt(null);
    setBusy(true);
    try {
      const savedId = await projects_api.save_project({ ...f, name: f.name.trim(), number: f.number.trim() });
      typed.saved();
      await props.onDone(savedId);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  const pickLogo = async () => {
    try {
      const hash = await import_logo(FILE_DIALOGS.projectLogo);
      if (hash) setDetail('logoHash', hash);
    } catch (failure) {
      toast_failure(failure);
    }
  };
  const companySaved = async (c: Company) => {
    setCompanyForm(null);
    try {
      props.onCompanies(await companies_api.list_companies());
    } catch {
      props.onCompanies([...props.companies.filter((x) => x.id !== c.id), c]);
    }
    set({ companyId: c.id });
  };
  const back = () => setProjectsView(props.project ? { kind: 'project', id: props.project.id, panel: 'info' } : { kind: 'list' });

  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title={props.project ? 'Modifier le chantier' : 'Nouveau chantier'}>
        <button type="button" class="button secondary" onClick={back} disabled={busy()}>
          <ArrowLeft size={16} aria-hidden="true" /> Retour
        </button>
      </PageHeader>
      <form class="card form-stack" onSubmit={save} noValidate>
        {entry.view()}
        <InputOffer offered={offered} revision={props.project?.revision ?? 0} onResume={(v) => setForm(v)} />
        <TypedInputFailure input={typed} />
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="project-name">Nom du projet *</label>
            <input id="project-name" class="input" maxLength={200} value={form().name} aria-invalid={errorAt() === 'project-name'} aria-describedby={errorAt() === 'project-name' ? 'project-form-error' : undefined} onInput={(e) => set({ name: e.currentTarget.value })} />
            <Show when={errorAt() === 'project-name'}>
              <p id="project-form-error" class="field-error" role="alert">{error()}</p>
            </Show>
          </div>
          <div class="field">
            <label class="field-label" for="project-number">Numéro / référence du projet *</label>
            <input id="project-number" class="input" maxLength={100} value={form().number} aria-invalid={errorAt() === 'project-number'} aria-describedby={errorAt() === 'project-number' ? 'project-form-error' : undefined} onInput={(e) => set({ number: e.currentTarget.value })} />
            <Show when={errorAt() === 'project-number'}>
              <p id="project-form-error" class="field-error" role="alert">{error()}</p>
            </Show>
          </div>
        </div>
        <div class="field-row">
          <div class="field">
            <label class="field-label" for="project-status">Statut</label>
            <select id="project-status" class="input select" value={form().status} onChange={(e) => set({ status: e.currentTarget.value as ProjectStatus })}>
              <For each={Object.entries(STATUS_LABELS)}>{([v, l]) => <option value={v}>{l}</option>}</For>
            </select>
          </div>
          <div class="field">
            <label class="field-label" for="project-company">Entreprise</label>
            <select
              id="project-company"
              class="input select"
              value={form().companyId ?? ''}
              onChange={(e) => set({ companyId: e.currentTarget.value || null })}
            >
              <option value="">Aucune entreprise</option>
              <For each={choices()}>{(c) => <option value={c.id} selected={c.id === form().companyId}>{c.name}</option>}</For>
              <Show when={form().companyId && !selected()}>
                <option value={form().companyId!}>Entreprise indisponible</option>
              </Show>
            </select>
            <Show when={!reader()}>
              <div class="button-row">
                <button type="button" class="button secondary" onClick={() => setCompanyForm({ company: null })}>
                  <Plus size={16} aria-hidden="true" /> Ajouter une entreprise
                </button>
                <Show when={selected() && company_editable(selected()!, user())}>
                  <button type="button" class="button secondary" onClick={() => setCompanyForm({ company: selected() })}>
                    <Pencil size={16} aria-hidden="true" /> Modifier
                  </button>
                </Show>
              </div>
            </Show>
          </div>
        </div>
        <div class="logo-row">
          <Logo hash={detail('logoHash') || selected()?.logoHash} label={form().name || 'du chantier'} size={56} />
          <div>
            <p class="field-label">Logo du chantier (facultatif)</p>
            <div class="button-row">
              <button type="button" class="button secondary" onClick={() => void pickLogo()}>
                <Upload size={16} aria-hidden="true" /> Importer un logo PNG
              </button>
              <Show when={detail('logoHash')}>
                <button type="button" class="button secondary" onClick={() => setDetail('logoHash', '')}>
                  Retirer le logo
                </button>
              </Show>
            </div>
            <p class="field-hint">Remplace le logo de l’entreprise pour ce chantier seulement.</p>
          </div>
        </div>
        <fieldset class="fieldset">
          <legend>Contacts</legend>
          <For each={CONTACTS}>
            {(c) => (
              <div class="field-row three">
                <div class="field">
                  <label class="field-label" for={`contact-${c.key}`}>{c.title}</label>
                  <input id={`contact-${c.key}`} class="input" maxLength={4000} value={detail(c.key)} onInput={(e) => setDetail(c.key, e.currentTarget.value)} />
                </div>
                <div class="field">
                  <label class="field-label" for={`contact-${c.key}-phone`}>Téléphone · {c.title}</label>
                  <input id={`contact-${c.key}-phone`} class="input" type="tel" maxLength={50} placeholder="+33612345678" value={detail(`${c.key}Phone`)} onInput={(e) => setDetail(`${c.key}Phone`, e.currentTarget.value)} />
                </div>
                <div class="field">
                  <label class="field-label" for={`contact-${c.key}-company`}>Entreprise · {c.title}</label>
                  <select id={`contact-${c.key}-company`} class="input select" value={detail(`${c.key}CompanyId`)} onChange={(e) => setDetail(`${c.key}CompanyId`, e.currentTarget.value)}>
                    <option value="">Non renseignée</option>
                    <For each={choices()}>{(co) => <option value={co.id} selected={co.id === detail(`${c.key}CompanyId`)}>{co.name}</option>}</For>
                  </select>
                </div>
              </div>
            )}
          </For>
        </fieldset>
        <HoldersField companies={props.companies} value={detail('holderCompanyIds')} onChange={(text) => setDetail('holderCompanyIds', text)} />
        <fieldset class="fieldset">
          <legend>Données du chantier</legend>
          <div class="field-grid">
            <For each={DETAIL_FIELDS}>
              {(d) => (
                <div class="field">
                  <label class="field-label" for={`detail-${d.key}`}>{d.label}</label>
                  <input id={`detail-${d.key}`} class="input" type={d.type ?? 'text'} maxLength={4000} value={detail(d.key)} aria-invalid={errorAt() === `detail-${d.key}`} aria-describedby={errorAt() === `detail-${d.key}` ? 'project-form-error' : undefined} onInput={(e) => setDetail(d.key, e.currentTarget.value)} />
                  <Show when={errorAt() === `detail-${d.key}`}>
                    <p id="project-form-error" class="field-error" role="alert">{error()}</p>
                  </Show>
                </div>
              )}
            </For>
          </div>
          <div class="field">
            <label class="field-label" for="detail-description">Description</label>
            <textarea id="detail-description" class="input" maxLength={4000} rows={3} value={detail('description')} onInput={(e) => setDetail('description', e.currentTarget.value)} />
          </div>
          <div class="field">
            <label class="field-label" for="detail-notes">Notes</label>
            <textarea id="detail-notes" class="input" maxLength={4000} rows={3} value={detail('notes')} onInput={(e) => setDetail('notes', e.currentTarget.value)} />
          </div>
        </fieldset>
        <Show when={!props.project}>
          {/* A local workstation has no team to offer agents from: it says so instead of promising it. */}
          <p class="card-note">{local_mode() ? LOCAL_TEAM_NOTE : NEW_PROJECT_TEAM_TEXT}</p>
        </Show>
        <Show when={props.project}>
          <TeamPanel projectId={props.project!.id} title="Agents VT" />
        </Show>
        <Show when={error() && !errorAt()}>
          <p class="field-error" role="alert">{error()}</p>
        </Show>
        <DialogActions submit busy={busy()}>
          {busy() ? (props.project ? 'Enregistrement…' : 'Génération…') : props.project ? 'Enregistrer le chantier' : 'Générer le chantier'}
        </DialogActions>
      </form>
      <Show when={companyForm()}>
        {(f) => <CompanyForm company={f().company} onClose={() => setCompanyForm(null)} onSaved={(c) => void companySaved(c)} />}
      </Show>
    </section>
  );
}
