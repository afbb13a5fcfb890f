// The material survey (fiche 39): its nature, its family, one line per material with the NS1 marker
// resolved in the catalogue for relays, the checks of each line and the label scanner.
import { For, Show, createSignal } from 'solid-js';
import { SurveyScanner } from './survey_scanner';
import type { Fiche } from './model';
import { survey_family } from './creation';
import {
  MATERIAL_COLUMNS, MATERIAL_KINDS, is_marker, line_warnings, lines_of, material_type, material_types, new_line,
  resolved, type MaterialLine,
} from './survey';
import { marker_resolver } from './ns1_markers';
import type { FicheContext } from './fiche_context';
import { s } from './all_conform';

const DISABLED_IMPORT =
  'Import de schéma temporairement désactivé : les essais OCR ont donné des positions et des repères incorrects. Ajoutez les matériels et saisissez leurs repères NS1 pour utiliser le catalogue, puis scannez les étiquettes.';

export function SurveyFiche(props: { ctx: FicheContext; fiche: Fiche; editable: boolean; configure: boolean; projectId: string }) {
  const relays = () => survey_family(props.fiche) === 'Relais NS1';
  const lines = () => lines_of(props.fiche);
  const resolver = marker_resolver();
  const [version, setVersion] = createSignal(0);
  const [hidden, setHidden] = createSignal<Set<string>>(new Set());
  const [scanning, setScanning] = createSignal(false);
  const [status, setStatus] = createSignal('');
  const warnings = () => (version(), line_warnings(lines(), resolver.symbol));
  const setFiche = (patch: Partial<Fiche>) =>
    props.ctx.change({ ...props.ctx.book(), fiches: props.ctx.book().fiches.map((f) => (f.id === props.fiche.id ? { ...f, ...patch } : f)) });
  const setLines = (next: MaterialLine[]) => setFiche({ material: next });
  const setLine = (id: string, patch: Partial<MaterialLine>) => setLines(lines().map((l) => (l.id === id ? { ...l, ...patch } : l)));
  const labels = () => lines().filter((l) => (l.scan ?? '').trim()).length;
  const types = () => material_types(lines());
  const shown = () => lines().filter((l) => !hidden().has(material_type(l)));
  // The marker is kept as typed; once the field is left with a new text (a change), it is looked up.
  const markerLeft = async (l: MaterialLine, value: string) => {
    const marker = value.trim();
    if (!marker || !is_marker(marker)) return setLine(l.id, { ns1Marker: marker });
    const answer = await resolver.resolve(marker);
    if (answer === 'unavailable') {
      setStatus('Catalogue NS1 indisponible : complétez le repère et la désignation manuellement.');
      return setLine(l.id, { ns1Marker: marker });
    }
    setVersion(version() + 1);
    const current = lines().find((x) => x.id === l.id);
    if (current) setLines(lines().map((x) => (x.id === l.id ? resolved(current, marker, answer) : x)));
  };
  return (
    <div class="stack">
      <div class="toolbar">
        <label class="visually-hidden" for={`vt-nature-${props.fiche.id}`}>Nature du relevé</label>
        <select id={`vt-nature-${props.fiche.id}`} class="input select" disabled={!props.configure} value={String(props.fiche.materialKind || 'new')} onChange={(e) => setFiche({ materialKind: e.currentTarget.value })}>
          <For each={MATERIAL_KINDS}>{([k, label]) => <option value={k}>{label}</option>}</For>
        </select>
        <span class="badge">{survey_family(props.fiche)}</span>
        <span class="field-hint">
          {lines().length} matériel{s(lines().length)}
          {relays() ? ` · ${labels()} étiquette${s(labels())} relevée${s(labels())}` : ''}
        </span>
      </div>
      <Show when={!relays()}><p class="field-hint">Même trame que les relais, sans repère NS1 ni scan.</p></Show>
      <Show when={relays() && props.editable}>
        <div class="button-row">
          <button type="button" class="button secondary" disabled aria-describedby={`vt-import-note-${props.fiche.id}`}>Importer depuis le schéma</button>
          <Show when={lines().length > 0}>
            <button type="button" class="button secondary" onClick={() => setScanning(true)}>Scanner les étiquettes</button>
          </Show>
        </div>
        <p id={`vt-import-note-${props.fiche.id}`} class="field-hint">{DISABLED_IMPORT}</p>
      </Show>
      <Show when={types().length > 1}>
        <fieldset class="fieldset">
          <legend>Types de matériel</legend>
          <For each={types()}>
            {([t, n]) => (
              <label class="checkbox-row">
                <input type="checkbox" checked={!hidden().has(t)} onChange={(e) => { const h = new Set(hidden()); if (e.currentTarget.checked) h.delete(t); else h.add(t); setHidden(h); }} />
                {t} ({n})
              </label>
            )}
          </For>
        </fieldset>
      </Show>
      <Show
        when={lines().length > 0}
        fallback={
          <p class="empty-state">
            {relays()
              ? 'Ajoutez une ligne et saisissez le repère NS1 : désignation et symbole viennent du catalogue.'
              : 'Ajoutez une ligne par matériel : désignation, symbole, constructeur, série et repère de l’installation.'}
          </p>
        }
      >
        <div class="table-scroll">
          <table class="table vt-material">
            <thead>
              <tr>
                <Show when={relays()}><th scope="col">Repère NS1 <span class="field-hint">catalogue</span></th></Show>
                <For each={MATERIAL_COLUMNS}>{([, h, hint]) => <th scope="col">{h}{hint ? <span class="field-hint"> {hint}</span> : ''}</th>}</For>
                <Show when={relays()}><th scope="col">Étiquette</th></Show>
                <Show when={props.editable}><th scope="col"><span class="visually-hidden">Actions</span></th></Show>
              </tr>
            </thead>
            <tbody>
              <For each={shown().map((x) => x.id)}>
                {(id, i) => {
                  // The line by identifier: a keystroke changes the line's record, and the row already on
                  // screen (the field being typed in) stays in place instead of being drawn anew.
                  const l = () => lines().find((x) => x.id === id) ?? { ...new_line(), id };
                  return (
                  <>
                    <tr>
                      <Show when={relays()}>
                        <td>
                          <input class="input" aria-label={`Repère NS1 ligne ${i() + 1}`} placeholder="290" maxLength={5} readOnly={!props.editable} value={l().ns1Marker ?? ''}
                            onInput={(e) => setLine(id, { ns1Marker: e.currentTarget.value })} onChange={(e) => void markerLeft(l(), e.currentTarget.value)} />
                        </td>
                      </Show>
                      <For each={MATERIAL_COLUMNS}>
                        {([key, h]) => (
                          <td>
                            <input
                              class="input"
                              aria-label={`${h} ligne ${i() + 1}`}
                              type={key === 'manufactured' || key === 'functionDate' ? 'date' : 'text'}
                              maxLength={key === 'function' ? 50 : 300}
                              readOnly={!props.editable}
                              value={String(l()[key] ?? '')}
                              onInput={(e) => setLine(id, { [key]: e.currentTarget.value })}
                            />
                          </td>
                        )}
                      </For>
                      <Show when={relays()}><td>{(l().scan ?? '').trim() ? (l().scanSource === 'carton' ? 'Carton' : 'Matériel') : '—'}</td></Show>
                      <Show when={props.editable}>
                        <td>
                          <button type="button" class="link-button" onClick={() => setLines(lines().filter((x) => x.id !== id))}>
                            Supprimer<span class="visually-hidden"> la ligne {i() + 1}</span>
                          </button>
                        </td>
                      </Show>
                    </tr>
                    <Show when={warnings().get(id)}>
                      {(w) => (
                        <tr>
                          <td colSpan={MATERIAL_COLUMNS.length + 3} class="field-error">{w().join(' · ')}</td>
                        </tr>
                      )}
                    </Show>
                  </>
                );
                }}
              </For>
            </tbody>
          </table>
        </div>
      </Show>
      <Show when={props.editable}>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={() => setLines([...lines(), new_line()])}>Ajouter un matériel</button>
        </div>
      </Show>
      <Show when={status()}><p class="field-hint" role="status">{status()}</p></Show>
      <p class="field-hint">
        Point géographique (ligne, PK + Dm, repère) : imprimé sur la fiche 39 ; le repère est celui de l’installation vérifiée.
        {relays() ? ' Symboles NS1 : ceux saisis au catalogue NS1 publié ; à défaut « Symbole ? ».' : ''}
      </p>
      <Show when={scanning()}>
        <SurveyScanner
          ctx={props.ctx}
          ficheId={props.fiche.id}
          projectId={props.projectId}
          lines={lines()}
          requested={null}
          expectedSymbol={resolver.symbol}
          onClose={() => setScanning(false)}
        />
      </Show>
    </div>
  );
}
