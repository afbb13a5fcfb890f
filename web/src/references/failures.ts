// How the documentary server's operations tell a failure on the references screen.
import { message_of } from '../bridge';
import { VAULT_HINT, VAULT_UNAVAILABLE } from '../api/references';

/** What an action of the screen answers when the user stopped it at a question: nothing was done. */
export const NOT_DONE = Symbol('not done');

/** An action of the screen run for a dialog or a button: true once done and the library read again, false when
 * it failed (the failure shown) or was stopped at a question. */
export type Run = (f: () => Promise<unknown>, done?: string) => Promise<boolean>;

/** The line shown when an operation did not end; the keyring's refusal is followed by what it means. */
export function step_failure(failure: unknown): string {
  const text = message_of(failure);
  return `Opération non terminée : ${text === VAULT_UNAVAILABLE ? `${text} ${VAULT_HINT}` : text}`;
}
