// The version labels of the references a screen cites ("V3 du 07/08/2009", "Retiré"), read from the reference
// library: the frame installs the provider while the user may read the references; one map, built at most once a
// minute, is shared by every reader; without the right it is empty.
import { references_api } from '../api/references';
import { normalised_reference } from '../nav/procedure_match';
import { current_rights } from '../session/rights';
import { metadata_of, type LibraryDocument } from '../ns1/symbol_index';

export const LABELS_TTL_MS = 60_000;

/** "V" and the label (the label alone when it begins with a "v"), then "du dd/mm/yyyy" when its version date is
 * known; null when the edition has no label. */
export function edition_label(label: string, versionDate: unknown): string | null {
  const l = label.trim();
  if (!l) return null;
  const version = /^v/i.test(l) ? l : `V${l}`;
  const m = typeof versionDate === 'string' ? /^(\d{4})-(\d{2})-(\d{2})/.exec(versionDate.trim()) : null;
  return m ? `${version} du ${m[3]}/${m[2]}/${m[1]}` : version;
}

/** A cited reference as the library knows it. */
export interface CitedReference {
  number: string;
  title: string;
  label: string;
}

/** The label of each document, under its number and each of its aliases as links write them. */
export function version_labels(documents: LibraryDocument[]): Map<string, CitedReference> {
  const labels = new Map<string, CitedReference>();
  for (const d of documents) {
    const editions = d.editions ?? [];
    const last = editions[editions.length - 1];
    const label = d.withdrawn ? 'Retiré' : last ? edition_label(String(last.label ?? ''), metadata_of(last).versionDate) : null;
    if (!label) continue;
    const aliases = Array.isArray(d.aliases_json) ? (d.aliases_json as unknown[]).filter((a): a is string => typeof a === 'string') : [];
    const cited = { number: String(d.number ?? ''), title: String(d.title ?? ''), label };
    for (const name of [d.number, ...aliases]) {
      const key = normalised_reference(String(name ?? ''));
      if (key) labels.set(key, cited);
    }
  }
  return labels;
}

let installed = 0;
let built: { at: number; labels: Promise<Map<string, CitedReference>> } | null = null;

/** Called by the frame while the right holds; the returned operation takes the provider away. */
export function install_reference_labels(): () => void {
  installed += 1;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    installed -= 1;
    built = null;
  };
}

/** The labels, built again once they are a minute old; an unreadable library gives none until then. */
export function reference_labels(now = Date.now()): Promise<Map<string, CitedReference>> {
  if (installed === 0 || !current_rights().references) return Promise.resolve(new Map());
  if (built && now - built.at < LABELS_TTL_MS) return built.labels;
  const labels = references_api
    .reference_library()
    .then((library) => version_labels(library.documents))
    .catch(() => new Map<string, CitedReference>());
  built = { at: now, labels };
  return labels;
}

/** One cited reference, or null when the library does not hold it (or may not be read). */
export async function cited_reference(code: string): Promise<CitedReference | null> {
  return (await reference_labels()).get(normalised_reference(code)) ?? null;
}
