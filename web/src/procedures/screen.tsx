// The area "Modes opératoires": signed, verified procedures with their versions and sources; a revision
// opened shows its sections, figures (two of them are interactive test guides) and its source PDF, and can
// be kept offline.
import { For, Match, Show, Switch, createEffect, createMemo, createResource, createSignal, createUniqueId, onMount } from 'solid-js';
import { procedures_api, type ProcedureCatalog, type ProcedureItem } from '../api/procedures';
import { listen, message_of } from '../bridge';
import { PageHeader } from '../ui/page_header';
import { procedureTarget, setProcedureTarget } from '../nav/frame_state';
import { PdfViewer, type PdfFile } from '../pdf/pdf_viewer';
import { format_date_time } from '../ui/format';
import { guide_of_figure } from '../guides/data';
import { JointGuide, RailGuide } from '../guides/guides';
import { RichText, rich_lines } from './rich_text';
import '../library.css';
import { FieldError, Notice } from '../ui/alerts';

// yyyy-mm-dd shown as dd/mm/yyyy.
const effective = (d: string | null | undefined) => (d ? d.split('-').reverse().join('/') : 'Non renseignée');

export function ProceduresScreen() {
  const id = createUniqueId();
  const [catalog, setCatalog] = createSignal<ProcedureCatalog | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [notice, setNotice] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [open, setOpen] = createSignal<ProcedureItem | null>(null);
  const [progress, setProgress] = createSignal<string | null>(null);

  const load = async () => {
    try {
      setCatalog(await procedures_api.procedure_catalog());
      setError(null);
    } catch (failure) {
      setCatalog({ items: [], checkedAt: null, warning: null });
      setError(message_of(failure));
    }
  };
  const sync = async () => {
    setBusy(true);
    try {
      const c = await procedures_api.procedure_sync();
      setCatalog(c);
      setNotice(c.warning || 'Catalogue vérifié lors de cette actualisation.');
      setError(null);
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  // A procedure asked for from another screen (a terrain fiche) opens once the catalogue is read.
  createEffect(() => {
    const target = procedureTarget();
    const item = target && catalog()?.items.find((i) => i.id === target.revisionId);
    if (!item) return;
    setOpen(item);
    setProcedureTarget(null);
  });
  onMount(() => {
    void load();
    void listen<{ done?: number; total?: number }>('procedures:download', (p) => {
      if (p && typeof p.done === 'number' && typeof p.total === 'number') setProgress(`Téléchargement ${p.done} / ${p.total}`);
    });
  });

  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Modes opératoires" subtitle="Procédures contrôlées, versions et sources documentaires.">
        <button type="button" class="button primary" disabled={busy()} onClick={() => void sync()}>
          Actualiser les versions
        </button>
      </PageHeader>
      <FieldError message={error()} />
      <Notice message={notice()} />
      <Show when={progress()}>
        <p class="card-note" role="status">{progress()}</p>
      </Show>
      {/* Keyed: a procedure link opens another revision over the one shown, which is read afresh. */}
      <Show when={open()} keyed fallback={<Catalog catalog={catalog()} onOpen={setOpen} />}>
        {(item) => <Revision item={item} onClose={() => setOpen(null)} />}
      </Show>
    </section>
  );
}

function Catalog(props: { catalog: ProcedureCatalog | null; onOpen: (item: ProcedureItem) => void }) {
  return (
    <Show when={props.catalog} fallback={<p class="card-text" role="status">Chargement du catalogue…</p>}>
      {(c) => (
        <>
          <p class="card-note">
            {c().checkedAt
              ? `Dernière vérification : ${format_date_time(c().checkedAt!)}`
              : c().items.length
                ? 'Validité actuelle inconnue : copie locale uniquement.'
                : 'Aucun catalogue signé disponible sur ce poste.'}
          </p>
          <Show
            when={c().items.length > 0}
            fallback={
              <div class="empty-state">
                <p class="card-title">Aucun mode opératoire dans le catalogue</p>
                <p class="card-text">
                  Les versions approuvées sont préparées dans l’administration web puis distribuées sous signature. Actualisez pour récupérer le catalogue autorisé.
                </p>
              </div>
            }
          >
            <ul class="record-list">
              <For each={c().items}>
                {(item) => (
                  <li class="card">
                    <p class="card-title">
                      {item.reference} · {item.title}
                    </p>
                    <p class="card-text">
                      {item.state === 'withdrawn' ? 'Retirée' : 'Publiée'} · Date d’effet : {effective(item.effectiveDate)}
                      {item.pinned ? ' · Conservé hors ligne' : ''}
                    </p>
                    <button type="button" class="button secondary" onClick={() => props.onOpen(item)}>
                      Ouvrir
                    </button>
                  </li>
                )}
              </For>
            </ul>
          </Show>
        </>
      )}
    </Show>
  );
}

interface Block {
  id?: string;
  kind?: string;
  text?: string;
  title?: string;
  caption?: string;
  image?: { sha256?: string; path?: string; name?: string; mime?: string; data?: string } | null;
  sha256?: string;
  path?: string;
  [key: string]: unknown;
}
interface Section {
  id?: string;
  title?: string;
  blocks?: Block[];
}

export const SOURCE_RESERVED = 'PDF source réservé : les figures qui dépendent de ce PDF nécessitent l’accès aux référentiels.';

function Revision(props: { item: ProcedureItem; onClose: () => void }) {
  const [pinned, setPinned] = createSignal(!!props.item.pinned);
  const [query, setQuery] = createSignal('');
  const [pdf, setPdf] = createSignal<PdfFile | null>(null);
  const [error, setError] = createSignal<string | null>(null);
  const [doc] = createResource(async () => {
    try {
      return await procedures_api.procedure_open(props.item.id);
    } catch (failure) {
      setError(message_of(failure));
      return null;
    }
  });
  const sections = createMemo(() => ((doc()?.document.sections as Section[] | undefined) ?? []));
  const matches = (b: Block) => !query().trim() || JSON.stringify(b).toLowerCase().includes(query().trim().toLowerCase());
  const pin = async () => {
    try {
      await procedures_api.procedure_pin(props.item.id, !pinned());
      setPinned(!pinned());
    } catch (failure) {
      setError(message_of(failure));
    }
  };
  // A source the profile may not read (no right on the references) is said as reserved, not as a failure.
  const source = async () => {
    setError(null);
    try {
      const bytes = await procedures_api.procedure_source(props.item.id);
      setPdf({ key: `procedure:${props.item.id}`, title: String(props.item.reference ?? 'Source'), load: async () => bytes });
    } catch (failure) {
      setError((failure as { code?: string })?.code === 'Forbidden' ? SOURCE_RESERVED : message_of(failure));
    }
  };
  return (
    <article class="card stack" aria-label={`Mode opératoire ${props.item.reference ?? ''}`}>
      <div class="card-head">
        <h2 class="card-title">
          {props.item.reference} · {props.item.title}
        </h2>
        <button type="button" class="button secondary" onClick={props.onClose}>
          Fermer
        </button>
      </div>
      <p class="card-text">
        Version {props.item.version ?? '—'} · Date d’effet : {effective(props.item.effectiveDate)}
      </p>
      <Show when={props.item.state === 'withdrawn'}>
        <p class="notice notice-warning">Cette version est retirée.</p>
      </Show>
      <div class="button-row">
        <button type="button" class="button secondary" onClick={() => void pin()}>
          {pinned() ? 'Conservé hors ligne' : 'Garder hors ligne'}
        </button>
        <button type="button" class="button secondary" onClick={() => void source()}>
          PDF source
        </button>
      </div>
      <Show when={!pinned()}>
        <p class="card-note">Disponible hors ligne pendant 3 jours après la dernière ouverture</p>
      </Show>
      <FieldError message={error()} />
      <div class="field">
        <label class="field-label" for="procedure-search">Rechercher dans ce mode opératoire</label>
        <input id="procedure-search" class="input" type="search" placeholder="Rechercher dans ce mode opératoire…" value={query()} onInput={(e) => setQuery(e.currentTarget.value)} />
      </div>
      <For each={sections()}>
        {(s) => (
          <section>
            <h3 class="section-title">{s.title}</h3>
            <For each={(s.blocks ?? []).filter(matches)}>{(b) => <BlockView revisionId={props.item.id} block={b} />}</For>
          </section>
        )}
      </For>
      <Show when={pdf()}>{(f) => <PdfViewer file={f()} onClose={() => setPdf(null)} />}</Show>
    </article>
  );
}

/** The image file of a figure block, as the document names it. */
function figure_path(b: Block): string {
  return String(b.image?.path ?? b.image?.name ?? b.path ?? '');
}

export function BlockView(props: { revisionId: string; block: Block }) {
  const guide = () => guide_of_figure(figure_path(props.block));
  const sha = () => String(props.block.image?.sha256 ?? props.block.sha256 ?? '');
  // A figure's caption is its text; other blocks show their text as a paragraph.
  const caption = () => props.block.caption ?? (guide() || sha() ? props.block.text : undefined);
  const [url, setUrl] = createSignal<string | null>(null);
  const [failed, setFailed] = createSignal<string | null>(null);
  onMount(async () => {
    if (guide() || !sha()) return;
    const inline = props.block.image;
    if (inline?.data && inline.mime) {
      setUrl(`data:${inline.mime};base64,${inline.data}`);
      return;
    }
    try {
      const bytes = await procedures_api.procedure_image(props.revisionId, sha());
      setUrl(URL.createObjectURL(new Blob([bytes.slice()])));
    } catch (failure) {
      setFailed(message_of(failure));
    }
  });
  return (
    <Switch
      fallback={
        <Show when={rich_lines(props.block.rich).length > 0} fallback={<p class="pre-line">{props.block.text ?? props.block.title ?? ''}</p>}>
          <RichText lines={rich_lines(props.block.rich)} />
        </Show>
      }
    >
      <Match when={guide() || sha()}>
        <figure class="procedure-figure">
          <Switch>
            <Match when={guide() === 'joint'}>
              <JointGuide />
            </Match>
            <Match when={guide() === 'rail'}>
              <RailGuide />
            </Match>
            <Match when={url()}>
              <img src={url()!} alt={caption() ?? ''} />
            </Match>
            <Match when={failed()}>
              <p class="card-note">{failed()}</p>
            </Match>
          </Switch>
          <Show when={caption()}>
            <figcaption>{caption()}</figcaption>
          </Show>
        </figure>
      </Match>
    </Switch>
  );
}
