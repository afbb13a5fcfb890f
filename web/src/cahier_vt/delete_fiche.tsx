// "Supprimer cette fiche du répertoire ?": the fiche with what it holds, and its attached fiches, ticked;
// the unticked ones stay as independent fiches. Reserves are kept whatever goes.
import { For, Show, createSignal } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import type { CahierVt, Fiche } from './model';
import { fiche_code, pieces } from './layout';
import { attached_to, content_of, delete_fiche } from './repertoire';
import { s } from './all_conform';

export function content_text(f: Fiche): string {
  const c = content_of(f);
  if (c.pointed > 0) return `${c.pointed} vérification${s(c.pointed)} pointée${s(c.pointed)}`;
  if (c.material > 0) return `${c.material} matériel${s(c.material)} relevé${s(c.material)}`;
  return 'vide';
}

export function delete_label(n: number): string {
  if (n === 0) return 'Supprimer la fiche seule';
  return n === 1 ? 'Supprimer la fiche et sa fiche rattachée' : `Supprimer la fiche et ses ${n} fiches rattachées`;
}

/** What a deletion did: "Fiche <name> supprimée du répertoire", with the attached fiches that went with it. */
export function deleted_text(name: string, attached: number): string {
  const also = attached === 0 ? '' : attached === 1 ? ' avec sa fiche rattachée' : ` avec ses ${attached} fiches rattachées`;
  return `Fiche ${name} supprimée du répertoire${also}.`;
}

export function DeleteFiche(props: { book: CahierVt; fiche: Fiche; onClose: () => void; onDone: (b: CahierVt) => void }) {
  const attached = attached_to(props.book, props.fiche.id);
  const [kept, setKept] = createSignal<Set<string>>(new Set());
  const chosen = () => attached.filter((f) => !kept().has(f.id)).map((f) => f.id);
  const name = (f: Fiche) => `${fiche_code(props.book, f)} ${f.templateTitle} · ${f.identification}`;
  return (
    <Modal title="Supprimer cette fiche du répertoire ?" onClose={props.onClose}>
      <div class="form-stack vt-form">
        <p class="dialog-text">
          <strong>{name(props.fiche)}</strong> — {content_text(props.fiche)}
        </p>
        <Show when={attached.length > 0}>
          <fieldset class="fieldset">
            <legend>Fiches rattachées à supprimer aussi</legend>
            <For each={attached}>
              {(f) => (
                <label class="checkbox-row">
                  <input type="checkbox" checked={!kept().has(f.id)} onChange={(e) => { const k = new Set(kept()); if (e.currentTarget.checked) k.delete(f.id); else k.add(f.id); setKept(k); }} />
                  {name(f)} — {content_text(f)}
                </label>
              )}
            </For>
            <p class="field-hint">Les fiches décochées restent dans le répertoire, comme des fiches indépendantes.</p>
          </fieldset>
        </Show>
        <p class="dialog-text">Les pointages des fiches supprimées sont perdus. Les réserves de la pièce {pieces(props.book).reserves} sont conservées.</p>
        <DialogActions onCancel={props.onClose} onConfirm={() => props.onDone(delete_fiche(props.book, props.fiche.id, chosen()))} danger>
          {delete_label(chosen().length)}
        </DialogActions>
      </div>
    </Modal>
  );
}
