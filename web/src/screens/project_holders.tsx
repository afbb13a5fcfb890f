// The holders of the project's contract ("titulaires du marché"), kept in the project's details as
// `holderCompanyIds`: the text of a JSON array of company ids. Market-model VT books take them as holders.
import { For, Show } from 'solid-js';
import type { Company } from '../api/companies';
import { holder_ids, holders_text } from '../api/projects';

export function HoldersField(props: { companies: Company[]; value: string | undefined; onChange: (text: string) => void }) {
  const ids = () => holder_ids(props.value);
  const toggle = (id: string, on: boolean) => {
    const next = ids().filter((x) => x !== id);
    props.onChange(holders_text(on ? [...next, id] : next));
  };
  // A holder removed from the directory stays listed so that it can be unticked.
  const missing = () => ids().filter((id) => !props.companies.some((c) => c.id === id));
  return (
    <fieldset class="fieldset">
      <legend>Titulaires du marché</legend>
      <p class="field-hint">Entreprises titulaires (une, ou celles d’un groupement) : elles sont reprises dans les cahiers du modèle marché.</p>
      <Show when={props.companies.length === 0 && missing().length === 0}>
        <p class="field-hint">Aucune entreprise dans l’annuaire.</p>
      </Show>
      <div class="field-grid">
        <For each={props.companies.filter((c) => !c.deletedAt || ids().includes(c.id))}>
          {(c) => (
            <label class="checkbox-row">
              <input type="checkbox" checked={ids().includes(c.id)} onChange={(e) => toggle(c.id, e.currentTarget.checked)} />
              {c.name}{c.deletedAt ? ' (retirée de la liste)' : ''}
            </label>
          )}
        </For>
        <For each={missing()}>
          {(id) => (
            <label class="checkbox-row">
              <input type="checkbox" checked onChange={(e) => toggle(id, e.currentTarget.checked)} />
              Entreprise indisponible
            </label>
          )}
        </For>
      </div>
    </fieldset>
  );
}
