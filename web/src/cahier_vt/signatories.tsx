// "Signataires" of the cover: the preparation box, the responsible's box and, outside the market model,
// the MOE's optional countersignature for outsourced work; and the switch of the MOE's external-control book.
import { Show, type JSX } from 'solid-js';
import { blank_signatory, words, type CahierVt, type Signatory } from './model';
import { layout_of } from './layout';
import { book_word } from './purge_dialog';

/** "Responsable des VT", "Responsable des contrôles"; the market model's box serves both. */
export function responsible_title(book: CahierVt): string {
  return layout_of(book) === 'marche' ? 'Responsable des contrôles et VT' : `Responsable des ${words(book).work}`;
}

function SignatoryBox(props: { id: string; title: string; value: Signatory; editable: boolean; onChange: (s: Signatory) => void; children?: JSX.Element }) {
  const field = (key: keyof Signatory, label: string, max: number, type = 'text') => (
    <div class="field">
      <label class="field-label" for={`${props.id}-${key}`}>{label}</label>
      <input
        id={`${props.id}-${key}`}
        class="input"
        type={type}
        maxLength={max}
        readOnly={!props.editable}
        value={props.value[key]}
        onInput={(e) => props.onChange({ ...props.value, [key]: key === 'visa' ? e.currentTarget.value.toUpperCase() : e.currentTarget.value })}
      />
    </div>
  );
  return (
    <fieldset class="fieldset" aria-label={props.title}>
      <legend>{props.title}</legend>
      <div class="field-row">
        {field('name', 'Nom', 300)}
        {field('function', 'Fonction', 300)}
      </div>
      <div class="field-row">
        {field('date', 'Date', 10, 'date')}
        {field('visa', 'Visa', 40)}
      </div>
      {props.children}
    </fieldset>
  );
}

export function Signatories(props: {
  book: CahierVt;
  /** The configuration right: the preparation box, the countersignature and the switch. */
  configure: boolean;
  /** The responsible's box: the manager, while the book is in preparation or execution. */
  responsibleEditable: boolean;
  onChange: (b: CahierVt) => void;
}) {
  const h = () => props.book.header;
  const w = () => words(props.book);
  const marche = () => layout_of(props.book) === 'marche';
  const setHeader = (patch: Partial<CahierVt['header']>) => props.onChange({ ...props.book, header: { ...h(), ...patch } });
  return (
    <section class="stack" aria-labelledby="vt-signatories-title">
      <h2 id="vt-signatories-title" class="section-title">Signataires</h2>
      <p class="field-hint">
        {marche() ? 'Préparation et responsable des contrôles et VT' : `Préparation, ${w().responsibleSentence} et contresignature éventuelle du MOE`}
      </p>
      <SignatoryBox id="vt-sign-preparation" title={`Préparation du ${book_word(props.book)}`} value={h().preparation} editable={props.configure} onChange={(s) => setHeader({ preparation: s })} />
      <SignatoryBox id="vt-sign-responsible" title={responsible_title(props.book)} value={h().responsible} editable={props.responsibleEditable} onChange={(s) => setHeader({ responsible: s })} />
      <Show when={!marche()}>
        <Show
          when={h().moe}
          fallback={
            <Show when={props.configure}>
              <div class="fieldset">
                <button type="button" class="button secondary" onClick={() => setHeader({ moe: { ...blank_signatory(), function: 'MOE' } })}>
                  Contresignature MOE
                </button>
                <p class="field-hint">Pour des {w().work} externalisés</p>
              </div>
            </Show>
          }
        >
          {(moe) => (
            <SignatoryBox id="vt-sign-moe" title="Contresignature MOE (externalisation)" value={moe()} editable={props.configure} onChange={(s) => setHeader({ moe: s })}>
              <Show when={props.configure}>
                <button type="button" class="button secondary" onClick={() => setHeader({ moe: null })}>Retirer la contresignature</button>
              </Show>
            </SignatoryBox>
          )}
        </Show>
        <label class="checkbox-row">
          <input type="checkbox" role="switch" disabled={!props.configure} checked={h().externalControl} onChange={(e) => setHeader({ externalControl: e.currentTarget.checked })} />
          Cahier de contrôle extérieur MOE (échantillonnage)
        </label>
        <p class="field-hint">Le MOE vérifie par sondage les {w().work} réalisés par l’entreprise.</p>
      </Show>
    </section>
  );
}
