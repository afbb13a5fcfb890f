// "Documents du chantier": the search of one authorised project's own documents, source by source.
import { For, Show, onMount } from 'solid-js';
import { Notice } from '../ui/alerts';
import { HeldBack } from '../ui/held_back';
import { create_project_documents, type ProjectDocumentsState } from './project_state';
import { OPEN_LABEL, NOTHING_FOUND, SOURCES, heading, kind_line, review_label, saved_line, type Result, type SourceId } from './project_search';
import { OpenedResult } from './project_opened';
import './ostrel.css';

export function ProjectDocuments() {
  const s = create_project_documents();
  onMount(() => void s.load_projects());
  return (
    <div class="stack">
      <h2 class="section-title">Retrouver un document du chantier</h2>
      <p class="card-text">
        Cette recherche porte sur les fiches ITE, les repères enregistrés, les pages préparées des PDF et images associés aux plans et les documents du chantier lus par OCR (Management, Données d’entrée) du chantier autorisé. Les sources restent dans leur chantier et ne sont pas envoyées au moteur de génération.
      </p>
      <ProjectChoice s={s} />
      <SourceChoice s={s} />
      <form
        class="assistant-form"
        onSubmit={(e) => {
          e.preventDefault();
          void s.search();
        }}
      >
        <div class="field">
          <label class="field-label" for="pk-query">Recherche dans ce chantier</label>
          <input id="pk-query" class="input" maxLength={200} placeholder="Repère, mesure ou terme de la fiche" value={s.query()} onInput={(e) => s.setQuery(e.currentTarget.value)} />
        </div>
        <button type="submit" class="button primary" disabled={s.busy()}>
          Rechercher
        </button>
      </form>
      <Notice message={s.message()} />
      <Results s={s} />
      <Show when={s.opened()}>{(r) => <OpenedResult result={r()} projectId={s.projectId()} onClose={() => s.setOpened(null)} />}</Show>
    </div>
  );
}

function ProjectChoice(props: { s: ProjectDocumentsState }) {
  const s = props.s;
  return (
    <Show when={s.projects()} fallback={<p class="card-text" role="status">Chargement des chantiers autorisés…</p>}>
      <HeldBack projects={s.listed()} />
      <Show
        when={s.projects()!.length > 0}
        fallback={<p class="card-text">Aucun chantier autorisé n’est disponible sur ce profil. Actualisez vos droits depuis la synchronisation de l’application.</p>}
      >
        <div class="toolbar">
          <div class="field">
            <label class="field-label" for="pk-project">Chantier à consulter</label>
            <select id="pk-project" class="input select" value={s.projectId()} onChange={(e) => s.choose_project(e.currentTarget.value)}>
              <option value="">Choisissez un chantier</option>
              <For each={s.projects()}>{(p) => <option value={p.id}>{`${p.number} · ${p.name}`}</option>}</For>
            </select>
          </div>
          <button type="button" class="button secondary" onClick={() => void s.load_projects()}>
            Actualiser les chantiers
          </button>
        </div>
      </Show>
    </Show>
  );
}

function SourceChoice(props: { s: ProjectDocumentsState }) {
  const s = props.s;
  return (
    <details open>
      <summary>Sources disponibles et préparation</summary>
      <fieldset class="stack">
        <legend class="visually-hidden">Source de la recherche</legend>
        <For each={SOURCES}>
          {(src) => (
            <label class="check-row">
              <input type="radio" name="pk-source" value={src.id} checked={s.source() === src.id} onChange={() => s.choose_source(src.id as SourceId)} />
              {src.label}
            </label>
          )}
        </For>
      </fieldset>
      <div class="toolbar">
        <button type="button" class="button secondary" disabled={s.preparing() || !s.projectId()} onClick={() => void s.prepare()}>
          Préparer la recherche
        </button>
        <Show when={s.preparing()}>
          <button type="button" class="button secondary" onClick={() => s.stop()}>
            Annuler / mettre en pause
          </button>
        </Show>
      </div>
    </details>
  );
}

function Results(props: { s: ProjectDocumentsState }) {
  const s = props.s;
  return (
    <Show when={s.results()}>
      <Show when={s.summary()}>
        {(sum) => (
          <>
            <p class="card-note" data-testid="pk-summary">{sum().line}</p>
            <Show when={sum().pages}>
              <p class="card-note">{sum().pages}</p>
            </Show>
            <Show when={sum().limits.length}>
              <details>
                <summary>Périmètre et limites de cette recherche</summary>
                <ul>
                  <For each={sum().limits}>{(l) => <li class="card-text">{l}</li>}</For>
                </ul>
              </details>
            </Show>
          </>
        )}
      </Show>
      <Show when={s.results()!.length > 0} fallback={<p class="card-text">{NOTHING_FOUND}</p>}>
        <ul class="record-list" aria-label="Résultats dans ce chantier">
          <For each={s.results()}>{(r) => <ResultCard r={r} onOpen={() => void s.open(r)} />}</For>
        </ul>
      </Show>
    </Show>
  );
}

function ResultCard(props: { r: Result; onOpen: () => void }) {
  const r = () => props.r;
  return (
    <li class="card stack pk-result" data-testid="pk-result">
      <p class="card-title">{heading(r())}</p>
      <p class="card-note">{saved_line(r())}</p>
      <p class="card-note">{kind_line(r())}</p>
      <p class="card-text">{r().hit.snippet || r().hit.text}</p>
      <Show when={r().kind === 'marker'}>
        <p class="card-note">
          Revue du repère : {review_label(r().hit.decision)}. Implantation à vérifier sur le plan source.
        </p>
      </Show>
      <details>
        <summary>Provenance du passage</summary>
        <p class="card-note">Champ : {r().hit.locator ?? '—'}</p>
        <p class="card-note">Empreinte source : {r().hit.sourceSha ?? '—'}</p>
        <p class="card-note">Empreinte extraction : {r().hit.extractionSha ?? '—'}</p>
      </details>
      <div>
        <button type="button" class="button secondary" onClick={() => props.onOpen()}>
          {OPEN_LABEL[r().kind]}
        </button>
      </div>
    </li>
  );
}
