// "Calculs automatiques" of the battery sheets, and the discharge panel of the discharge-graph sheets.
import { For, Show, createMemo, createSignal } from 'solid-js';
import type { Sheet } from '../model';
import { battery_panel, discharge_series, hours_text, STOP_VOLTAGE } from './battery';

export function BatteryPanel(props: { sheet: Sheet }) {
  const model = createMemo(() => battery_panel(props.sheet));
  return (
    <section class="um71-panel" aria-label="Calculs automatiques" data-battery-panel>
      <h3 class="setting-title">
        Calculs automatiques <span class="badge badge-info">MT00476</span>
      </h3>
      <p class="card-text">{model().heading}</p>
      <dl class="um71-figures">
        <For each={model().figures}>
          {(f) => (
            <div class="um71-figure" data-figure={f.label}>
              <dt>{f.label}</dt>
              <dd>
                <strong classList={{ 'field-error': !!f.alert }}>{f.value}</strong>
                <span class="card-note">{f.note}</span>
              </dd>
            </div>
          )}
        </For>
      </dl>
      <Show when={model().releve}>
        {(r) => (
          <div class="um71-box">
            <h4 class="um71-block-title">{r().title}</h4>
            <For each={r().lines}>{(l) => <p class="card-text">{l}</p>}</For>
          </div>
        )}
      </Show>
    </section>
  );
}

const fr = (x: number | null, d = 1) => (x === null ? '—' : String(Math.round(x * 10 ** d) / 10 ** d).replace('.', ','));

export function DischargePanel(props: { sheet: Sheet }) {
  const ordered = () => [...props.sheet.releves].sort((a, b) => (a.date < b.date ? -1 : 1));
  const [chosen, setChosen] = createSignal<string | null>(null);
  const releve = () => ordered().find((r) => r.id === chosen()) ?? ordered()[ordered().length - 1] ?? null;
  const s = createMemo(() => (releve() ? discharge_series(props.sheet, releve()!) : null));
  const chart = (values: { x: number; y: number }[], max: number, min = 0) => {
    const span = Math.max(8, Math.ceil(s()?.duration ?? 0));
    return values.map((p) => `${(p.x / span) * 300},${100 - ((p.y - min) / (max - min || 1)) * 100}`).join(' ');
  };
  return (
    <section class="um71-panel" aria-label="Graphiques de décharge">
      <h3 class="setting-title">
        Graphiques de décharge <span class="badge badge-info">MT00476 · annexes A et B</span>
      </h3>
      <Show when={ordered().length > 1}>
        <label class="field-label">
          Essai affiché{' '}
          <select class="input" value={releve()?.id ?? ''} onChange={(e) => setChosen(e.currentTarget.value)}>
            <For each={ordered()}>{(r) => <option value={r.id}>{r.date}</option>}</For>
          </select>
        </label>
      </Show>
      <Show when={s()} fallback={<p class="card-note">Ajoutez un relevé : tension et courant toutes les 15 minutes</p>}>
        {(series) => (
          <>
            <p class="card-text">Essai du {releve()!.date.split('-').reverse().join('/')}</p>
            <dl class="um71-figures">
              <div class="um71-figure">
                <dt>Ah débités</dt>
                <dd>
                  <strong>{fr(series().totalAh)} Ah</strong>
                  <span class="card-note">
                    {series().capacity !== null
                      ? `${fr(series().share !== null ? series().share! * 100 : null, 0)} % de C = ${fr(series().capacity)} Ah${series().thirty ? ` · 30 % atteint à ${hours_text(series().thirty!.hours)}` : ''}`
                      : 'Capacité « C » à saisir'}
                  </span>
                </dd>
              </div>
              <div class="um71-figure">
                <dt>Durée de l’essai</dt>
                <dd>
                  <strong>{hours_text(series().duration)}</strong>
                  <span class="card-note">{series().points.length} relevé{series().points.length > 1 ? 's' : ''} · toutes les 15 minutes</span>
                </dd>
              </div>
              <div class="um71-figure">
                <dt>Intensité pendant la décharge</dt>
                <dd>
                  <strong>
                    {fr(series().minCurrent)} à {fr(series().maxCurrent)} A
                  </strong>
                  <span class="card-note">Imprimée en pied de fiche</span>
                </dd>
              </div>
              <div class="um71-figure">
                <dt>Arrêt à 1,875 V</dt>
                <dd>
                  <strong>{series().stop ? hours_text(series().stop!.hours) : series().points.some((p) => p.umin !== null) ? 'Non' : '—'}</strong>
                  <span class="card-note">
                    {series().stop ? `Un élément à ${fr(series().stop!.umin, 3)} V : arrêter l’essai` : 'Tension de l’élément le plus bas, relevée toutes les heures'}
                  </span>
                </dd>
              </div>
            </dl>
            <svg viewBox="0 0 300 100" role="img" aria-label="Tension batterie en décharge" class="discharge-chart">
              <polyline fill="none" stroke="currentColor" points={chart(series().points.filter((p) => p.ubat !== null).map((p) => ({ x: p.hours, y: p.ubat! })), 28, 21)} />
            </svg>
            <svg viewBox="0 0 300 100" role="img" aria-label="Ampères-heures cumulés" class="discharge-chart">
              <polyline
                fill="none"
                stroke="currentColor"
                points={chart(series().points.filter((p) => p.ah !== null).map((p) => ({ x: p.hours, y: p.ah! })), Math.max((series().capacity ?? 0) / 2, ...series().points.map((p) => p.ah ?? 0), 1))}
              />
            </svg>
            <p class="card-note">Seuil d’arrêt : {String(STOP_VOLTAGE).replace('.', ',')} V par élément.</p>
          </>
        )}
      </Show>
    </section>
  );
}
