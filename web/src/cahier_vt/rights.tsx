// "Droits sur ce cahier": who does what from preparation to closure, and the choice of the responsible's
// account (the creator by default), which the creator alone changes when he also manages the book.
import { For } from 'solid-js';
import { Lock, Users, UserCheck } from '../ui/icons';
import { words, type CahierVt } from './model';
import { responsible_title } from './signatories';

export function BookRights(props: {
  book: CahierVt;
  people: { id: string; name: string }[];
  /** The creator who also manages the book: he alone designates the responsible. */
  canDesignate: boolean;
  onChange: (b: CahierVt) => void;
}) {
  const w = () => words(props.book);
  const others = () => props.people.filter((p) => p.id !== props.book.creator);
  const agents = () => others().filter((p) => p.id !== props.book.responsible);
  const duty = (items: string[]) => (
    <ul class="record-list">
      <For each={items}>{(t) => <li>{t}</li>}</For>
    </ul>
  );
  return (
    <section class="card" aria-labelledby="vt-rights-title">
      <h2 id="vt-rights-title" class="card-title">Droits sur ce cahier</h2>
      <p class="field-hint">Qui peut faire quoi, de la préparation à la clôture.</p>
      <div class="contact-grid">
        <div class="contact-card">
          <p class="setting-title"><Lock size={16} aria-hidden="true" /> Créateur</p>
          <p>{props.book.creatorName}</p>
          {duty(['Met le cahier à la corbeille', `Désigne le ${w().responsibleSentence}`])}
        </div>
        <div class="contact-card">
          <p class="setting-title"><UserCheck size={16} aria-hidden="true" /> {responsible_title(props.book)}</p>
          <label class="field-label" for="vt-rights-responsible">
            Compte du {w().responsibleSentence} (configure, clôture, lève les réserves)
          </label>
          <select
            id="vt-rights-responsible"
            class="input select"
            disabled={!props.canDesignate}
            value={props.book.responsible ?? ''}
            onChange={(e) => props.onChange({ ...props.book, responsible: e.currentTarget.value || null })}
          >
            <option value="">Le créateur ({props.book.creatorName})</option>
            <For each={others()}>{(p) => <option value={p.id}>{p.name}</option>}</For>
          </select>
          {duty(['Configure le cahier', 'Lève les réserves', 'Clôture le cahier'])}
        </div>
        <div class="contact-card">
          <p class="setting-title"><Users size={16} aria-hidden="true" /> Membres du chantier</p>
          <p>{agents().map((p) => p.name).join(', ') || '—'}</p>
          {duty(['Pointent les opérations', 'Visent leurs pointages', 'Déclarent des réserves'])}
        </div>
      </div>
    </section>
  );
}
