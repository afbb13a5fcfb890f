// The row of buttons that ends a dialog. Two forms: one action (the way out first, when the row has one, then the
// action, which submits the dialog's form when it has one), or several actions given in their order, with at most
// one way out, first unless the dialog closes from the row's end.
import { Show, type JSX } from 'solid-js';

interface WayOut {
  /** The way out; a dialog closed by its own button alone has none in the row. */
  onCancel?: () => void;
  /** "Annuler" unless the action itself cancels something. */
  cancel?: JSX.Element;
  /** While an action runs, the way out cannot be used (nor the one action). */
  busy?: boolean;
  /** The device's back button presses this way out. */
  back?: boolean;
  outRef?: (el: HTMLButtonElement) => void;
}

interface OneAction extends WayOut {
  /** The action's label. */
  children: JSX.Element;
  onConfirm?: () => void;
  submit?: boolean;
  disabled?: boolean;
  danger?: boolean;
  /** Why the action cannot be used, when it cannot. */
  title?: string;
  actions?: never;
}

interface SeveralActions extends WayOut {
  /** The row's buttons (`Action`, or a feature's own button) in their order. */
  actions: JSX.Element;
  /** The way out closes the row instead of opening it. */
  outLast?: boolean;
  class?: string;
  children?: never;
}

export type Tone = 'primary' | 'secondary' | 'danger';

/** One button of a row: primary unless told. */
export function Action(props: {
  children: JSX.Element;
  onClick?: () => void;
  tone?: Tone;
  submit?: boolean;
  disabled?: boolean;
  title?: string;
}) {
  return (
    <button
      type={props.submit ? 'submit' : 'button'}
      class={`button ${props.tone ?? 'primary'}`}
      disabled={props.disabled}
      title={props.title}
      onClick={() => props.onClick?.()}
    >
      {props.children}
    </button>
  );
}

export function DialogActions(props: OneAction | SeveralActions) {
  const out = () => (
    <Show when={props.onCancel}>
      <button
        ref={(el) => props.outRef?.(el)}
        type="button"
        class="button secondary"
        disabled={props.busy}
        data-terrain-back={props.back ? '' : undefined}
        onClick={() => props.onCancel?.()}
      >
        {props.cancel ?? 'Annuler'}
      </button>
    </Show>
  );
  // A call site keeps its form: read once, without making the row's buttons.
  if ('actions' in props) {
    const several = props as SeveralActions;
    return (
      <div class={several.class ? `dialog-actions ${several.class}` : 'dialog-actions'}>
        <Show when={!several.outLast}>{out()}</Show>
        {several.actions}
        <Show when={several.outLast}>{out()}</Show>
      </div>
    );
  }
  const one = props as OneAction;
  return (
    <div class="dialog-actions">
      {out()}
      <Action submit={one.submit} tone={one.danger ? 'danger' : 'primary'} disabled={one.disabled || one.busy} title={one.title} onClick={one.onConfirm}>
        {one.children}
      </Action>
    </div>
  );
}
