// What the test's PDFs print beyond its readings: the logo, and the table of the main recording's points with the
// minutes between two printed points.
import { LogoChoice } from '../ui/logo_choice';
import type { BatteryDoc } from '../api/battery';
import { DEFAULT_INTERVAL_MIN } from './doc';

export function DossierOptions(props: { doc: BatteryDoc; projectLogo?: string | null; canEdit: boolean; set: (patch: Record<string, unknown>) => void }) {
  return (
    <fieldset class="fieldset">
      <legend>Impression du dossier</legend>
      <div class="field-row three">
        <LogoChoice id="bt-logo" value={props.doc.logoHash as string | null} projectLogo={props.projectLogo} disabled={!props.canEdit} onChange={(logoHash) => props.set({ logoHash })} />
        <label class="checkbox-row">
          <input type="checkbox" disabled={!props.canEdit} checked={props.doc.tableau !== false} onChange={(e) => props.set({ tableau: e.currentTarget.checked })} /> Imprimer le tableau des points
        </label>
        <div class="field">
          <label class="field-label" for="bt-intervalle">Minutes entre deux points imprimés</label>
          <input id="bt-intervalle" class="input" type="number" min="1" step="1" inputMode="numeric" readOnly={!props.canEdit} disabled={props.doc.tableau === false}
            value={String(props.doc.intervalle ?? DEFAULT_INTERVAL_MIN)}
            onInput={(e) => {
              const n = Number(e.currentTarget.value);
              if (Number.isInteger(n) && n >= 1) props.set({ intervalle: n });
            }} />
        </div>
      </div>
    </fieldset>
  );
}
