// The anomaly sheet of a VT-book reserve: its existing sheet, or a draft raised from the reserve with its
// photos and the register's next number.
import { Show, createSignal, onMount } from 'solid-js';
import { toast_failure } from '../ui/toast';
import { user } from '../session/session';
import type { Project } from '../api/studio';
import { fa_api, type FaItem, type FaListing, type FaSheet } from '../api/fiches_anomalie';
import type { CahierVt, Reserve } from '../cahier_vt/model';
import { new_photos_text, register_of, sheet_from_reserve, unreadable_sheets_text, with_new_reserve_photos } from './rules';
import { FaEditor } from './editor';
import { useFaContext } from './screen';

import type { ReserveSheetRequest } from '../cahier_vt/slots';
export type { ReserveSheetRequest } from '../cahier_vt/slots';

/** The poste a book names: in its title, location, perimeter or site, as "Poste <n>" or a PRS/PAI/SEI name. */
export function poste_of_book(book: CahierVt, postes: string[]): string {
  const h = book.header;
  for (const text of [h.title, h.location, h.perimeter, h.chantier]) {
    const hit = postes.find((p) => p && (text ?? '').toLowerCase().includes(p.toLowerCase()));
    if (hit) return hit;
  }
  return postes.length === 1 ? postes[0] : '';
}

export function ReserveSheet(props: { project: Project; bookId: string; book: CahierVt; request: ReserveSheetRequest; onClose: () => void }) {
  const ctx = useFaContext(props.project);
  const [open, setOpen] = createSignal<{ item: FaItem | null; sheet: FaSheet; listing: FaListing; notice?: string } | null>(null);
  onMount(async () => {
    await ctx.load();
    let listing: FaListing;
    try {
      listing = await fa_api.fa_list(props.project.id);
    } catch (failure) {
      toast_failure(failure);
      props.onClose();
      return;
    }
    const r = props.request.reserve;
    const item = listing.items.find((i) => i.fa.reserve?.cahierId === props.bookId && i.fa.reserve.reserveId === r.id) ?? null;
    if (item) {
      // The sheet is saved with them by the user, as any other change of the editor.
      const fresh = with_new_reserve_photos(item.fa, r);
      setOpen({ item, sheet: fresh.sheet, listing, notice: fresh.added ? new_photos_text(fresh.added) : undefined });
      return;
    }
    const me = (listing as { me?: string }).me ?? user()?.id ?? '';
    const draft = sheet_from_reserve(props.book, props.bookId, r, 0, me, listing.settings?.orderNumber ?? '', poste_of_book(props.book, ctx.postes().map((p) => p.name)));
    draft.number = listing.nextNumbers?.[register_of(draft)] ?? 1;
    // A sheet that could not be read may be this reserve's own: said before a second one is made.
    const unread = listing.unreadable.length;
    const notice = unread ? unreadable_sheets_text(unread) : undefined;
    setOpen({ item: null, sheet: draft, listing, notice });
  });
  return (
    <Show when={open()}>
      {(o) => (
        <FaEditor
          ctx={ctx.context(!!o().listing.canManage, (o().listing as { me?: string }).me ?? user()?.id ?? '')}
          item={o().item}
          sheet={o().sheet}
          notice={o().notice}
          onSaved={() => {}}
          onClose={props.onClose}
        />
      )}
    </Show>
  );
}
