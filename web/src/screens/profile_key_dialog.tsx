// The profile key dialog: save the open profile's key to a recovery file ("export", from the top bar) or put a
// lost key back from one ("restore", from the organisation choice). The core opens the file dialog itself.
import { For, Show, createSignal } from 'solid-js';
import { central } from '../api/central';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { Eye, EyeOff } from '../ui/icons';
import { PHRASE_MAX_BYTES, PHRASE_MIN_CHARS, byte_count, char_count, phrase_acceptable, phrase_strength } from './phrase_strength';
import { DialogActions } from '../ui/dialog_actions';

export type KeyDialogMode = 'export' | 'restore';

export function ProfileKeyDialog(props: { mode: KeyDialogMode; onClose: () => void }) {
  const [phrase, setPhrase] = createSignal('');
  const [confirmation, setConfirmation] = createSignal('');
  const [shown, setShown] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [result, setResult] = createSignal<{ tone: 'success' | 'warning' | 'error'; text: string } | null>(null);
  const exporting = () => props.mode === 'export';
  const tooLong = () => char_count(phrase()) >= PHRASE_MIN_CHARS && byte_count(phrase()) > PHRASE_MAX_BYTES;
  const ready = () => phrase_acceptable(phrase()) && (!exporting() || confirmation() === phrase());
  const strength = () => phrase_strength(phrase());
  const confirmationLine = () =>
    confirmation() === ''
      ? 'La confirmation évite une erreur de saisie.'
      : confirmation() === phrase()
        ? ' Les deux phrases correspondent'
        : 'Les deux phrases ne correspondent pas encore.';

  const submit = async (e: Event) => {
    e.preventDefault();
    if (!ready() || busy()) return;
    setBusy(true);
    setResult(null);
    const text = phrase();
    try {
      const done = exporting() ? await central.key_export(text) : await central.key_restore(text);
      setResult(
        done
          ? {
              tone: 'success',
              text: exporting()
                ? 'Clé sauvegardée. Conservez le fichier et sa phrase séparément, hors de cet appareil.'
                : 'Clé restaurée. Fermez cette fenêtre puis ouvrez votre espace.',
            }
          : { tone: 'warning', text: 'Sélection du fichier annulée.' },
      );
    } catch (failure) {
      setResult({ tone: 'error', text: message_of(failure) });
    } finally {
      // Both fields are cleared after every attempt.
      setPhrase('');
      setConfirmation('');
      setBusy(false);
    }
  };

  return (
    <Modal title={exporting() ? 'Sauvegarder votre clé' : 'Restaurer votre clé'} onClose={props.onClose} busy={busy()}>
      <form class="form-stack key-dialog" onSubmit={submit} noValidate>
        <p class="eyebrow">RÉCUPÉRATION DU PROFIL</p>
        <Show
          when={exporting()}
          fallback={
            <>
              <p>Saisissez la phrase qui protège votre fichier de récupération .qvkey.</p>
              <p>Utilisez exactement la phrase choisie lors de la sauvegarde.</p>
              <p class="field-hint">
                Un compte autorisé et le profil chiffré d’origine sont nécessaires. Une clé déjà présente ne sera pas
                remplacée.
              </p>
            </>
          }
        >
          <p>Protégez votre fichier de récupération avec une phrase que vous seul connaissez.</p>
          <p class="field-hint">
            Ce fichier protège votre clé, pas vos données. Gardez une sauvegarde de vos données et conservez la phrase
            séparément du fichier.
          </p>
        </Show>
        <div class="field">
          <label class="field-label" for="key-phrase">
            Phrase de récupération
          </label>
          <div class="field-control">
            <PhraseInput id="key-phrase" shown={shown()} value={phrase()} onInput={setPhrase} />
            <button
              type="button"
              class="icon-button"
              aria-label={shown() ? 'Masquer la phrase' : 'Afficher la phrase'}
              onClick={() => setShown(!shown())}
            >
              {shown() ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
            </button>
          </div>
        </div>
        <Show when={tooLong()}>
          <p class="field-error" role="alert">
            Cette phrase dépasse la limite de 1 024 octets.
          </p>
        </Show>
        <Show when={exporting()}>
          <div class="field">
            <label class="field-label" for="key-confirmation">
              Confirmer la phrase
            </label>
            <PhraseInput id="key-confirmation" shown={shown()} value={confirmation()} onInput={setConfirmation} />
            <p class="field-hint">{confirmationLine()}</p>
          </div>
          <div class="strength" data-score={strength().score}>
            <p>
              <strong>Robustesse {strength().label}</strong> · {char_count(phrase())} caractères
            </p>
            <div class="strength-bars" aria-hidden="true">
              <For each={[1, 2, 3, 4]}>{(i) => <span classList={{ filled: strength().score >= i }} />}</For>
            </div>
            <p class="field-hint">16 caractères minimum. Visez plusieurs mots sans lien entre eux. Estimation indicative.</p>
          </div>
        </Show>
        <Show when={result()}>
          {(r) => (
            <p class={`protection-line tone-${r().tone}`} role={r().tone === 'error' ? 'alert' : 'status'}>
              {r().text}
            </p>
          )}
        </Show>
        <DialogActions onCancel={props.onClose} cancel="Fermer" submit busy={busy()} disabled={!ready()}>
          {busy() ? 'Traitement en cours…' : exporting() ? 'Enregistrer la clé chiffrée' : 'Choisir le fichier .qvkey'}
        </DialogActions>
      </form>
    </Modal>
  );
}

/** A recovery phrase typed hidden or shown, up to 1,024 characters. */
function PhraseInput(props: { id: string; shown: boolean; value: string; onInput: (value: string) => void }) {
  return (
    <input
      id={props.id}
      class="input"
      type={props.shown ? 'text' : 'password'}
      autocomplete="off"
      spellcheck={false}
      maxLength={1_024}
      value={props.value}
      onInput={(e) => props.onInput(e.currentTarget.value)}
    />
  );
}
