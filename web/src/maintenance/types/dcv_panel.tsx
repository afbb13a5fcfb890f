// "Données du calcul" of the DCV sheet: the PKs and the lengths of the nets the emitters' bridges are computed from,
// then per emitter the computed bridges and the three lines of bridges made on site.
import { For, Show } from 'solid-js';
import type { Sheet } from '../model';
import type { PathProps } from '../sheet_form';
import { DCV } from './dcv';
import { dcv_bridges, km } from './dcv';

const label_of = (key: string) => DCV.identification.find((f) => f.key === key)?.label ?? key;

export function DcvPanel(props: { sheet: Sheet; readonly: boolean; path: (p: string) => PathProps; update: (fn: (s: Sheet) => void) => void }) {
  const value = (key: string) => props.sheet.identification[key] ?? '';
  const set = (key: string, v: string) => props.update((s) => (s.identification[key] = v));
  return (
    <section class="um71-panel" aria-label="Données du calcul">
      <h3 class="setting-title">Données du calcul</h3>
      <p class="card-note">Transmission = L1 + L2 / 2 + L3 · MT07999, annexe 1</p>
      <div class="form-grid">
        <label class="field">
          <span class="field-label">PK émission et réception <span class="badge badge-info">poste ou centre</span></span>
          <input class="input" title={label_of('pkPoste')} maxLength={40} placeholder="16+800" disabled={props.readonly} value={value('pkPoste')} {...props.path('id:pkPoste')} onInput={(e) => set('pkPoste', e.currentTarget.value)} />
        </label>
        <label class="field">
          <span class="field-label">PK du DCV <span class="badge badge-info">en-tête</span></span>
          <input class="input" readOnly placeholder="à saisir dans l’en-tête" value={props.sheet.pk.trim()} />
        </label>
        <For each={[1, 2] as const}>
          {(n) => (
            <label class="field">
              <span class="field-label">L2 · fil du filet DCV-{n} (m)</span>
              <input class="input" inputMode="decimal" maxLength={20} disabled={props.readonly} value={value(`dcv${n}Filet`)} {...props.path(`id:dcv${n}Filet`)}
                onInput={(e) => set(`dcv${n}Filet`, e.currentTarget.value.replace(/[^0-9.,]/g, ''))} />
            </label>
          )}
        </For>
      </div>
      <p class="card-note">
        L1 = L3 = écart entre le PK d’émission et celui du DCV (câble aller et câble retour). L2 = longueur du fil qui forme le filet, en zigzag sur l’ouvrage : voir le dossier d’exécution.
      </p>
      <For each={[1, 2] as const}>
        {(n) => {
          const r = () => dcv_bridges(props.sheet, n);
          const computed = () => { const x = r(); return x.ok ? x.bridges : ''; };
          const first = () => value(`ponts${n}Val1`).trim();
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
                  </>
                )}
              </Show>
              <table class="table">
                <thead>
                  <tr><th scope="col">N°</th><th scope="col">Date</th><th scope="col">Ponts réalisés</th></tr>
                </thead>
                <tbody>
                  <For each={[1, 2, 3]}>
                    {(k) => (
                      <tr>
                        <th scope="row">{k}</th>
                        <td>
                          <input type="date" class="input" aria-label={`Émetteur DCV-${n} : date ${k}`} disabled={props.readonly} value={value(`ponts${n}Date${k}`)}
                            {...props.path(`id:ponts${n}Date${k}`)} onInput={(e) => set(`ponts${n}Date${k}`, e.currentTarget.value)} />
                        </td>
                        <td>
                          <input class="input" aria-label={`Émetteur DCV-${n} : ponts réalisés ${k}`} maxLength={300} disabled={props.readonly}
                            placeholder={k === 1 ? computed() || '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10' : '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10'} value={value(`ponts${n}Val${k}`)}
                            {...props.path(`id:ponts${n}Val${k}`)} onInput={(e) => set(`ponts${n}Val${k}`, e.currentTarget.value)} />
                        </td>
                      </tr>
                    )}
                  </For>
                </tbody>
              </table>
              <Show when={computed()}>
                <Show when={!props.readonly && !first()}>
                  <button type="button" class="button secondary" onClick={() => set(`ponts${n}Val1`, computed())}>
                    Reprendre le calcul
                  </button>
                </Show>
                <p class="card-note">
                  {!first() ? 'Ligne 1 vide : les ponts calculés y sont imprimés.' : first() !== computed() ? `Ponts saisis différents du calcul (${computed()}).` : ''}
                </p>
              </Show>
            </div>
          );
        }}
      </For>
    </section>
  );
}
