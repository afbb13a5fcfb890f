// How the documentary server's operations tell a failure on the references screen.
import { message_of } from '../bridge';

/** The core's refusal when the system's keyring does not answer. */
export const VAULT_UNAVAILABLE = 'Coffre natif indisponible.';
/** What that means for the user, and what to do. */
export const VAULT_HINT =
  'Le trousseau de clés du système ne répond pas sur ce poste : le jeton ne peut pas y être conservé. Ouvrez une session de bureau sur ce poste (le trousseau s’ouvre avec elle), puis réessayez.';

/** The line shown when an operation did not end; the keyring's refusal is followed by what it means. */
export function step_failure(failure: unknown): string {
  const text = message_of(failure);
  return `Opération non terminée : ${text === VAULT_UNAVAILABLE ? `${text} ${VAULT_HINT}` : text}`;
}
