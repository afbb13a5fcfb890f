// The lines that tell what went wrong or what was done, shown while there is something to say: a failure under
// a form is read out at once (alert), a note of what was done when the reader is free (status).
import { Show, createEffect } from 'solid-js';
import { dismiss_failure } from './toast';
import { failure_text_now } from './service_words';

type Message = string | null | undefined | false;

/** A refusal or failure of the form or action above it. */
export function FieldError(props: { message: Message; testid?: string }) {
  return (
    <Show when={props.message}>
      <p class="field-error" role="alert" data-testid={props.testid}>{failure_text_now(String(props.message))}</p>
    </Show>
  );
}

/** What an action did ("PDF enregistré : …"), or a warning that the screen still works around. */
export function Notice(props: { message: Message; testid?: string; warning?: boolean }) {
  // What was done supersedes the toast of an earlier failure, which would otherwise stay over the screen.
  createEffect(() => {
    if (props.message && !props.warning) dismiss_failure();
  });
  return (
    <Show when={props.message}>
      <p class={props.warning ? 'notice notice-warning' : 'notice'} role={props.warning ? 'alert' : 'status'} data-testid={props.testid}>
        {failure_text_now(String(props.message))}
      </p>
    </Show>
  );
}

/**
 * A read that failed, told where its result would stand: the failure's own words and "Réessayer". Never an empty
 * list or a zero in its place, which would read as "nothing there".
 */
export function ReadFailed(props: { message: Message; what?: string; onRetry?: () => void; testid?: string }) {
  return (
    <Show when={props.message}>
      <div class="notice notice-warning read-failed" role="alert" data-testid={props.testid}>
        <span>
          {props.what ? `${props.what} : ` : ''}
          {failure_text_now(String(props.message))}
        </span>
        <Show when={props.onRetry}>
          <button type="button" class="button secondary" onClick={() => props.onRetry?.()}>
            Réessayer
          </button>
        </Show>
      </div>
    </Show>
  );
}
