// Places below an area's first screen ("#/chantiers/<id>/maintenance/<sheet>"): an area whose screens go
// deeper registers how to read where it stands and how to come back to a place, so that the address
// follows every screen, Back goes to the previous one and a reload lands where it was.
import type { Area } from './areas';

export interface SubRoute {
  /** The current place under the area, "" for its first screen (reactive). */
  path(): string;
  /** Shows the place that `path` names; an unknown one shows the area's first screen. */
  restore(path: string): void;
}

const table = new Map<Area, SubRoute>();

export function register_route(area: Area, route: SubRoute): void {
  table.set(area, route);
}

export function sub_path(area: Area): string {
  return table.get(area)?.path() ?? '';
}

export function restore_sub(area: Area, path: string): void {
  table.get(area)?.restore(path);
}

/** Joins address segments, each escaped. */
export function join_path(...parts: (string | undefined | null)[]): string {
  return parts.filter((p): p is string => !!p).map(encodeURIComponent).join('/');
}

/** The segments of a sub-address, unescaped; an undecodable segment ends the list. */
export function split_path(path: string): string[] {
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (!part) continue;
    try {
      out.push(decodeURIComponent(part));
    } catch {
      break;
    }
  }
  return out;
}
