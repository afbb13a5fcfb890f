// "En-tête" of a maintenance sheet, in its type's order: the line's two halves, the identification fields of the
// header, the poste (named after what the sheet says it is) with its centre, the repère, the track and the PK,
// and the sheet's logo.
import { For, Show, createUniqueId, type JSX } from 'solid-js';
import type { Installation, Sheet, SheetType } from './catalogue';
import { join_line, split_line } from './rules';
import { centre_id_of, centre_of_pk, poste_label } from './list_rules';
import { IdField, Text, type PathProps } from './sheet_form';

const DEFAULT_ORDER = ['ligne', 'entete', 'poste', 'repere', 'voie', 'pk'];

export function SheetHeader(props: {
  type: SheetType;
  sheet: Sheet;
  installation: Installation | null;
  readonly: boolean;
  logoText: string;
  onLogo: () => void;
  repereTaken: boolean;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
}) {
  const id = createUniqueId();
  const t = props.type;
  const asks = (k: 'ligne' | 'voie' | 'pk') => !(t.sansEntete ?? []).includes(k);
  const [from, to] = [() => split_line(props.sheet.ligne)[0], () => split_line(props.sheet.ligne)[1]];
  const centres = () => props.installation?.centres ?? [];
  const centreId = () => centre_id_of(props.sheet);
  // No centre chosen yet and the PK in a centre's zone: the sheet is offered to that centre.
  const proposal = () => (centreId() ? null : centre_of_pk(props.sheet.pk, centres()));
  const parts: Record<string, () => JSX.Element> = {
    ligne: () => (
      <Show when={asks('ligne')}>
        <Text label="Ligne de" value={from()} max={100} placeholder="Gonesse" {...props.path('h:ligne')} onInput={(v) => props.update((s) => (s.ligne = join_line(v, split_line(s.ligne)[1])))} />
        <Text label="à" value={to()} max={100} placeholder="Lille-Frontière" {...props.path('h:ligneA')} onInput={(v) => props.update((s) => (s.ligne = join_line(split_line(s.ligne)[0], v)))} />
      </Show>
    ),
    entete: () => (
      <For each={t.identification.filter((f) => f.group === 'En-tête')}>
        {(f) => <IdField type={t} field={f} bare={false} sheet={props.sheet} path={props.path} update={props.update} />}
      </For>
    ),
    poste: () => (
      <>
        <div class="field">
          <label class="field-label" for={`${id}-poste`}>
            {poste_label(t, props.sheet)}
          </label>
          <input id={`${id}-poste`} class="input" readOnly value={props.sheet.poste} />
        </div>
        <Show when={centres().length > 0}>
          <div class="field">
            <label class="field-label" for={`${id}-centre`}>
              Centre du poste
            </label>
            <select id={`${id}-centre`} class="input" value={centreId()} onChange={(e) => {
              const v = e.currentTarget.value;
              props.update((s) => (s.identification.centreId = v));
            }}>
              <option value="">Aucun (rattachée au poste)</option>
              <Show when={centreId() && !centres().some((c) => c.id === centreId())}>
                <option value={centreId()}>Centre retiré du poste</option>
              </Show>
              <For each={centres()}>{(c) => <option value={c.id}>{c.n}</option>}</For>
            </select>
            <Show when={proposal()}>
              {(c) => (
                <button type="button" class="button secondary" disabled={props.readonly} onClick={() => props.update((s) => (s.identification.centreId = c().id))}>
                  PK dans la zone {c().de} → {c().a} : rattacher à {c().n}
                </button>
              )}
            </Show>
          </div>
        </Show>
      </>
    ),
    repere: () => (
      <Show when={t.repere}>
        {(r) => (
          <div class="field">
            <label class="field-label" for={`${id}-repere`}>
              {r().label}
            </label>
            <input
              id={`${id}-repere`}
              class="input"
              classList={{ invalid: props.repereTaken }}
              aria-invalid={props.repereTaken ? 'true' : undefined}
              aria-describedby={props.repereTaken ? `${id}-repere-taken` : undefined}
              maxLength={80}
              placeholder={r().placeholder}
              value={props.sheet.repere}
              {...props.path('h:repere')}
              onInput={(e) => {
                const v = e.currentTarget.value;
                props.update((s) => (s.repere = v));
              }}
            />
            <Show when={props.repereTaken}>
              <p id={`${id}-repere-taken`} class="field-error">
                La fiche « {props.sheet.repere.trim()} » existe déjà pour ce type sur ce poste.
              </p>
            </Show>
          </div>
        )}
      </Show>
    ),
    voie: () => (
      <Show when={asks('voie')}>
        <Text label="Voie" value={props.sheet.voie} max={40} {...props.path('h:voie')} onInput={(v) => props.update((s) => (s.voie = v))} />
      </Show>
    ),
    pk: () => (
      <Show when={asks('pk')}>
        <Text label="PK" value={props.sheet.pk} max={40} {...props.path('h:pk')} onInput={(v) => props.update((s) => (s.pk = v.replace(/[^0-9+,.]/g, '')))} />
      </Show>
    ),
  };
  const order = () => {
    const own = (t.ordreEntete ?? DEFAULT_ORDER).filter((k) => k in parts);
    // A part the type's order leaves out still shows, after the others.
    return [...own, ...DEFAULT_ORDER.filter((k) => !own.includes(k))];
  };
  return (
    <fieldset class="card" disabled={props.readonly}>
      <legend class="card-title">En-tête</legend>
      <div class="form-grid">
        <For each={order()}>{(k) => parts[k]()}</For>
        <div class="field">
          <span class="field-label">Logo</span>
          <button type="button" class="button secondary" onClick={() => props.onLogo()}>
            {props.logoText}
          </button>
        </div>
      </div>
    </fieldset>
  );
}
