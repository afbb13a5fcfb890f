// "Ajouter une fiche au répertoire": a group fiche (a fiche bis in the market model), a unit fiche with the
// fiches its lines ask for, or a material survey.
import { For, Show, createMemo, createSignal } from 'solid-js';
import { TypedInputFailure, keep_typed_input } from '../session/form_draft';
import type { DraftEntry } from '../session/drafts';
import { Modal } from '../ui/modal';
import { calendar_date } from '../ui/format';
import { DialogActions } from '../ui/dialog_actions';
import { kind_of, today, words, type CahierVt, type Fiche } from './model';
import { layout_of, prefix, template_list, templates_by_family } from './layout';
import { BIS_MAX, SURVEY_FAMILIES, ensure_generic, linked_templates, new_bis, new_group, new_survey, new_unit, split_labels, unit_with_links } from './creation';

type Kind = 'group' | 'unit' | 'survey';

/** The form of the add-a-fiche dialog's input, kept on this device until the fiche is added: each dialog's under a
 *  key of its own, beginning with its book's. */
export const ADD_FICHE_FORM = 'cahier_vt-add';
export const add_fiche_key = (bookId: string) => `${bookId}:add:${crypto.randomUUID()}`;
/** Whether a kept input of the dialog is one of this book's (earlier builds kept one under "<book>:add"). */
export const of_book = (key: string, bookId: string) => key === `${bookId}:add` || key.startsWith(`${bookId}:add:`);

export interface AddFicheInput {
  what: Kind;
  template: number;
  identification: string;
  centre: string;
  family: string;
  generic: string;
  labels: string;
  unticked: number[];
}

export function AddFiche(props: {
  book: CahierVt;
  bookId: string;
  projectId: string;
  me: string;
  configure: boolean;
  /** The input taken back from the list above the repertoire. */
  resumed?: DraftEntry<AddFicheInput>;
  onClose: () => void;
  onAdd: (book: CahierVt, first: string) => void;
}) {
  const kind = () => kind_of(props.book);
  const marche = () => layout_of(props.book) === 'marche';
  const p = () => prefix(kind());
  const from = props.resumed?.value;
  const [what, setWhat] = createSignal<Kind>(from?.what ?? 'unit');
  const [template, setTemplate] = createSignal(from?.template ?? template_list(kind()).find(([n]) => n !== 39 && n !== 100)?.[0] ?? 200);
  const [identification, setIdentification] = createSignal(from?.identification ?? '');
  const [centre, setCentre] = createSignal(from?.centre ?? '');
  const [family, setFamily] = createSignal((from?.family as typeof SURVEY_FAMILIES[number] | undefined) ?? SURVEY_FAMILIES[0]);
  const [generic, setGeneric] = createSignal(from?.generic ?? props.book.generics[0]?.id ?? (props.configure ? 'other' : ''));
  const [labels, setLabels] = createSignal(from?.labels ?? '');
  const [unticked, setUnticked] = createSignal<Set<number>>(new Set(from?.unticked ?? []));
  const linked = createMemo(() => linked_templates(kind(), new_unit(kind(), template(), '', props.me)));
  const ticked = () => linked().filter(([n]) => !unticked().has(n)).map(([n]) => n);
  // What is typed is kept on this device from the first key, each dialog's under a key of its own, and offered back
  // above the repertoire.
  const input = (): AddFicheInput => ({
    what: what(), template: template(), identification: identification(), centre: centre(), family: family(), generic: generic(),
    labels: labels(), unticked: [...unticked()],
  });
  const opened = JSON.stringify(input());
  const key = props.resumed?.key ?? add_fiche_key(props.bookId);
  const typed = keep_typed_input({
    form: ADD_FICHE_FORM,
    projectId: props.projectId,
    key: () => key,
    resumed: props.resumed,
    label: () => `Fiche à ajouter · ${identification().trim() || 'sans identification'}`,
    value: input,
    dirty: () => !!props.resumed || JSON.stringify(input()) !== opened,
  });
  const rows = () => split_labels(labels());
  const unitChoices = () => (
    <For each={templates_by_family(kind())}>
      {([fam, list]) => (
        <optgroup label={fam}>
          <For each={list}>{([n, title]) => <option value={n}>{`${p()}${n} ${title}`}</option>}</For>
        </optgroup>
      )}
    </For>
  );
  const submit = (e: Event) => {
    e.preventDefault();
    let book = props.book;
    let made: Fiche[] = [];
    if (what() === 'unit') made = unit_with_links(book, kind(), template(), identification(), ticked(), props.me, centre());
    else if (what() === 'survey') made = [new_survey(kind(), family(), identification(), props.me, centre())];
    else {
      let g = book.generics.find((x) => x.id === generic());
      if (!g) {
        if (generic() !== 'other') return;
        const ensured = ensure_generic(book, kind(), template(), props.me);
        book = ensured.book;
        g = ensured.generic;
      }
      made = marche() ? new_bis(g, identification(), rows(), props.me, centre()) : [new_group(g, identification(), rows(), props.me, centre())];
    }
    // In the book now, kept with it until it is saved.
    typed.saved();
    props.onAdd({ ...book, fiches: [...book.fiches, ...made] }, made[0].id);
  };
  const kinds = (): [Kind, string, string, string][] => [
    marche()
      ? ['group', `${p()}…bis`, 'Fiche bis', 'Plusieurs équipements du même type dans un centre : une ligne par équipement, 28 au plus.']
      : ['group', 'F100', 'Regroupement', 'Plusieurs installations identiques (Cm.Pt, DCV, feux, CdV, BSP…) pointées sur une fiche générique.'],
    ['unit', marche() ? `${p()}1, ${p()}2…` : kind() === 'controles' ? 'F1–56 · F200' : 'F1–117 · F200', 'Unitaire', 'Un appareil ou un équipement, depuis une fiche type du catalogue ou la fiche vierge.'],
    ['survey', marche() ? `${p()}39` : 'F39', 'Relevé du matériel', 'Relais, cartes, transformateurs… nouveaux, changés de fonction ou déposés.'],
  ];
  const noGeneric = () => what() === 'group' && !props.configure && props.book.generics.length === 0;
  return (
    <Modal title="Ajouter une fiche au répertoire" onClose={props.onClose} wide>
      <form class="form-stack vt-form" onSubmit={submit}>
        <TypedInputFailure input={typed} />
        <p class="dialog-text">Choisissez le type de fiche à créer.</p>
        <div class="choice-grid" role="radiogroup" aria-label="Type de fiche">
          <For each={kinds()}>
            {([k, code, title, hint]) => (
              <div class="choice-card">
                <label>
                  <input type="radio" name="vt-add-kind" aria-describedby={`vt-add-kind-${k}`} checked={what() === k} onChange={() => setWhat(k)} />
                  <span class="badge">{code}</span> <strong>{title}</strong>
                </label>
                <span id={`vt-add-kind-${k}`} class="field-hint">{hint}</span>
              </div>
            )}
          </For>
        </div>
        <Show when={what() === 'unit'}>
          <div class="field">
            <label class="field-label" for="vt-add-template">Fiche type</label>
            <select id="vt-add-template" class="input select" value={template()} onChange={(e) => { setTemplate(Number(e.currentTarget.value)); setUnticked(new Set<number>()); }}>
              {unitChoices()}
            </select>
          </div>
          <Show when={linked().length > 0}>
            <fieldset class="fieldset">
              <legend>Créer aussi les fiches liées ({ticked().length}/{linked().length})</legend>
              <p class="field-hint">Décochez celles qui ne concernent pas cette installation. Les autres restent créables depuis leur ligne « voir fiche ».</p>
              <For each={linked()}>
                {([n, title]) => (
                  <label class="checkbox-row">
                    <input type="checkbox" checked={!unticked().has(n)} onChange={(e) => { const u = new Set(unticked()); if (e.currentTarget.checked) u.delete(n); else u.add(n); setUnticked(u); }} />
                    {p()}{n} {title}
                  </label>
                )}
              </For>
            </fieldset>
          </Show>
        </Show>
        <Show when={what() === 'group'}>
          <Show when={!noGeneric()} fallback={<p class="notice notice-warning">Aucune fiche générique en pièce 3 : le {words(props.book).responsibleSentence} doit l’ajouter.</p>}>
            <div class="field">
              <label class="field-label" for="vt-add-generic">Fiche générique</label>
              <select id="vt-add-generic" class="input select" value={generic()} onChange={(e) => setGeneric(e.currentTarget.value)}>
                <For each={props.book.generics}>{(g) => <option value={g.id}>{g.identification} — {g.templateTitle}</option>}</For>
                <Show when={props.configure}><option value="other">Autre type du catalogue…</option></Show>
              </select>
            </div>
            <Show when={generic() === 'other'}>
              <div class="field">
                <label class="field-label" for="vt-add-generic-template">Fiche type du catalogue</label>
                <select id="vt-add-generic-template" class="input select" value={template()} onChange={(e) => setTemplate(Number(e.currentTarget.value))}>
                  {unitChoices()}
                </select>
                <p class="field-hint">La fiche générique correspondante est ajoutée en pièce 3 si elle n’y est pas encore.</p>
              </div>
            </Show>
            <div class="field">
              <label class="field-label" for="vt-add-rows">{marche() ? `Équipements (${rows().length}/${BIS_MAX})` : `Installations (${rows().length})`}</label>
              <textarea id="vt-add-rows" class="input" rows={3} value={labels()} onInput={(e) => setLabels(e.currentTarget.value)} />
              <p class="field-hint">
                {marche()
                  ? 'Une par ligne ou séparées par des virgules.'
                  : 'Une par ligne ou séparées par des virgules. Au-delà de 10, l’export répartit automatiquement les colonnes sur plusieurs pages.'}
              </p>
              <Show when={marche() && rows().length > BIS_MAX}>
                <p class="field-hint">Une fiche bis compte 28 équipements au plus : les {rows().length - BIS_MAX} suivants iront dans une autre fiche bis.</p>
              </Show>
            </div>
          </Show>
        </Show>
        <Show when={what() === 'survey'}>
          <div class="field">
            <label class="field-label" for="vt-add-family">Famille</label>
            <select id="vt-add-family" class="input select" value={family()} onChange={(e) => setFamily(e.currentTarget.value)}>
              <For each={SURVEY_FAMILIES}>{(f) => <option value={f}>{f}</option>}</For>
            </select>
          </div>
        </Show>
        <div class="field">
          <label class="field-label" for="vt-add-identification">Identification de la fiche</label>
          <input
            id="vt-add-identification"
            class="input"
            maxLength={300}
            placeholder={what() === 'group' ? 'Ex. : Cm.Pt, FEUX M, Cdv UM71 TVM430' : what() === 'unit' ? 'Ex. : Pd1 et 1bis AN I VI PN 1 Km 18,335' : `Vide : « ${family()} »`}
            value={identification()}
            onInput={(e) => setIdentification(e.currentTarget.value)}
          />
        </div>
        <Show when={marche()}>
          <div class="field">
            <label class="field-label" for="vt-add-centre">Centre</label>
            <input id="vt-add-centre" class="input" maxLength={300} placeholder="Centre 44, PRS…" value={centre()} onInput={(e) => setCentre(e.currentTarget.value)} />
            <p class="field-hint">Centre de l’équipement : le répertoire est classé par centre.</p>
          </div>
        </Show>
        <p class="field-hint">Aujourd’hui · {calendar_date(today())}</p>
        <DialogActions onCancel={props.onClose} submit disabled={noGeneric() || (what() === 'group' && !generic())}>Ajouter la fiche</DialogActions>
      </form>
    </Modal>
  );
}
