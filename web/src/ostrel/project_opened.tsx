// One result of a project's search, opened from its own source: a project document or an archived sheet in
// the PDF reader, a private page with its passage, a plan marker with its state and proofs, a frozen version
// with its links. Each is read again, so that a result whose source changed meanwhile says so.
import { For, Match, Show, Switch, createResource } from 'solid-js';
import { message_of } from '../bridge';
import { management_api } from '../api/management';
import { project_knowledge_api, type KnowledgeVersion, type PrivateProof } from '../api/project_knowledge';
import { PdfViewer } from '../pdf/pdf_viewer';
import { FieldError } from '../ui/alerts';
import { UNAVAILABLE, format_date_time, review_label, type Result } from './project_search';

interface Marker {
  label?: string;
  decision?: string;
  warnings?: string[];
  evidence?: { page: number; raw: string; sourceId: string }[];
}
type Opened =
  | { kind: 'pdf'; bytes: Uint8Array; page: number; title: string }
  | { kind: 'private'; proof: PrivateProof }
  | { kind: 'marker'; marker: Marker }
  | { kind: 'version'; version: KnowledgeVersion }
  | { kind: 'error'; message: string };

const GONE = 'Document retiré du chantier. Relancez la recherche.';
const ABSENT = 'Objet absent du plan courant. Relancez la recherche.';

async function read(projectId: string, r: Result): Promise<Opened> {
  const h = r.hit;
  try {
    switch (r.kind) {
      case 'document': {
        // A refusal is told in its own words (below); only a document no longer there is "retiré".
        const bytes = await management_api.management_file(projectId, h.sourceSha ?? '');
        if (!bytes) return { kind: 'error', message: GONE };
        return { kind: 'pdf', bytes, page: h.page ?? 1, title: h.title ?? 'Document du chantier' };
      }
      case 'archive':
        return { kind: 'pdf', bytes: await project_knowledge_api.read_ite_document(h.artifactId ?? ''), page: 1, title: h.documentNumber ?? 'Fiche archivée' };
      case 'private': {
        const proof = await project_knowledge_api.documents_proof(projectId, {
          sourceId: h.privateSourceId ?? '', sourceSha: h.sourceSha ?? '', page: h.page ?? 0, blockIndex: h.blockIndex ?? 0, extractionSha: h.extractionSha ?? '',
        });
        return { kind: 'private', proof };
      }
      case 'marker': {
        const plan = r.online
          ? await project_knowledge_api.remote<Record<string, unknown>>(projectId, 'geo_plan', { planId: h.geoPlanId, expectedSha: h.sourceSha })
          : await project_knowledge_api.geo_plan(projectId, h.geoPlanId ?? '', h.sourceSha ?? '');
        const objects = (plan?.objects ?? []) as (Marker & { id: string })[];
        const marker = objects.find((o) => o.id === h.geoObjectId);
        return marker ? { kind: 'marker', marker } : { kind: 'error', message: ABSENT };
      }
      case 'version': {
        const version = r.online
          ? await project_knowledge_api.remote<KnowledgeVersion>(projectId, 'version', { versionId: h.versionId })
          : await project_knowledge_api.records_version(projectId, h.versionId ?? '');
        return { kind: 'version', version };
      }
      default:
        return { kind: 'error', message: UNAVAILABLE };
    }
  } catch (failure) {
    return { kind: 'error', message: message_of(failure) };
  }
}

export function OpenedResult(props: { result: Result; projectId: string; onClose: () => void }) {
  const [opened] = createResource(() => [props.projectId, props.result] as const, ([pid, r]) => read(pid, r));
  return (
    <section class="card stack pk-opened" aria-label="Document ouvert" data-testid="pk-opened">
      <Show when={opened()} fallback={<p role="status">Ouverture…</p>}>
        {(o) => (
          <Switch>
            <Match when={o().kind === 'error' && o()}>{(e) => <FieldError message={(e() as { message: string }).message} />}</Match>
            <Match when={o().kind === 'pdf' && (o() as Extract<Opened, { kind: 'pdf' }>)}>
              {(p) => (
                <PdfViewer
                  file={{ key: `${props.result.key}:${p().page}`, title: p().title, subtitle: `Page ${p().page}`, load: async () => p().bytes }}
                  initialPage={p().page}
                  onClose={props.onClose}
                />
              )}
            </Match>
            <Match when={o().kind === 'private' && (o() as Extract<Opened, { kind: 'private' }>)}>{(p) => <PrivatePageView proof={p().proof} />}</Match>
            <Match when={o().kind === 'marker' && (o() as Extract<Opened, { kind: 'marker' }>)}>{(m) => <MarkerView marker={m().marker} />}</Match>
            <Match when={o().kind === 'version' && (o() as Extract<Opened, { kind: 'version' }>)}>{(v) => <VersionView version={v().version} />}</Match>
          </Switch>
        )}
      </Show>
      <div>
        <button type="button" class="button secondary" onClick={() => props.onClose()}>
          Fermer
        </button>
      </div>
    </section>
  );
}

function PrivatePageView(props: { proof: PrivateProof }) {
  const p = () => props.proof;
  return (
    <div class="stack">
      <h3 class="card-title">{p().source.name} · page {p().evidence.page}</h3>
      <Show when={p().partial}>
        <p class="alert alert-amber" role="alert">Extraction partielle : vérifiez le document original.</p>
      </Show>
      <p class="card-text">
        <mark>{p().evidence.raw}</mark>
      </p>
      <p class="card-note">Zone : {p().evidence.box.map((v) => Math.round(v)).join(', ')} · lecture {p().evidence.method}</p>
    </div>
  );
}

function MarkerView(props: { marker: Marker }) {
  const m = () => props.marker;
  return (
    <div class="stack">
      <h3 class="card-title">{m().label || 'Repère'}</h3>
      <p class="card-text">État du repère dans le plan : {review_label(m().decision)}. Ce statut porte sur le repère et son implantation géographique.</p>
      <For each={m().warnings ?? []}>{(w) => <p class="alert alert-amber">{w}</p>}</For>
      <Show when={(m().evidence ?? []).length} fallback={<p class="card-note">Aucune preuve localisée enregistrée pour ce repère.</p>}>
        <h4 class="card-title">Preuve du repère</h4>
        <ul>
          <For each={m().evidence}>{(e) => <li class="card-text">Page {e.page} : {e.raw}</li>}</For>
        </ul>
      </Show>
    </div>
  );
}

const entries = (record: Record<string, unknown> | undefined) =>
  Object.entries(record ?? {}).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)] as const);

function VersionView(props: { version: KnowledgeVersion }) {
  const v = () => props.version;
  const data = () => v().state?.payload?.data;
  return (
    <div class="stack">
      <h3 class="card-title">
        Version historique figée le {format_date_time(data()?.version?.createdAt)} · révision {v().state?.revision ?? '—'} · {v().state?.authorName || '—'}
      </h3>
      <h4 class="card-title">Liaisons documentaires du chantier</h4>
      <Show when={(v().links ?? []).length} fallback={<p class="card-note">Aucune liaison explicite disponible ; aucun effet technique ne peut en être déduit.</p>}>
        <ul>
          <For each={v().links}>{(l) => <li class="card-text">{String(l.record?.fields?.name ?? l.id)} · {l.kind} · {l.status}</li>}</For>
        </ul>
      </Show>
      <Fields title="Champs de la version" record={data()?.inputs} />
      <Fields title="Résultats calculés archivés" record={data()?.result} />
      <details>
        <summary>Provenance de la version</summary>
        <p class="card-note">Empreinte source : {v().sourceSha ?? '—'} · {v().pipeline ?? ''}</p>
        <For each={v().limitations ?? []}>{(l) => <p class="card-note">{l}</p>}</For>
      </details>
    </div>
  );
}

function Fields(props: { title: string; record: Record<string, unknown> | undefined }) {
  return (
    <details>
      <summary>{props.title}</summary>
      <dl class="record-fields">
        <For each={entries(props.record)}>
          {([k, v]) => (
            <>
              <dt>{k}</dt>
              <dd>{v}</dd>
            </>
          )}
        </For>
      </dl>
    </details>
  );
}
