// The local sign-in, and the creation of the first administrator on a new workstation.
import { Show, createSignal, onCleanup, onMount } from 'solid-js';
import { TextField } from '@kobalte/core/text-field';
import { Eye, EyeOff, LockKeyhole, TrainFront } from '../ui/icons';
import { accounts } from '../api/accounts';
import { check_form } from '../ui/form_check';
import { toast_failure } from '../ui/toast';
import { setup_done, sign_in } from '../session';

function Field(props: {
  label: string;
  name: string;
  type?: string;
  required?: boolean;
  minLength?: number;
  maxLength?: number;
  autocomplete?: string;
  value: string;
  onInput: (v: string) => void;
  trailing?: () => import('solid-js').JSX.Element;
  description?: string;
}) {
  return (
    <TextField class="field" name={props.name} value={props.value} onChange={props.onInput} required={props.required}>
      <TextField.Label class="field-label">{props.label}</TextField.Label>
      <div class="field-control">
        <TextField.Input
          class="input"
          type={props.type ?? 'text'}
          minLength={props.minLength}
          maxLength={props.maxLength}
          autocomplete={props.autocomplete}
          spellcheck={false}
        />
        {props.trailing?.()}
      </div>
      <Show when={props.description}>
        <TextField.Description class="field-hint">{props.description}</TextField.Description>
      </Show>
    </TextField>
  );
}

export function LocalSignIn(props: { setup: boolean }) {
  const [firstName, setFirstName] = createSignal('');
  const [lastName, setLastName] = createSignal('');
  const [username, setUsername] = createSignal('');
  const [password, setPassword] = createSignal('');
  const [confirmation, setConfirmation] = createSignal('');
  const [shown, setShown] = createSignal(false);
  const [capsLock, setCapsLock] = createSignal(false);
  const [busy, setBusy] = createSignal(false);

  const caps = (e: KeyboardEvent) => setCapsLock(!!e.getModifierState?.('CapsLock'));
  onMount(() => {
    window.addEventListener('keydown', caps);
    window.addEventListener('keyup', caps);
  });
  onCleanup(() => {
    window.removeEventListener('keydown', caps);
    window.removeEventListener('keyup', caps);
  });

  const submit = async (e: SubmitEvent) => {
    e.preventDefault();
    if (busy()) return;
    const problem = check_form(e.currentTarget as HTMLFormElement);
    if (problem) {
      toast_failure(problem);
      return;
    }
    if (props.setup && password() !== confirmation()) {
      toast_failure('Les mots de passe ne correspondent pas.');
      return;
    }
    setBusy(true);
    try {
      if (props.setup) {
        const user = await accounts.create_admin({
          firstName: firstName(),
          lastName: lastName(),
          username: username(),
          password: password(),
        });
        setup_done();
        sign_in(user);
      } else {
        sign_in(await accounts.login(username(), password()));
      }
    } catch (failure) {
      toast_failure(failure);
    } finally {
      setBusy(false);
    }
  };

  const toggle = () => (
    <button
      type="button"
      class="icon-button field-trailing"
      aria-label={shown() ? 'Masquer le mot de passe' : 'Afficher le mot de passe'}
      title={shown() ? 'Masquer le mot de passe' : 'Afficher le mot de passe'}
      onClick={() => setShown(!shown())}
    >
      {shown() ? <EyeOff size={18} aria-hidden="true" /> : <Eye size={18} aria-hidden="true" />}
    </button>
  );

  return (
    <main class="signin signin-local">
      <aside class="signin-brand">
        <div class="brand">
          <span class="brand-mark" aria-hidden="true">
            <TrainFront size={22} />
          </span>
          <span class="brand-name">Quentrovia Studio</span>
        </div>
        <div class="signin-brand-body">
          <p class="eyebrow eyebrow-light">SIGNALISATION FERROVIAIRE</p>
          <p class="signin-slogan">Plateforme locale de signalisation ferroviaire</p>
          <p class="signin-brand-text">Vos données restent sur cet ordinateur.</p>
        </div>
        <svg class="signin-rails" viewBox="0 0 400 120" aria-hidden="true">
          <path d="M0 90 H400 M0 60 H140 C190 60 210 90 260 90" />
          <circle cx="60" cy="90" r="5" />
          <circle cx="320" cy="90" r="5" />
          <circle cx="100" cy="60" r="5" />
        </svg>
      </aside>
      <section class="signin-panel">
        <form class="signin-form" noValidate onSubmit={submit} aria-labelledby="signin-title">
          <p class="eyebrow">{props.setup ? 'PREMIER LANCEMENT' : 'VOTRE ESPACE LOCAL'}</p>
          <h1 id="signin-title" class="signin-title">
            {props.setup ? 'Bienvenue à bord.' : 'Heureux de vous retrouver.'}
          </h1>
          <p class="signin-text">
            {props.setup
              ? 'Créez le compte administrateur de cet ordinateur.'
              : 'Connectez-vous pour accéder à votre espace de travail.'}
          </p>
          <Show when={props.setup}>
            <div class="field-row">
              <Field label="Prénom" name="firstName" required maxLength={100} autocomplete="given-name" value={firstName()} onInput={setFirstName} />
              <Field label="Nom" name="lastName" required maxLength={100} autocomplete="family-name" value={lastName()} onInput={setLastName} />
            </div>
          </Show>
          <Field
            label="Identifiant"
            name="username"
            required
            minLength={props.setup ? 3 : undefined}
            maxLength={props.setup ? 64 : undefined}
            autocomplete="username"
            value={username()}
            onInput={setUsername}
          />
          <Field
            label="Mot de passe"
            name="password"
            type={shown() ? 'text' : 'password'}
            required
            minLength={props.setup ? 12 : 1}
            autocomplete={props.setup ? 'new-password' : 'current-password'}
            value={password()}
            onInput={setPassword}
            trailing={toggle}
            description={props.setup ? '12 caractères minimum. Privilégiez une phrase de passe.' : undefined}
          />
          <Show when={props.setup}>
            <Field
              label="Confirmer le mot de passe"
              name="confirmation"
              type={shown() ? 'text' : 'password'}
              required
              autocomplete="new-password"
              value={confirmation()}
              onInput={setConfirmation}
            />
          </Show>
          <Show when={capsLock()}>
            <p class="field-warning" role="status">
              Verrouillage majuscules activé
            </p>
          </Show>
          <button type="submit" class="button primary button-block" disabled={busy()}>
            {busy() ? 'Veuillez patienter…' : props.setup ? 'Créer mon espace' : 'Se connecter'}
          </button>
          <p class="signin-note">
            <LockKeyhole size={14} aria-hidden="true" /> Authentification locale · Mot de passe protégé par Argon2id
          </p>
        </form>
      </section>
    </main>
  );
}
