// "Page de garde": the cover's texts, its signatories and the rights on the book.
import { Show } from 'solid-js';
import type { CahierVt } from './model';
import { layout_of } from './layout';
import { Signatories } from './signatories';
import { BookRights } from './rights';

type Key = 'title' | 'uo' | 'location' | 'line' | 'centre' | 'perimeter' | 'market';

export function Cover(props: {
  book: CahierVt;
  configure: boolean;
  responsibleEditable: boolean;
  people: { id: string; name: string }[];
  canDesignate: boolean;
  onChange: (b: CahierVt) => void;
}) {
  const h = () => props.book.header;
  const marche = () => layout_of(props.book) === 'marche';
  const field = (key: Key, label: string, max = 300) => (
    <div class="field">
      <label class="field-label" for={`vt-cover-${key}`}>{label}</label>
      <input
        id={`vt-cover-${key}`}
        class="input"
        maxLength={max}
        readOnly={!props.configure}
        value={String(h()[key] ?? '')}
        onInput={(e) => props.onChange({ ...props.book, header: { ...h(), [key]: e.currentTarget.value } })}
      />
    </div>
  );
  const holders = () => (Array.isArray(h().holders) ? (h().holders as { name: string }[]) : []);
  const client = () => (h().client as { name?: string } | undefined)?.name ?? '';
  return (
    <div class="form-stack">
      {field('title', 'Nom du cahier')}
      <div class="field-row">
        {field('uo', 'UO')}
        {field('line', 'Ligne')}
      </div>
      <div class="field-row">
        {field('location', 'Localisation')}
        {field('centre', 'Centre')}
      </div>
      {field('perimeter', 'Périmètre', 4000)}
      <Show when={marche()}>{field('market', 'N° de marché')}</Show>
      <dl class="data-list">
        <dt>Établissement</dt>
        <dd>{h().establishment}</dd>
        <dt>Chantier</dt>
        <dd>{h().chantier}</dd>
        <Show when={marche()}>
          <dt>Client</dt>
          <dd>{client() || '—'}</dd>
          <dt>Titulaires</dt>
          <dd>{holders().map((x) => x.name).join(' / ') || '—'}</dd>
        </Show>
      </dl>
      <Signatories book={props.book} configure={props.configure} responsibleEditable={props.responsibleEditable} onChange={props.onChange} />
      <BookRights book={props.book} people={props.people} canDesignate={props.canDesignate} onChange={props.onChange} />
    </div>
  );
}
