// A project's management documents as the folders and the postes' documents show them: loaded when the screen
// opens and again after each synchronisation, with the rights of the listing.
import { createSignal, onCleanup, onMount } from 'solid-js';
import { toast_failure } from '../ui/toast';
import { BUS, on } from '../events';
import { is_open, type Project } from '../api/projects';
import { management_api, type DocumentItem } from '../api/management';
import type { UnreadableRow } from '../api/types/unreadable';
import { message_of } from '../bridge';
import type { SectionContext } from './documents';

/** `keep` picks the documents the screen shows; a newer load drops the answer of an older one. */
export function create_listing(project: () => Project, keep: (items: DocumentItem[]) => DocumentItem[] = (items) => items) {
  const [items, setItems] = createSignal<DocumentItem[] | null>(null);
  // The documents stored and not read, and a listing that could not be read: told where the documents stand.
  const [unreadable, setUnreadable] = createSignal<UnreadableRow[]>([]);
  const [failure, setFailure] = createSignal<string | null>(null);
  const [canManage, setCanManage] = createSignal(false);
  const [ocr, setOcr] = createSignal(false);
  let generation = 0;
  const reload = async () => {
    const mine = ++generation;
    try {
      const l = await management_api.management_list(project().id);
      if (mine !== generation) return;
      setItems(keep(l.items));
      setUnreadable(l.unreadable);
      setFailure(null);
      setCanManage(!!l.canManage && is_open(project().status));
      setOcr(!!l.ocr);
    } catch (f) {
      if (mine !== generation) return;
      if (items()) toast_failure(f);
      else setFailure(message_of(f));
    }
  };
  onMount(() => void reload());
  onCleanup(on(BUS.businessSynced, () => void reload()));
  const ctx: SectionContext = {
    get projectId() { return project().id; },
    get projectNumber() { return project().number; },
    get canManage() { return canManage(); },
    get ocr() { return ocr(); },
    reload,
  };
  return { items, unreadable, failure, reload, ctx };
}
