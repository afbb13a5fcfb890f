// One fiche of the repertoire: its title and origin, who it is confided to, its pointing (unit, group or
// survey) and its fields.
import { Match, Show, Switch, type JSX } from 'solid-js';
import type { Fiche } from './model';
import { fiche_code } from './layout';
import { origins } from './repertoire';
import { confided, type FicheContext } from './fiche_context';
import { UnitFiche } from './unit_fiche';
import { GroupFiche } from './group_fiche';
import { SurveyFiche } from './survey_fiche';
import { FicheFields } from './fiche_fields';

export function FicheView(props: { ctx: FicheContext; fiche: Fiche; bookId: string; projectId: string; manager: boolean; configurable: boolean; link: JSX.Element }) {
  const book = () => props.ctx.book();
  const title = (f: Fiche) => `${fiche_code(book(), f)} ${f.templateTitle}`;
  const origin = () => {
    const i = book().fiches.findIndex((f) => f.id === props.fiche.id);
    const o = i >= 0 ? origins(book())[i] : -1;
    return o >= 0 ? { index: o + 1, fiche: book().fiches[o] } : null;
  };
  const given = () => confided(props.ctx.missions(), props.bookId, props.fiche);
  // A fiche wholly confided to an agent is filled by him alone, in Missions.
  const editable = () => props.ctx.canPoint() && !given().whole;
  return (
    <section class="card" aria-label={`${title(props.fiche)} · ${props.fiche.identification}`}>
      <div class="card-head">
        <h2 class="card-title">{title(props.fiche)} · {props.fiche.identification}</h2>
        {props.link}
      </div>
      <Show when={origin()}>
        {(o) => (
          <p class="field-hint">
            {props.fiche.kind === 'releve'
              ? `Relevé du matériel de la fiche ${o().index} · ${title(o().fiche)} · ${o().fiche.identification}`
              : `Créée depuis la fiche ${o().index} · ${title(o().fiche)} · ${o().fiche.identification}`}{' '}
            <button type="button" class="link-button" onClick={() => props.ctx.select(o().fiche.id)}>Ouvrir la fiche d’origine</button>
          </p>
        )}
      </Show>
      <Show when={given().whole}>
        {(a) => (
          <p class="notice">
            {a().id === props.ctx.me
              ? 'Cette fiche vous est confiée : remplissez-la dans Missions. Votre travail entrera dans le cahier quand le responsable la validera.'
              : `Cette fiche est confiée à ${a().name}. ${props.manager ? 'Retirez-la-lui pour la remplir vous-même.' : 'Lui seul la remplit.'}`}
          </p>
        )}
      </Show>
      <Switch>
        <Match when={props.fiche.kind === 'group'}>
          <GroupFiche ctx={props.ctx} fiche={props.fiche} editable={editable()} bookId={props.bookId} projectId={props.projectId} />
        </Match>
        <Match when={props.fiche.kind === 'releve'}>
          <SurveyFiche ctx={props.ctx} fiche={props.fiche} editable={editable()} configure={props.configurable && editable()} projectId={props.projectId} />
        </Match>
        <Match when={true}>
          <UnitFiche ctx={props.ctx} fiche={props.fiche} editable={editable()} configure={props.configurable && editable() && given().rows.size === 0} />
        </Match>
      </Switch>
      <FicheFields
        ctx={props.ctx}
        fiche={props.fiche}
        editable={editable() && given().rows.size === 0}
        configure={props.configurable && editable() && given().rows.size === 0}
      />
    </section>
  );
}
