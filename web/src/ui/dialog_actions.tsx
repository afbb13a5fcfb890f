// The row of buttons that ends a dialog: the way out first (when the row has one), then the action, which
// submits the dialog's form when it has one.
import { Show, type JSX } from 'solid-js';

export function DialogActions(props: {
  /** The way out; a dialog closed by its own button alone has none in the row. */
  onCancel?: () => void;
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
  /** Why the action cannot be used, when it cannot. */
  title?: string;
}) {
  return (
    <div class="dialog-actions">
      <Show when={props.onCancel}>
        <button type="button" class="button secondary" disabled={props.busy} onClick={() => props.onCancel?.()}>
          {props.cancel ?? 'Annuler'}
        </button>
      </Show>
      <button
        type={props.submit ? 'submit' : 'button'}
        class={props.danger ? 'button danger' : 'button primary'}
        disabled={props.disabled || props.busy}
        title={props.title}
        onClick={() => props.onConfirm?.()}
      >
        {props.children}
      </button>
    </div>
  );
}
