// "Tout passer en conforme": what the confirmation shows before the ready operations of a unit fiche turn
// to C under the user's signature, and the sentence that reports it.
import { Show } from 'solid-js';
import { Modal } from '../ui/modal';
import { DialogActions } from '../ui/dialog_actions';
import { calendar_date } from '../ui/format';
import type { Fiche, Stamp } from './model';
import { conform_summary, s } from './conform';

export { conform_result, conform_summary, s } from './conform';

export function AllConformDialog(props: { fiche: Fiche; stamp: Stamp; onClose: () => void; onConfirm: () => void }) {
  const sum = () => conform_summary(props.fiche);
  const n = () => sum().ready.length;
  return (
    <Modal title="Tout passer en conforme" onClose={props.onClose}>
      <div class="form-stack">
        <ul class="record-list" aria-label="Vérifications de la fiche">
          <li>
            <strong>{n()} {n() > 1 ? 'passent' : 'passe'} en C</strong>
            <Show when={n() > 0}> · n° {sum().ready.join(', ')}</Show>
          </li>
          <li>
            {sum().pointed} déjà pointée{s(sum().pointed)}
            <Show when={sum().byCode.length > 0}> ({sum().byCode.map(([c, k]) => `${c} ${k}`).join(' · ')})</Show>
          </li>
          <Show when={sum().waiting.length > 0}>
            <li>
              {sum().waiting.length} en attente de valeur · n° {sum().waiting.join(', ')}
            </li>
          </Show>
        </ul>
        <p class="field-hint">
          Signé {props.stamp.visa || props.stamp.name} · {calendar_date(props.stamp.date)}
        </p>
        <p class="dialog-text">Les vérifications déjà pointées (C, NA, R, NC) ne changent pas.</p>
        <DialogActions onCancel={props.onClose} onConfirm={props.onConfirm} disabled={n() === 0}>
          Passer {n()} vérification{s(n())} en C
        </DialogActions>
      </div>
    </Modal>
  );
}
