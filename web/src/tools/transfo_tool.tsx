// "Réglage transfo de feux": the load, the measure, the terminals in use, the advice and every coupling's voltage.
// Its inputs live only while the tool is open.
import { For, Show, createMemo, createSignal } from 'solid-js';
import {
  COUPLINGS, DEFAULT_COUPLING, LEFT_TERMINALS, LOADS, RIGHT_TERMINALS, TRANSFO_NOTES, coupling_of, pick_terminal, range_of, setting,
  terminals_of, type Mode,
} from './lamp_transformer';
import { num, volts } from './numbers';
import { Choice, NumberField } from './fields';

export function TransfoTool() {
  const [loadId, setLoadId] = createSignal(LOADS[0].id);
  const [kvb, setKvb] = createSignal(false);
  const [mode, setMode] = createSignal<Mode>('light');
  const [measured, setMeasured] = createSignal('');
  const initial = COUPLINGS.find((k) => k.id === DEFAULT_COUPLING)!;
  const [picked, setPicked] = createSignal<string[]>([initial.left, initial.right]);
  const load = () => LOADS.find((l) => l.id === loadId()) ?? LOADS[0];
  const current = createMemo(() => (picked().length === 2 ? coupling_of(picked()[0], picked()[1]) : null));
  const result = createMemo(() => setting(load(), kvb(), mode(), num(measured()), current()));
  const range = () => range_of(load(), kvb());
  const Terminal = (props: { name: string }) => (
    <button type="button" class="chip tool-terminal" aria-pressed={picked().includes(props.name) ? 'true' : 'false'} onClick={() => setPicked(pick_terminal(picked(), props.name))}>
      {props.name}
    </button>
  );
  return (
    <div class="tool-columns">
      <div class="tool-inputs">
        <section class="card" aria-labelledby="transfo-load">
          <h2 class="card-title" id="transfo-load">
            Charge au secondaire
          </h2>
          <p class="card-note">Transformateur N.S1-T1-1/10/20-P, 400 Hz.</p>
          <Choice
            label="Charge"
            options={LOADS.map((l) => ({ id: l.id, label: l.label, detail: `${l.detail} · ${l.secondary}` }))}
            value={loadId()}
            onChange={setLoadId}
          />
          <Show when={load().kvbChoice}>
            <Choice
              label="KVB"
              options={[
                { id: 'sans', label: 'Sans KVB' },
                { id: 'avec', label: 'Avec KVB' },
              ]}
              value={kvb() ? 'avec' : 'sans'}
              onChange={(v) => setKvb(v === 'avec')}
            />
          </Show>
          <p class="card-note">
            Plage visée au feu : {volts(range().min)} à {volts(range().max)} (nominale {volts(load().nominal)}).
          </p>
        </section>
        <section class="card" aria-labelledby="transfo-measure">
          <h2 class="card-title" id="transfo-measure">
            Mesure
          </h2>
          <Choice
            label="Ce que vous mesurez"
            options={[
              { id: 'light', label: 'Tension au feu' },
              { id: 'arrival', label: 'Tension d’arrivée au primaire' },
            ]}
            value={mode()}
            onChange={setMode}
          />
          <NumberField label={mode() === 'light' ? 'Tension mesurée au feu' : 'Tension d’arrivée'} unit="V" value={measured()} onInput={setMeasured} />
          <Show when={mode() === 'light'}>
            <div class="field">
              <span class="field-label">Bornes du primaire en service</span>
              <div class="tool-terminals" role="group" aria-label="Bornes du primaire en service">
                <div class="tool-choice">
                  <For each={LEFT_TERMINALS}>{(t) => <Terminal name={t} />}</For>
                </div>
                <div class="tool-choice">
                  <For each={RIGHT_TERMINALS}>{(t) => <Terminal name={t} />}</For>
                </div>
              </div>
              <Show when={current()} fallback={<p class="field-error">couplage impossible</p>}>
                {(k) => <p class="field-hint">Couplage {k().id} — {terminals_of(k())}</p>}
              </Show>
            </div>
          </Show>
        </section>
      </div>
      <div class="tool-result">
        <Show
          when={result()}
          fallback={
            <section class="card tool-verdict tone-neutral" aria-live="polite">
              <h2 class="tool-verdict-title">En attente de la mesure</h2>
              <p>Saisissez la tension mesurée pour obtenir le couplage à utiliser.</p>
            </section>
          }
        >
          {(s) => (
            <>
              <section class={`card tool-verdict tone-${s().advised ? 'success' : 'warning'}`} aria-live="polite" aria-labelledby="transfo-advice">
                <p class="eyebrow">Conseil</p>
                <h2 class="tool-verdict-title" id="transfo-advice">
                  {s().title}
                </h2>
                <p>{s().text}</p>
                <p class="card-note">Tension d’arrivée au primaire : {volts(s().arrival)}</p>
              </section>
              <section class="card table-card" aria-labelledby="transfo-table">
                <h2 class="card-title tool-table-title" id="transfo-table">
                  Tension attendue au feu par couplage
                </h2>
                <div class="table-scroll">
                  <table class="table">
                    <thead>
                      <tr>
                        <th scope="col">Couplage</th>
                        <th scope="col">Bornes</th>
                        <th scope="col">Tension au feu</th>
                        <th scope="col">État</th>
                      </tr>
                    </thead>
                    <tbody>
                      <For each={s().rows}>
                        {(row) => (
                          <tr classList={{ 'tool-row-advised': s().advised?.coupling.id === row.coupling.id }}>
                            <th scope="row">{row.coupling.id}</th>
                            <td>{terminals_of(row.coupling)}</td>
                            <td>{volts(row.voltage)}</td>
                            <td>
                              <span class={`badge ${row.fit === 'Dans la plage' ? 'badge-success' : 'badge-warning'}`}>{row.fit}</span>
                              <Show when={s().advised?.coupling.id === row.coupling.id}>
                                {' '}
                                <span class="badge badge-info">Conseillé</span>
                              </Show>
                            </td>
                          </tr>
                        )}
                      </For>
                    </tbody>
                  </table>
                </div>
              </section>
            </>
          )}
        </Show>
        <section class="card" aria-labelledby="transfo-notes">
          <h2 class="card-title" id="transfo-notes">
            À retenir
          </h2>
          <ul class="tool-bullets">
            <For each={TRANSFO_NOTES}>{(n) => <li>{n}</li>}</For>
          </ul>
        </section>
      </div>
    </div>
  );
}
