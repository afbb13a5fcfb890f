// A cell that follows its reserve never changes by a click: this dialog says how it changes instead.
import { Show } from 'solid-js';
import { Modal } from '../ui/modal';
import { Eye } from '../ui/icons';
import type { CahierVt } from './model';
import { pieces } from './layout';
import { reserve_label } from './groups';
import { Action, DialogActions } from '../ui/dialog_actions';
import { calendar_date } from '../ui/format';

export function LockDialog(props: { book: CahierVt; number: number; onClose: () => void; onOpen: (reserveId: string) => void }) {
  const reserve = () => props.book.reserves.find((r) => r.number === props.number);
  const piece = () => pieces(props.book).reserves;
  const label = () => reserve_label(props.number);
  return (
    <Modal title={`Réserve ${label()} ${reserve()?.lift ? 'levée' : 'ouverte'}`} onClose={props.onClose}>
      <div class="form-stack">
        <Show
          when={reserve()?.lift}
          fallback={
            <>
              <p class="dialog-text">Cette case ne se change pas directement : elle repasse en C quand la réserve est levée.</p>
              <ol>
                <li>Ouvrir la réserve en pièce {piece()}, puis la lever (date, nom, fonction et visa repris de votre pointage).</li>
                <li>Toutes les cases qui citent {label()} passent en C sous votre signature.</li>
              </ol>
            </>
          }
        >
          {(lift) => (
            <>
              <p class="dialog-text">Cette case est passée en C à la levée du {calendar_date(lift().date)} : elle suit la réserve.</p>
              <p class="dialog-text">Levée par {lift().name} : « {lift().observations} ».</p>
              <p class="dialog-text">
                Pour corriger cette case, rouvrez la réserve en pièce {piece()} (responsable du cahier) : les cases citées reviennent en {label()}.
              </p>
            </>
          )}
        </Show>
        <DialogActions
          actions={
            <Show when={reserve()}>
              <Action onClick={() => props.onOpen(reserve()!.id)}>
                <Eye size={16} aria-hidden="true" /> Voir la réserve {label()}
              </Action>
            </Show>
          }
        />
      </div>
    </Modal>
  );
}
