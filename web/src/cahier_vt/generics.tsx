// Piece 3 "Fiches types génériques": catalogue fiches configured once for a type of equipment (operations
// struck out, tolerances, added points), then used by the group fiches of piece 4.
import { For, Index, Show, createSignal } from 'solid-js';
import { confirm } from '../ui/confirm';
import { kind_of, operations_of, type CahierVt, type Fiche } from './model';
import { add_point, patch_op, point_in_use, relabel_point, remove_point } from './generic_points';
import { prefix, templates_by_family } from './layout';
import { ensure_generic } from './creation';
import { NoOperations } from './no_operations';

export const used_by = (book: CahierVt, g: Fiche) => book.fiches.filter((f) => f.kind === 'group' && f.genericId === g.id).length;

export function Generics(props: { book: CahierVt; me: string; configure: boolean; onChange: (b: CahierVt) => void }) {
  const kind = () => kind_of(props.book);
  const [template, setTemplate] = createSignal(templates_by_family(kind())[0]?.[1][0]?.[0] ?? 200);
  const remove = async (g: Fiche) => {
    if (await confirm('Retirer cette fiche générique', 'Sa configuration (points rayés, tolérances, points ajoutés) sera perdue.', 'Retirer', true)) {
      props.onChange({ ...props.book, generics: props.book.generics.filter((x) => x.id !== g.id) });
    }
  };
  return (
    <section class="stack" aria-labelledby="vt-generics-title">
      <h2 id="vt-generics-title" class="section-title">Pièce 3 — Fiches types génériques</h2>
      <p class="field-hint">
        Fiches du catalogue configurées une fois pour un type d’équipement, puis utilisées par les fiches de regroupement (fiche 100). Rayez les opérations non applicables : elles seront pointées NA.
      </p>
      <Show when={props.configure}>
        <div class="toolbar">
          <label class="visually-hidden" for="vt-generic-template">Fiche type du catalogue</label>
          <select id="vt-generic-template" class="input select" value={template()} onChange={(e) => setTemplate(Number(e.currentTarget.value))}>
            <For each={templates_by_family(kind())}>
              {([fam, list]) => (
                <optgroup label={fam}>
                  <For each={list}>{([n, title]) => <option value={n}>{`${prefix(kind())}${n} ${title}`}</option>}</For>
                </optgroup>
              )}
            </For>
          </select>
          <button type="button" class="button secondary" onClick={() => props.onChange(ensure_generic(props.book, kind(), template(), props.me).book)}>
            Ajouter une fiche type générique
          </button>
        </div>
        <p class="field-hint">La fiche est copiée dans le cahier : vous pourrez rayer des opérations et ajouter des points sans modifier le catalogue.</p>
      </Show>
      <Show when={props.book.generics.length === 0}>
        <p class="empty-state">Aucune fiche générique. Elles sont aussi créées automatiquement lorsque vous ajoutez un regroupement en pièce 4.</p>
      </Show>
      {/* By index: a keystroke in a point's wording or tolerance changes its fiche, and the field typed in stays on screen. */}
      <Index each={props.book.generics}>
        {(g) => (
          <article class="card" aria-label={`${g().identification} — ${g().templateTitle}`}>
            <div class="card-head">
              <h3 class="card-title">{g().identification} — {g().templateTitle}</h3>
              <span class="badge">Utilisée par des regroupements : {used_by(props.book, g())}</span>
              <Show when={props.configure}>
                {/* A group fiche keeps its generic fiche: a book whose group points to none is refused. */}
                <button type="button" class="button secondary" disabled={used_by(props.book, g()) > 0} onClick={() => void remove(g())}>
                  Retirer cette fiche générique
                </button>
              </Show>
            </div>
            <Show when={operations_of(g()).length === 0}>
              <NoOperations book={props.book} fiche={g()} configure={props.configure} onChange={props.onChange} />
            </Show>
            <Index each={g().sections ?? []}>
              {(sec, si) => (
                <fieldset class="fieldset">
                  <legend>{sec().title}</legend>
                  <Index each={sec().operations}>
                    {(op) => (
                      <div class="field-row">
                        <label class="checkbox-row" classList={{ 'vt-struck': !op().applicable }}>
                          <input type="checkbox" disabled={!props.configure} checked={op().applicable} aria-label={op().added ? `Applicable · ${op().label}` : undefined}
                            onChange={(e) => props.onChange(patch_op(props.book, g().id, op().id, { applicable: e.currentTarget.checked }))} />
                          <Show when={!(op().added && props.configure)}>{op().label}</Show>
                        </label>
                        {/* Only a point added here can be relabelled or removed; the model's points keep their wording. A
                            point keeps a wording: one emptied keeps its last until another is typed. */}
                        <Show when={op().added && props.configure}>
                          <input id={`vt-point-${op().id}`} class="input" aria-label="Libellé du point ajouté" maxLength={1000} value={op().label}
                            onInput={(e) => { const b = e.currentTarget.value.trim() ? relabel_point(props.book, g().id, op().id, e.currentTarget.value) : null; if (b) props.onChange(b); }}
                            onChange={(e) => { if (!e.currentTarget.value.trim()) e.currentTarget.value = op().label; }} />
                        </Show>
                        <input class="input" aria-label={`Tolérance · ${op().label}`} placeholder="Tolérance" maxLength={300} readOnly={!props.configure} value={op().tolerance} onInput={(e) => props.onChange(patch_op(props.book, g().id, op().id, { tolerance: e.currentTarget.value }))} />
                        <Show when={op().added && props.configure}>
                          <button type="button" class="button secondary" disabled={point_in_use(props.book, g().id, op().id)}
                            title={point_in_use(props.book, g().id, op().id) ? 'Point déjà pointé dans un regroupement : il reste sur la fiche.' : undefined}
                            onClick={() => { const b = remove_point(props.book, g().id, op().id); if (b) props.onChange(b); }}>
                            Retirer le point<span class="visually-hidden"> · {op().label}</span>
                          </button>
                        </Show>
                      </div>
                    )}
                  </Index>
                  <Show when={props.configure}>
                    <div class="toolbar">
                      <button
                        type="button"
                        class="button secondary"
                        onClick={() => {
                          const made = add_point(props.book, g().id, si);
                          props.onChange(made.book);
                          requestAnimationFrame(() => (document.getElementById(`vt-point-${made.id}`) as HTMLInputElement | null)?.select());
                        }}
                      >
                        Ajouter un point<span class="visually-hidden"> · {sec().title}</span>
                      </button>
                    </div>
                  </Show>
                </fieldset>
              )}
            </Index>
          </article>
        )}
      </Index>
    </section>
  );
}
