// The row of buttons that ends a dialog: the way out first, then the action, which submits the dialog's form
// when it has one.
import type { JSX } from 'solid-js';

export function DialogActions(props: {
  onCancel: () => void;
  /** The action's label. */
  children: JSX.Element;
  onConfirm?: () => void;
  submit?: boolean;
  disabled?: boolean;
  danger?: boolean;
  /** "Annuler" unless the action itself cancels something. */
  cancel?: string;
  /** While the action runs, neither button can be used. */
  busy?: boolean;
}) {
  return (
    <div class="dialog-actions">
      <button type="button" class="button secondary" disabled={props.busy} onClick={() => props.onCancel()}>
        {props.cancel ?? 'Annuler'}
      </button>
      <button
        type={props.submit ? 'submit' : 'button'}
        class={props.danger ? 'button danger' : 'button primary'}
        disabled={props.disabled || props.busy}
        onClick={() => props.onConfirm?.()}
      >
        {props.children}
      </button>
    </div>
  );
}
