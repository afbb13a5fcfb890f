// "Données du calcul" of the DCV sheet: the emitters' bridges computed from the transmission length.
import { For, Show } from 'solid-js';
import type { Sheet } from '../model';
import { dcv_bridges, km } from './dcv';

export function DcvPanel(props: { sheet: Sheet; readonly: boolean; update: (fn: (s: Sheet) => void) => void }) {
  return (
    <section class="um71-panel" aria-label="Données du calcul">
      <h3 class="setting-title">Données du calcul</h3>
      <p class="card-note">Transmission = L1 + L2 / 2 + L3 · MT07999, annexe 1</p>
      <p class="card-note">
        PK du DCV (en-tête) : {props.sheet.pk.trim() || 'à saisir dans l’en-tête'} · PK émission et réception (poste ou centre) : {props.sheet.identification.pkPoste || '—'}
      </p>
      <p class="card-note">
        L1 = L3 = écart entre le PK d’émission et celui du DCV (câble aller et câble retour). L2 = longueur du fil qui forme le filet, en zigzag sur l’ouvrage : voir le dossier d’exécution.
      </p>
      <For each={[1, 2] as const}>
        {(n) => {
          const r = () => dcv_bridges(props.sheet, n);
          const first = () => (props.sheet.identification[`ponts${n}Val1`] ?? '').trim();
          return (
            <div class="um71-box" data-dcv-emitter={n}>
              <h4 class="um71-block-title">Émetteur DCV-{n}</h4>
              <Show when={r().ok ? (r() as Extract<ReturnType<typeof dcv_bridges>, { ok: true }>) : null} keyed fallback={<p class="card-text">{(r() as { message: string }).message}</p>}>
                {(ok) => (
                  <>
                    <p class="card-text">
                      Ponts calculés : <strong>{ok.bridges}</strong>
                    </p>
                    <p class="card-note">
                      {km(ok.l1).replace(' km', '')} + {km(ok.l2 / 2).replace(' km', '')} + {km(ok.l3).replace(' km', '')} = {km(ok.transmission)}
                    </p>
                    <Show when={!props.readonly && !first()}>
                      <button type="button" class="button secondary" onClick={() => props.update((s) => (s.identification[`ponts${n}Val1`] = ok.bridges))}>
                        Reprendre le calcul
                      </button>
                    </Show>
                    <p class="card-note">
                      {!first() ? 'Ligne 1 vide : les ponts calculés y sont imprimés.' : first() !== ok.bridges ? `Ponts saisis différents du calcul (${ok.bridges}).` : ''}
                    </p>
                  </>
                )}
              </Show>
            </div>
          );
        }}
      </For>
    </section>
  );
}
