// The pointing of a unit fiche: one line per operation with its code, measure and signature, the links its
// labels carry, and "Tout conforme" after the confirmation.
import { For, Show, createSignal } from 'solid-js';
import { as_typed, calendar_date } from '../ui/format';
import { RESULT_LABELS, all_conform, cited_reserve, fiche_progress, operations_of, progress_text, record_locked, set_code, set_measure, type Fiche, type Operation } from './model';
import { NoOperations } from './no_operations';
import { AllConformDialog, conform_result, s } from './all_conform';
import { OperationLinks } from './operation_links';
import type { FicheContext } from './fiche_context';

export const VALUE_REQUIRED = 'Valeur obligatoire : un contrôle conforme doit porter la mesure relevée.';

/** The operations set to C without the measure they need, by number. */
export function missing_values(f: Fiche): number[] {
  return operations_of(f)
    .map((op, i) => [op, i + 1] as const)
    .filter(([op]) => op.applicable && op.value && f.records?.[op.id]?.value === 'C' && !f.records?.[op.id]?.measure)
    .map(([, n]) => n);
}

export function UnitFiche(props: { ctx: FicheContext; fiche: Fiche; editable: boolean; configure: boolean }) {
  const [asking, setAsking] = createSignal(false);
  const [result, setResult] = createSignal('');
  const ops = () => operations_of(props.fiche);
  const number = (op: Operation) => ops().findIndex((o) => o.id === op.id) + 1;
  const progress = () => fiche_progress(props.ctx.book(), props.fiche);
  const ready = () => ops().filter((o) => o.applicable && !props.fiche.records?.[o.id]?.value && (!o.value || props.fiche.records?.[o.id]?.measure)).length;
  const code = (op: Operation, value: string) => {
    if (value === 'R') {
      props.ctx.askReserve({ fiche: props.fiche.id, op: op.id, context: `${props.fiche.identification} — ${op.label}` });
      return;
    }
    props.ctx.change(set_code(props.ctx.book(), props.fiche.id, op.id, value, props.ctx.stamp()));
  };
  const confirm = () => {
    const waiting = ops().filter((o) => o.applicable && !props.fiche.records?.[o.id]?.value && o.value && !props.fiche.records?.[o.id]?.measure).map(number);
    const done = ready();
    props.ctx.change(all_conform(props.ctx.book(), props.fiche.id, props.ctx.stamp()));
    setAsking(false);
    setResult(conform_result(done, waiting));
  };
  return (
    <div class="stack">
      <div class="toolbar">
        <span class="field-hint" data-testid="vt-fiche-progress">{progress_text(progress())}</span>
        <Show when={props.editable && ready() > 0}>
          <button type="button" class="button secondary" onClick={() => { setResult(''); setAsking(true); }}>
            Tout conforme ({ready()})
          </button>
        </Show>
      </div>
      <Show when={result()}>
        <p class="notice" role="status" data-testid="vt-conform-result">{result()}</p>
      </Show>
      <Show when={missing_values(props.fiche).length > 0}>
        <p class="notice notice-warning" role="alert">
          {missing_values(props.fiche).length} vérification{s(missing_values(props.fiche).length)} en C sans valeur (n° {missing_values(props.fiche).join(', ')}) : saisissez la mesure relevée.
        </p>
      </Show>
      <Show when={ops().length > 0} fallback={<NoOperations book={props.ctx.book()} fiche={props.fiche} configure={props.configure} onChange={props.ctx.change} />}>
        <div class="table-scroll">
          <table class="table vt-points">
            <thead>
              <tr>
                <th scope="col">N°</th>
                <th scope="col">Vérifications</th>
                <th scope="col">Enregistrement</th>
                <th scope="col">Nom</th>
                <th scope="col">Date</th>
                <th scope="col">Visa</th>
              </tr>
            </thead>
            <tbody>
              <For each={props.fiche.sections ?? []}>
                {(section) => (
                  <>
                    <tr>
                      <th scope="colgroup" colSpan={6}>{section.title}</th>
                    </tr>
                    <For each={section.operations}>
                      {(op) => {
                        const r = () => props.fiche.records?.[op.id];
                        const follows = () => cited_reserve(r()?.value) !== null || r()?.liftedReserve != null;
                        const locked = () => !props.editable || record_locked(r(), props.ctx.me) || follows();
                        const na = () => !op.applicable || r()?.value === 'NA';
                        return (
                          <tr classList={{ 'vt-struck': !op.applicable }}>
                            <td>{number(op)}</td>
                            <td>
                              {op.label}
                              <Show when={op.tolerance}><div class="field-hint">{op.tolerance}</div></Show>
                              <Show when={op.value && op.applicable}>
                                <div class="field-inline">
                                  <label for={`vt-measure-${op.id}`}>Valeur : </label>
                                  <input
                                    id={`vt-measure-${op.id}`}
                                    class="input"
                                    maxLength={200}
                                    readOnly={!props.editable || record_locked(r(), props.ctx.me)}
                                    value={r()?.measure ?? ''}
                                    // Kept as typed from the first keystroke (the book's draft sees it), trimmed once left.
                                    onInput={(e) => props.ctx.change(set_measure(props.ctx.book(), props.fiche.id, op.id, as_typed(e.currentTarget.value), props.ctx.stamp()))}
                                    onChange={(e) => props.ctx.change(set_measure(props.ctx.book(), props.fiche.id, op.id, e.currentTarget.value.trim(), props.ctx.stamp()))}
                                  />
                                </div>
                                <Show when={r()?.value === 'C' && !r()?.measure}><p class="field-error">{VALUE_REQUIRED}</p></Show>
                              </Show>
                              <OperationLinks ctx={props.ctx} fiche={props.fiche} label={op.label} />
                            </td>
                            <td>
                              <Show
                                when={op.applicable}
                                fallback={<span>NA</span>}
                              >
                                <Show
                                  when={!follows()}
                                  fallback={
                                    <button type="button" class="button secondary" onClick={() => props.ctx.showLock(cited_reserve(r()?.value) ?? r()!.liftedReserve!)}>
                                      {r()?.value}<span class="visually-hidden"> · opération {number(op)}</span>
                                    </button>
                                  }
                                >
                                  <label class="visually-hidden" for={`vt-op-${op.id}`}>Enregistrement {number(op)} {op.label}</label>
                                  <select
                                    id={`vt-op-${op.id}`}
                                    class="input select"
                                    disabled={locked()}
                                    value={r()?.value ?? ''}
                                    onChange={(e) => {
                                      code(op, e.currentTarget.value);
                                      // A choice that changed nothing (a reserve dialog cancelled) shows the record again.
                                      e.currentTarget.value = r()?.value ?? '';
                                    }}
                                  >
                                    <option value="">—</option>
                                    <For each={Object.entries(RESULT_LABELS)}>{([k, v]) => <option value={k} title={v}>{k} · {v}</option>}</For>
                                  </select>
                                </Show>
                              </Show>
                            </td>
                            <td>{na() ? '/' : r()?.name ?? ''}</td>
                            <td>{na() ? '/' : calendar_date(r()?.date ?? '')}</td>
                            <td>{na() ? '/' : r()?.visa ?? ''}</td>
                          </tr>
                        );
                      }}
                    </For>
                  </>
                )}
              </For>
            </tbody>
          </table>
        </div>
      </Show>
      <Show when={asking()}>
        <AllConformDialog fiche={props.fiche} stamp={props.ctx.stamp()} onClose={() => setAsking(false)} onConfirm={confirm} />
      </Show>
    </div>
  );
}
