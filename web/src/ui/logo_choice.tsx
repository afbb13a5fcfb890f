// The logo a generated document prints: none, the project's, or one of the companies' logos (a logo no longer
// offered stays chosen until changed).
import { For, Show, createResource } from 'solid-js';
import { companies_api } from '../api/companies';

export function LogoChoice(props: { id: string; value: string | null | undefined; projectLogo?: string | null; disabled?: boolean; onChange: (hash: string | null) => void }) {
  const [companies] = createResource(() =>
    companies_api
      .list_companies()
      .then((list) => list.filter((c) => !c.deletedAt && c.logoHash).map((c) => ({ name: c.name, hash: c.logoHash! })))
      .catch(() => [] as { name: string; hash: string }[]),
  );
  const choices = () => {
    const out: { name: string; hash: string }[] = [];
    if (props.projectLogo) out.push({ name: 'Logo du chantier', hash: props.projectLogo });
    for (const c of companies() ?? []) if (!out.some((o) => o.hash === c.hash)) out.push(c);
    return out;
  };
  const value = () => props.value ?? '';
  return (
    <div class="field">
      <label class="field-label" for={props.id}>Logo imprimé</label>
      <select id={props.id} class="input select" disabled={props.disabled} value={value()} onChange={(e) => props.onChange(e.currentTarget.value || null)}>
        <option value="" selected={!value()}>Sans logo</option>
        <Show when={value() && !choices().some((c) => c.hash === value())}>
          <option value={value()} selected>Logo choisi</option>
        </Show>
        <For each={choices()}>{(c) => <option value={c.hash} selected={c.hash === value()}>{c.name}</option>}</For>
      </select>
    </div>
  );
}
