// The links inside content, answered by the frame: a glossary term opens "Glossaire" at its entry, a reference
// opens its card over the current screen (while the user may read the references), a procedure opens the newest
// published one. The reference version labels are provided here while the right holds.
import { Show, createEffect, createSignal, onCleanup } from 'solid-js';
import { BUS, on as on_bus } from '../events';
import { current_rights } from '../session/rights';
import { open_glossary_entry, open_references_at } from '../nav/frame_state';
import { open_procedure_link } from '../nav/sheet_procedure';
import { install_reference_labels } from '../references/labels';
import { ReferenceCard } from '../references/card';

export function ContentLinks() {
  const [card, setCard] = createSignal<string | null>(null);
  onCleanup(
    on_bus<unknown>(BUS.glossary, (id) => {
      if (typeof id === 'string' && id) void open_glossary_entry(id);
    }),
  );
  onCleanup(
    on_bus<unknown>(BUS.reference, (code) => {
      const c = typeof code === 'string' ? code.trim() : '';
      if (c && current_rights().references) setCard(c);
    }),
  );
  onCleanup(
    on_bus<string>(BUS.procedure, (reference, e) => {
      e.preventDefault();
      void open_procedure_link(reference);
    }),
  );
  createEffect(() => {
    if (!current_rights().references) {
      setCard(null);
      return;
    }
    onCleanup(install_reference_labels());
  });
  return (
    <Show when={card()}>
      {(code) => (
        <ReferenceCard
          code={code()}
          onClose={() => setCard(null)}
          onLibrary={() => {
            // Read before the card goes: its accessor is stale once it is closed.
            const at = code();
            setCard(null);
            void open_references_at(at);
          }}
        />
      )}
    </Show>
  );
}
