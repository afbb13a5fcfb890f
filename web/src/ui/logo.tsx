// Company logos: `company_logo` answers an image source per hash, asked once and shared.
import { Show, createResource } from 'solid-js';
import { companies_api } from '../api/companies';
import { Building2 } from './icons';

const sources = new Map<string, Promise<string | null>>();

export function logo_source(hash: string): Promise<string | null> {
  let p = sources.get(hash);
  if (!p) {
    p = companies_api.company_logo(hash).catch(() => {
      sources.delete(hash);
      return null;
    });
    sources.set(hash, p);
  }
  return p;
}

export function Logo(props: { hash: string | null | undefined; label: string; size?: number }) {
  const [src] = createResource(() => props.hash || null, logo_source);
  const size = () => props.size ?? 44;
  return (
    <span class="logo" style={{ width: `${size()}px`, height: `${size()}px` }}>
      <Show when={src()} fallback={<Building2 size={Math.round(size() / 2)} aria-hidden="true" />}>
        <img src={src()!} alt={`Logo ${props.label}`} />
      </Show>
    </span>
  );
}
