// "Saisies à récupérer": the copies of unsaved plan work kept on this device, each taken back or deleted; a
// copy that cannot be read, or whose plan is gone, says so and stays.
import { For, Show } from 'solid-js';
import { KeptEntryButtons } from '../session/drafts_view';
import { entry_date } from '../session/protected_entries';
import { FieldError } from '../ui/alerts';
import { RECOVERY } from './recovery';
import type { GeoScreenState } from './screen_state';

export function GeoRecovery({ s }: { s: GeoScreenState }) {
  const r = s.recovery;
  return (
    <>
      <FieldError message={r.error()} />
      <FieldError message={r.failure() && `Copie de secours non conservée sur cet appareil : ${r.failure()}`} />
      <Show when={r.done()}><p class="field-hint" role="status" data-testid="geo-recovery-done">{r.done()}</p></Show>
      <Show when={s.plans() && r.copies().length > 0}>
        <section class="notice notice-warning drafts-card" aria-label="Saisies à récupérer">
          <strong>{RECOVERY.title(r.copies().length)}</strong>
          <span>{RECOVERY.intro}</span>
          <ul class="drafts-list">
            <For each={r.copies()}>
              {(c) => {
                const standing = () => r.standing(c);
                return (
                  <li>
                    <span>
                      <strong>{c.name}</strong>
                      {c.recordedAt ? ` · conservée le ${entry_date(c.recordedAt)}` : ''}
                      {c.revision > 0 ? ` · révision ${c.revision}` : ' · jamais enregistrée'}
                      <Show when={c.plan}>{(p) => ` · ${p().objects.length} objet${p().objects.length > 1 ? 's' : ''}`}</Show>
                      <Show when={standing() !== 'resumable'}>
                        <span class="field-hint" role="note"> {standing() === 'unreadable' ? RECOVERY.unreadable : RECOVERY.gone}</span>
                      </Show>
                    </span>
                    <KeptEntryButtons
                      resumable={standing() === 'resumable'}
                      drop="Supprimer"
                      onResume={() => void s.resume(c)}
                      onDrop={() => void r.remove(c)}
                    />
                  </li>
                );
              }}
            </For>
          </ul>
        </section>
      </Show>
    </>
  );
}
