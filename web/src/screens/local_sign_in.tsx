// The local sign-in, and the creation of the first administrator on a new workstation.
import { Show, createEffect, createSignal, onCleanup, onMount } from 'solid-js';
import { TextField } from '@kobalte/core/text-field';
import { Eye, EyeOff, LockKeyhole, TrainFront } from '../ui/icons';
import { accounts, type User } from '../api/accounts';
import { field_problem, first_problem, type Field as FormField } from '../ui/form_check';
import { dismiss_failure, toast_failure } from '../ui/toast';
import { is_refusal, lockout_message, note_refusal, note_success, setup_done, sign_in, sign_out } from '../session/session';
import { set_page_title } from '../ui/page_title';
import { of_name } from '../ui/format';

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
  error?: string;
  readOnly?: boolean;
  ref?: (el: HTMLInputElement) => void;
}) {
  return (
    <TextField
      class="field"
      name={props.name}
      value={props.value}
      onChange={props.onInput}
      required={props.required}
      readOnly={props.readOnly}
      validationState={props.error ? 'invalid' : 'valid'}
    >
      <TextField.Label class="field-label">{props.label}</TextField.Label>
      <div class="field-control">
        <TextField.Input
          class="input"
          type={props.type ?? 'text'}
          minLength={props.minLength}
          maxLength={props.maxLength}
          autocomplete={props.autocomplete}
          spellcheck={false}
          ref={props.ref}
        />
        {props.trailing?.()}
      </div>
      <Show when={props.description}>
        <TextField.Description class="field-hint">{props.description}</TextField.Description>
      </Show>
      <TextField.ErrorMessage class="field-error">{props.error}</TextField.ErrorMessage>
    </TextField>
  );
}

/** Errors shown beside the fields, by field name; each stays until its field is corrected. */
type Errors = Record<string, string | undefined>;

export function LocalSignIn(props: { setup: boolean; locked?: User }) {
  const [firstName, setFirstName] = createSignal('');
  const [lastName, setLastName] = createSignal('');
  const [username, setUsername] = createSignal(props.locked?.username ?? '');
  const [password, setPassword] = createSignal('');
  const [confirmation, setConfirmation] = createSignal('');
  const [shown, setShown] = createSignal(false);
  const [capsLock, setCapsLock] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const [errors, setErrors] = createSignal<Errors>({});
  let form!: HTMLFormElement;

  const caps = (e: KeyboardEvent) => setCapsLock(!!e.getModifierState?.('CapsLock'));
  onMount(() => {
    window.addEventListener('keydown', caps);
    window.addEventListener('keyup', caps);
    // The first field to fill takes the focus (the password when the account is known).
    const first = form.querySelector<HTMLInputElement>('input:not([readonly]):not([disabled])');
    first?.focus();
  });
  onCleanup(() => {
    window.removeEventListener('keydown', caps);
    window.removeEventListener('keyup', caps);
  });
  createEffect(() =>
    set_page_title(props.locked ? 'Session verrouillée' : props.setup ? 'Premier lancement' : 'Connexion'),
  );

  const setError = (name: string, message: string | undefined) => setErrors((e) => ({ ...e, [name]: message }));
  const input_of = (name: string) => form.querySelector<HTMLInputElement>(`input[name="${name}"]`);
  const mismatch = () => props.setup && confirmation() !== '' && password() !== confirmation();

  // A shown error is checked again on every change of its field and goes once the field is right.
  const recheck = (name: string) => {
    if (!errors()[name]) return;
    const field = input_of(name) as FormField | null;
    let problem = field ? field_problem(field) : null;
    if (!problem && name === 'confirmation' && mismatch()) problem = 'Les mots de passe ne correspondent pas.';
    if (!problem && name === 'username') problem = lockout_message(username());
    setError(name, problem ?? undefined);
  };
  const edit = (name: string, set: (v: string) => void) => (v: string) => {
    set(v);
    recheck(name);
    if (name === 'password') recheck('confirmation');
  };

  const refuse = (name: string, message: string) => {
    setError(name, message);
    input_of(name)?.focus();
    toast_failure(message);
  };

  const submit = async (e: SubmitEvent) => {
    e.preventDefault();
    if (busy()) return;
    const problem = first_problem(form);
    if (problem) {
      setError(problem.field.name, problem.message);
      toast_failure(problem.message);
      return;
    }
    if (props.setup && password() !== confirmation()) {
      refuse('confirmation', 'Les mots de passe ne correspondent pas.');
      return;
    }
    if (!props.setup) {
      const blocked = lockout_message(username());
      if (blocked) {
        refuse('username', blocked);
        return;
      }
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
        // The failures told before (an empty form, a wrong password) are no longer true once the user is in.
        dismiss_failure();
        sign_in(user);
      } else {
        const user = await accounts.login(username(), password());
        note_success(username());
        dismiss_failure();
        sign_in(user);
      }
    } catch (failure) {
      const blocked = props.setup || !is_refusal(failure) ? null : note_refusal(username());
      if (blocked) refuse('username', blocked);
      else toast_failure(failure);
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

  const heldName = () => {
    const u = props.locked;
    if (!u) return '';
    const full = `${u.firstName ?? ''} ${u.lastName ?? ''}`.trim();
    return full ? `${full} (${u.username})` : u.username;
  };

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
        <form ref={form} class="signin-form" noValidate onSubmit={submit} aria-labelledby="signin-title">
          <p class="eyebrow">{props.locked ? 'SESSION VERROUILLÉE' : props.setup ? 'PREMIER LANCEMENT' : 'VOTRE ESPACE LOCAL'}</p>
          <h1 id="signin-title" class="signin-title" tabIndex={-1}>
            {props.locked ? 'Session verrouillée.' : props.setup ? 'Bienvenue à bord.' : 'Heureux de vous retrouver.'}
          </h1>
          <p class="signin-text">
            {props.locked
              ? `La session ${of_name(heldName())} est verrouillée. Saisissez votre mot de passe pour reprendre là où vous en étiez.`
              : props.setup
                ? 'Créez le compte administrateur de cet ordinateur.'
                : 'Connectez-vous pour accéder à votre espace de travail.'}
          </p>
          <Show when={props.setup}>
            <div class="field-row">
              <Field label="Prénom" name="firstName" required maxLength={100} autocomplete="given-name" value={firstName()} onInput={edit('firstName', setFirstName)} error={errors().firstName} />
              <Field label="Nom" name="lastName" required maxLength={100} autocomplete="family-name" value={lastName()} onInput={edit('lastName', setLastName)} error={errors().lastName} />
            </div>
          </Show>
          <Field
            label="Identifiant"
            name="username"
            required
            readOnly={!!props.locked}
            minLength={props.setup ? 3 : undefined}
            maxLength={props.setup ? 64 : undefined}
            autocomplete="username"
            value={username()}
            onInput={edit('username', setUsername)}
            error={errors().username}
          />
          <Field
            label="Mot de passe"
            name="password"
            type={shown() ? 'text' : 'password'}
            required
            minLength={props.setup ? 12 : 1}
            autocomplete={props.setup ? 'new-password' : 'current-password'}
            value={password()}
            onInput={edit('password', setPassword)}
            trailing={toggle}
            description={props.setup ? '12\u00a0caractères minimum. Privilégiez une phrase de passe.' : undefined}
            error={errors().password}
          />
          <Show when={props.setup}>
            <Field
              label="Confirmer le mot de passe"
              name="confirmation"
              type={shown() ? 'text' : 'password'}
              required
              autocomplete="new-password"
              value={confirmation()}
              onInput={edit('confirmation', setConfirmation)}
              error={errors().confirmation}
            />
          </Show>
          <Show when={capsLock()}>
            <p class="field-warning" role="status">
              Verrouillage majuscules activé
            </p>
          </Show>
          <button type="submit" class="button primary button-block" disabled={busy()}>
            {busy() ? 'Veuillez patienter…' : props.setup ? 'Créer mon espace' : props.locked ? 'Déverrouiller' : 'Se connecter'}
          </button>
          <Show when={props.locked}>
            <button type="button" class="button secondary button-block" onClick={sign_out}>
              Changer de compte
            </button>
          </Show>
          <p class="signin-note">
            <LockKeyhole size={14} aria-hidden="true" /> Authentification locale · Mot de passe protégé par Argon2id
          </p>
        </form>
      </section>
    </main>
  );
}
