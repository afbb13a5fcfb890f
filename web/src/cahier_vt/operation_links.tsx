// The links an operation's label carries: "voir fiche <n>" opens (or creates) the unit fiche of that template
// for the same installation; "Relevé du matériel …" the surveys of the families it names.
import { For, Show } from 'solid-js';
import { kind_of, type CahierVt, type Fiche } from './model';
import { template_title } from './layout';
import { cited_numbers, insert_after_block, text_key } from './repertoire';
import { new_survey, new_unit, survey_family } from './creation';
import { survey_families } from './survey';
import type { FicheContext } from './fiche_context';

/** The identification a linked fiche takes: this fiche's, or its template title when it has none. */
const linked_identification = (f: Fiche) => f.identification.trim() || f.templateTitle;

export function OperationLinks(props: { ctx: FicheContext; fiche: Fiche; label: string }) {
  const book = () => props.ctx.book();
  const numbers = () => cited_numbers(props.label).filter((n) => n !== 39 && template_title(kind_of(book()), n));
  const families = () => survey_families(props.label);
  const unitOf = (b: CahierVt, n: number) =>
    b.fiches.find((f) => f.kind === 'unit' && f.template === n && text_key(f.identification) === text_key(linked_identification(props.fiche)));
  const surveyOf = (b: CahierVt, family: string) =>
    b.fiches.find((f) => f.kind === 'releve' && survey_family(f) === family && text_key(f.identification) === text_key(linked_identification(props.fiche)));
  const centre = () => (typeof props.fiche.centre === 'string' ? props.fiche.centre : '');
  const create = (made: Fiche) => {
    props.ctx.change(insert_after_block(book(), props.fiche.id, [made]));
    props.ctx.select(made.id);
  };
  return (
    <Show when={numbers().length > 0 || families().length > 0}>
      <div class="button-row vt-links">
        <For each={numbers()}>
          {(n) => (
            <Show
              when={unitOf(book(), n)}
              fallback={
                <Show when={props.ctx.canAdd()}>
                  <button type="button" class="link-button" onClick={() => create(new_unit(kind_of(book()), n, linked_identification(props.fiche), props.ctx.me, centre()))}>
                    Créer la fiche {n}
                  </button>
                </Show>
              }
            >
              {(f) => (
                <button type="button" class="link-button" onClick={() => props.ctx.select(f().id)}>
                  Fiche {n} {f().identification}
                </button>
              )}
            </Show>
          )}
        </For>
        <For each={families()}>
          {(family) => (
            <Show
              when={surveyOf(book(), family)}
              fallback={
                <Show when={props.ctx.canAdd()}>
                  <button type="button" class="link-button" onClick={() => create(new_survey(kind_of(book()), family, linked_identification(props.fiche), props.ctx.me, centre()))}>
                    Créer le relevé · {family}
                  </button>
                </Show>
              }
            >
              {(f) => (
                <button type="button" class="link-button" onClick={() => props.ctx.select(f().id)}>
                  Relevé · {family} · {f().identification}
                </button>
              )}
            </Show>
          )}
        </For>
      </div>
    </Show>
  );
}
