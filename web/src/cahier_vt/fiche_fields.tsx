// The fields of a fiche beside its pointing: the controls received and the delivery dates (five-piece
// layout), the centre and the responsible's approval (market model), and the observations, each kept as typed.
import { Show } from 'solid-js';
import { kind_of, type Fiche, type Signatory } from './model';
import { layout_of } from './layout';
import { origins, set_centre } from './repertoire';
import type { FicheContext } from './fiche_context';
import { as_typed, calendar_date } from '../ui/format';

export function FicheFields(props: { ctx: FicheContext; fiche: Fiche; editable: boolean; configure: boolean }) {
  const book = () => props.ctx.book();
  const marche = () => layout_of(book()) === 'marche';
  const set = (patch: Partial<Fiche>) =>
    props.ctx.change({ ...book(), fiches: book().fiches.map((f) => (f.id === props.fiche.id ? { ...f, ...patch } : f)) });
  const attached = () => {
    const i = book().fiches.findIndex((f) => f.id === props.fiche.id);
    return i >= 0 && origins(book())[i] !== -1;
  };
  const approval = () => (props.fiche.approval as Signatory | null | undefined) ?? null;
  const id = (k: string) => `vt-fiche-${k}-${props.fiche.id}`;
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  return (
    <div class="form-stack">
      <Show
        when={marche()}
        fallback={
          <div class="field-row fiche-footer">
            <label class="checkbox-row">
              <input type="checkbox" disabled={!props.editable} checked={!!props.fiche.controlsCompany} onChange={(e) => set({ controlsCompany: e.currentTarget.checked })} />
              Fiches de contrôles reçues (entreprise)
            </label>
            <label class="checkbox-row">
              <input type="checkbox" disabled={!props.editable} checked={!!props.fiche.controlsMoe} onChange={(e) => set({ controlsMoe: e.currentTarget.checked })} />
              Reçues MOE (échantillonnage)
            </label>
            <div class="field">
              <label class="field-label" for={id('planned')}>Remise prévue</label>
              <input id={id('planned')} class="input" type="date" readOnly={!props.configure} value={text(props.fiche.plannedDate)} onInput={(e) => set({ plannedDate: e.currentTarget.value })} />
            </div>
            <div class="field">
              <label class="field-label" for={id('done')}>Réalisée</label>
              <input id={id('done')} class="input" type="date" readOnly={!props.editable} value={text(props.fiche.doneDate)} onInput={(e) => set({ doneDate: e.currentTarget.value })} />
            </div>
          </div>
        }
      >
        <div class="field">
          <label class="field-label" for={id('centre')}>Centre</label>
          <input
            id={id('centre')}
            class="input"
            maxLength={300}
            readOnly={!props.configure || attached()}
            value={text(props.fiche.centre)}
            onInput={(e) => props.ctx.change(set_centre(book(), props.fiche.id, as_typed(e.currentTarget.value)))}
            onChange={(e) => props.ctx.change(set_centre(book(), props.fiche.id, e.currentTarget.value.trim()))}
          />
          <Show when={attached()}><p class="field-hint">Repris de la fiche d’origine</p></Show>
        </div>
        <fieldset class="fieldset">
          <legend>{kind_of(book()) === 'controles' ? 'Approbation responsable documentaire' : 'Validation du responsable VT'}</legend>
          <Show when={approval()} fallback={<Show when={!props.configure}><p class="field-hint">En attente de la validation du responsable.</p></Show>}>
            {(a) => <p>{[a().name, a().function, calendar_date(a().date), a().visa && `visa ${a().visa}`].filter(Boolean).join(' · ')}</p>}
          </Show>
          <Show when={props.configure}>
            <div class="button-row">
              <Show
                when={approval()}
                fallback={
                  <button type="button" class="button secondary" onClick={() => {
                    const st = props.ctx.stamp();
                    set({ approval: { name: st.name, function: st.function, date: st.date, visa: st.visa } });
                  }}>
                    Valider la fiche
                  </button>
                }
              >
                <button type="button" class="button secondary" onClick={() => set({ approval: null })}>Retirer<span class="visually-hidden"> la validation</span></button>
              </Show>
            </div>
          </Show>
        </fieldset>
      </Show>
      <div class="field">
        <label class="field-label" for={id('obs')}>Observations</label>
        <textarea
          id={id('obs')}
          class="input"
          rows={2}
          maxLength={4000}
          placeholder="Remarques, réserves et écarts qui subsistent…"
          readOnly={!props.editable}
          value={text(props.fiche.observations)}
          onInput={(e) => set({ observations: e.currentTarget.value })}
        />
      </div>
    </div>
  );
}
