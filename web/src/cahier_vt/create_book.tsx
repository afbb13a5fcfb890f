// The creation of a book: its layout (the five pieces of the instructions, or the three of the market
// model), its cover prefilled from the project, and for the market model its client, holders, zone and phase.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { FieldError } from '../ui/alerts';
import { DialogActions } from '../ui/dialog_actions';
import { toast_failure } from '../ui/toast';
import { user } from '../session/session';
import type { Company } from '../api/companies';
import { holder_ids, type Project } from '../api/projects';
import { cahiers } from '../api/cahier_vt';
import { KIND_WORDS, missing_for_creation, new_book, type BookKind, type CahierVt } from './model';
import { LAYOUTS, layout_from_choice, type Layout } from './layout';
import { TypedInputFailure, keep_typed_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';

/** The form of a new book's dialog among the drafts of this device, each dialog's input under a key of its own. */
export const NEW_BOOK_FORM = 'cahier_vt-new';

/** A new book's dialog as typed. */
export interface NewBookInput {
  kind: BookKind;
  fields: ReturnType<typeof first_fields>;
}

/** The dialog's fields as it opens: the cover prefilled from the project. */
function first_fields(project: Project, companies: Company[]) {
  const d = project.details ?? {};
  const company = companies.find((c) => c.id === project.companyId) ?? null;
  return {
    layout: 'IG', title: '', number: '', indice: '0', establishment: company?.name ?? '', chantier: project.name,
    uo: d.client ?? '', location: [d.location, d.post].filter((x) => x && x.trim()).join(' '), line: d.line ?? '', perimeter: '',
    externalControl: false, market: d.marketNumber ?? '', zone: '' as MarketChoice['zone'], phase: '' as MarketChoice['phase'],
  };
}

export interface Party {
  companyId: string | null;
  name: string;
  logoHash: string | null;
}

const party = (c: Company): Party => ({ companyId: c.id, name: c.name, logoHash: c.logoHash ?? null });

export interface MarketChoice {
  layout: Layout;
  holders: Party[];
  client: Party | null;
  market: string;
  zone: '' | 'poste' | 'campagne';
  phase: '' | '2.1' | '2.2';
}

/** The book of a layout: a market-model book takes its establishment from its holders and has no aide-memoire piece. */
export function with_layout(book: CahierVt, m: MarketChoice): CahierVt {
  if (m.layout !== 'marche') return { ...book, template: 'ig' };
  return {
    ...book,
    template: 'marche',
    aideMemoire: [],
    header: {
      ...book.header,
      establishmentId: m.holders[0]?.companyId ?? null,
      establishment: m.holders.map((h) => h.name).join(' / ') || book.header.establishment,
      logoHash: null,
      client: m.client ?? undefined,
      holders: m.holders,
      market: m.market,
      zone: m.zone,
      phase: m.phase,
    },
  };
}

export function CreateBook(props: {
  kind: BookKind;
  project: Project;
  companies: Company[];
  me: string;
  myName: string;
  /** The input taken back from the list above the books. */
  resumed?: DraftEntry<NewBookInput>;
  onClose: () => void;
  onCreated: (id: string) => void;
}) {
  const w = KIND_WORDS[props.kind];
  const d = props.project.details ?? {};
  const company = props.companies.find((c) => c.id === props.project.companyId) ?? null;
  const holders = holder_ids(d.holderCompanyIds).map((id) => props.companies.find((c) => c.id === id)).filter((c): c is Company => !!c);
  const clientCompany = props.companies.find((c) => c.id === d.clientCompanyId) ?? null;
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal('');
  const first = first_fields(props.project, props.companies);
  const [form, setForm] = createSignal(props.resumed ? { ...first, ...props.resumed.value.fields } : first);
  const set = (key: string, value: string | boolean) => setForm({ ...form(), [key]: value });
  // What is typed is kept on this device from the first key and offered back above the books.
  const opened = JSON.stringify(first);
  const typed = keep_typed_input({
    form: NEW_BOOK_FORM,
    projectId: props.project.id,
    id: () => null,
    resumed: props.resumed,
    label: () => `${props.kind === 'vt' ? 'Nouveau cahier VT' : 'Nouveau cahier de contrôles'}${form().title.trim() ? ` · ${form().title.trim()}` : ''}`,
    value: (): NewBookInput => ({ kind: props.kind, fields: form() }),
    dirty: () => JSON.stringify(form()) !== opened,
  });
  const layout = () => layout_from_choice(form().layout);
  const submit = async (e: Event) => {
    e.preventDefault();
    const f = form();
    const marche = layout() === 'marche';
    // The market model's establishment is its holders.
    const missing = missing_for_creation({ ...f, establishment: marche && holders.length ? holders[0].name : f.establishment });
    if (missing.length) return setError(`Renseignez ${missing.join(', ')}.`);
    setBusy(true);
    setError('');
    try {
      const base = new_book({
        ...f, kind: props.kind, me: props.me, myName: props.myName, establishmentId: company?.id ?? null,
        logoHash: company?.logoHash ?? null, preparationName: user()?.lastName ?? '',
      });
      base.header.responsible = { ...base.header.responsible, name: d.manager ?? '' };
      const book = with_layout(base, {
        layout: layout(), holders: holders.map(party), client: clientCompany ? party(clientCompany) : null,
        market: f.market.trim(), zone: f.zone, phase: f.phase,
      });
      const view = await cahiers.create(props.project.id, book);
      typed.saved();
      props.onCreated(view.id);
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };
  const text = (key: 'title' | 'number' | 'indice' | 'establishment' | 'chantier' | 'uo' | 'location' | 'line' | 'perimeter' | 'market', label: string, max: number, hint?: string) => (
    <div class="field">
      <label class="field-label" for={`vt-new-${key}`}>{label}</label>
      <input id={`vt-new-${key}`} class="input" maxLength={max} value={form()[key]} onInput={(e) => set(key, e.currentTarget.value)} />
      {hint && <p class="field-hint">{hint}</p>}
    </div>
  );
  return (
    <Modal title={props.kind === 'vt' ? 'Nouveau cahier VT' : 'Nouveau cahier de contrôles'} onClose={props.onClose} busy={busy()} wide>
      <form class="form-stack" onSubmit={submit} noValidate>
        <div class="field">
          <label class="field-label" for="vt-new-layout">Modèle du cahier</label>
          <select id="vt-new-layout" class="input select" value={form().layout} onChange={(e) => set('layout', e.currentTarget.value)}>
            <option value="IG">{LAYOUTS.ig.label}</option>
            <option value="MA">{LAYOUTS.marche.label}</option>
          </select>
          <p class="field-hint">{LAYOUTS[layout()].pieces}</p>
        </div>
        {text('title', 'Nom du cahier *', 300)}
        <div class="field-row">
          {text('number', 'Numéro *', 60)}
          {text('indice', 'Indice', 20)}
        </div>
        <Show
          when={layout() === 'marche' && holders.length > 0}
          fallback={text('establishment', 'Établissement *', 300)}
        >
          <p class="field-hint">Titulaires : {holders.map((h) => h.name).join(' / ')}</p>
        </Show>
        <div class="field-row">
          {text('chantier', 'Chantier *', 300)}
          {text('uo', 'UO', 300)}
        </div>
        <div class="field-row">
          {text('location', 'Localisation', 300)}
          {text('line', 'Ligne', 60)}
        </div>
        {text('perimeter', 'Périmètre', 300, `Précisez les limites de ce sous-chantier pour garantir l’exhaustivité des ${w.work}.`)}
        <Show when={layout() === 'marche'}>
          <p class="field-hint">Client : {clientCompany?.name ?? 'non renseigné (fiche du chantier)'}</p>
          {text('market', 'N° de marché', 300)}
          <div class="field-row">
            <div class="field">
              <label class="field-label" for="vt-new-zone">Zone</label>
              <select id="vt-new-zone" class="input select" value={form().zone} onChange={(e) => set('zone', e.currentTarget.value)}>
                <option value="">Non précisée</option>
                <option value="poste">Poste (équipements du poste)</option>
                <option value="campagne">Campagne (équipements de la voie)</option>
              </select>
            </div>
            <fieldset class="fieldset">
              <legend>Phase</legend>
              <For each={[['2.1', 'Hors tension', 'Les contrôles se font hors tension.'], ['2.2', 'Sous tension', 'Vérifications et essais avec l’installation alimentée.']] as const}>
                {([value, label, hint]) => (
                  <label class="checkbox-row">
                    <input type="radio" name="vt-new-phase" checked={form().phase === value} onChange={() => set('phase', value)} />
                    {label} — {hint}
                  </label>
                )}
              </For>
            </fieldset>
          </div>
        </Show>
        <Show when={layout() === 'ig'}>
          <label class="checkbox-row">
            <input type="checkbox" checked={form().externalControl} onChange={(e) => set('externalControl', e.currentTarget.checked)} />
            Cahier de contrôle extérieur MOE (échantillonnage)
          </label>
        </Show>
        <FieldError message={error()} />
        <TypedInputFailure input={typed} />
        <DialogActions onCancel={props.onClose} submit busy={busy()}>Créer le cahier</DialogActions>
      </form>
    </Modal>
  );
}
