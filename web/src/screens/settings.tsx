// "Paramètres": the account, the appearance of the workspace and the session.
import { For, Show, createSignal, createUniqueId } from 'solid-js';
import { RadioGroup } from '@kobalte/core/radio-group';
import { Switch as Toggle } from '@kobalte/core/switch';
import { PageHeader } from '../ui/page_header';
import { COVERING_INPUT } from '../ui/covering_input';
import { PhotoCard } from './photo_card';
import { avatar_of } from '../session/photo';
import { central_view } from '../session/central_state';
import { AboutCard, PasswordCard, StorageCard } from './settings_cards';
import { CentralPasswordCard } from './central_cards';
import { toast_failure } from '../ui/toast';
import { boot, local_mode, user } from '../session/session';
import {
  SCALES, SCALE_ERROR, apply_theme, reducedMotion, scale, set_reduced_motion, set_scale, terrain, theme,
  type ThemeChoice,
} from '../prefs';

const THEMES: { value: ThemeChoice; title: string; line: string }[] = [
  { value: 'system', title: 'Automatique', line: 'Suit le système' },
  { value: 'light', title: 'Clair', line: 'Fond lumineux' },
  { value: 'dark', title: 'Sombre', line: 'Fond foncé' },
];

const LOCAL_ROLES: Record<string, string> = { admin: 'Administrateur', reader: 'Lecteur' };
const CENTRAL_ROLES: Record<string, string> = { PLATFORM_ADMIN: 'Administrateur plateforme', TECHNICIAN: 'Technicien' };

function ThemePreview(props: { value: ThemeChoice }) {
  return (
    <span class={`theme-preview theme-preview-${props.value}`} classList={{ phone: terrain() }} aria-hidden="true">
      <span class="tp-side" />
      <span class="tp-main">
        <span class="tp-bar" />
        <span class="tp-line" />
        <span class="tp-line short" />
      </span>
    </span>
  );
}

function DisplaySize() {
  const [busy, setBusy] = createSignal(false);
  const change = async (value: string) => {
    setBusy(true);
    try {
      await set_scale(value);
    } catch (failure) {
      toast_failure(failure instanceof Error && failure.message === 'Taille d’affichage invalide' ? failure.message : SCALE_ERROR);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div class="setting-row">
      <div>
        <label class="setting-title" for="display-scale">
          Taille de l’affichage
        </label>
        <p class="setting-hint">Adaptez l’interface à votre écran. Ce choix est enregistré uniquement sur ce poste.</p>
      </div>
      <select
        id="display-scale"
        class="input select"
        disabled={busy()}
        value={scale()}
        onChange={(e) => void change(e.currentTarget.value)}
      >
        <For each={SCALES}>
          {(v) => (
            <option value={v} selected={v === scale()}>
              {`${v}\u00a0%${v === '100' ? ' (par défaut)' : ''}`}
            </option>
          )}
        </For>
      </select>
    </div>
  );
}

export function Settings() {
  const u = () => user();
  const admin = () => u()?.role === 'admin';
  const id = createUniqueId();
  return (
    <section class="page" aria-labelledby={id}>
      <PageHeader id={id} title="Paramètres" subtitle="Votre compte et votre environnement de travail." />
      <div class="settings-grid">
        <article class="card profile-card">
          <span class="avatar avatar-large" aria-hidden="true">
            <Show when={avatar_of(u()?.id)} fallback={((u()?.firstName?.[0] ?? '') + (u()?.lastName?.[0] ?? '')).toUpperCase()}>
              {(src) => <img class="avatar-image" src={src()} alt="" />}
            </Show>
          </span>
          <div class="stack">
            <h2 class="card-title">
              {u()?.firstName} {u()?.lastName}
            </h2>
            <p class="card-text">{u()?.username}</p>
            <PhotoCard />
          </div>
        </article>

        <article class="card">
          <h2 class="card-title">Votre identité</h2>
          <div class="field-row">
            <div class="field">
              <label class="field-label" for="identity-first">Prénom</label>
              <input id="identity-first" class="input" disabled value={u()?.firstName ?? ''} placeholder="Non renseigné" />
            </div>
            <div class="field">
              <label class="field-label" for="identity-last">Nom</label>
              <input id="identity-last" class="input" disabled value={u()?.lastName ?? ''} placeholder="Non renseigné" />
            </div>
          </div>
          <p class="card-note">
            {admin() && !local_mode()
              ? 'Pour modifier ces informations, ouvrez l’administration centrale, puis Utilisateurs → Nom et prénom. Elles seront reprises automatiquement à la prochaine vérification de connexion.'
              : 'Ces informations sont gérées par votre administrateur. Contactez-le pour les faire corriger.'}
          </p>
        </article>

        <article class="card card-wide">
          <h2 class="card-title">Apparence</h2>
          <p class="card-text">Choisissez le thème de votre espace de travail.</p>
          <RadioGroup class="theme-group" value={theme()} onChange={(v) => apply_theme(v as ThemeChoice)}>
            <RadioGroup.Label class="setting-title">Thème de l’application</RadioGroup.Label>
            <div class="theme-options">
              <For each={THEMES}>
                {(t) => (
                  <RadioGroup.Item value={t.value} class="theme-option">
                    <RadioGroup.ItemInput class="theme-input" style={COVERING_INPUT} />
                    <ThemePreview value={t.value} />
                    <span class="theme-option-row">
                      <RadioGroup.ItemControl class="radio">
                        <RadioGroup.ItemIndicator class="radio-dot" />
                      </RadioGroup.ItemControl>
                      <span>
                        <RadioGroup.ItemLabel class="theme-title">{t.title}</RadioGroup.ItemLabel>
                        <RadioGroup.ItemDescription class="theme-line">{t.line}</RadioGroup.ItemDescription>
                      </span>
                    </span>
                  </RadioGroup.Item>
                )}
              </For>
            </div>
          </RadioGroup>
          <Show when={!terrain()}>
            <DisplaySize />
          </Show>
          <Toggle class="setting-row switch" checked={reducedMotion()} onChange={set_reduced_motion}>
            <div>
              <Toggle.Label class="setting-title">Réduire les animations</Toggle.Label>
              <Toggle.Description class="setting-hint">Limite les mouvements et les transitions dans l’interface.</Toggle.Description>
            </div>
            <Toggle.Input class="switch-input" style={COVERING_INPUT} />
            <Toggle.Control class="switch-control">
              <Toggle.Thumb class="switch-thumb" />
            </Toggle.Control>
          </Toggle>
        </article>

        <Show when={local_mode()} fallback={<CentralPasswordCard />}>
          <PasswordCard />
        </Show>
        <article class="card">
          <h2 class="card-title">Session</h2>
          <p class="card-text">{"Verrouillage après 30\u00a0minutes d’inactivité."}</p>
          <p class="card-text">
            {local_mode() ? 'Compte local' : 'Compte central'}{'\u202f: '}
            {local_mode() ? u()?.username : central_view()?.principal?.displayName || u()?.username} ·{' '}
            {local_mode() ? (LOCAL_ROLES[u()?.role ?? ''] ?? 'Technicien') : (CENTRAL_ROLES[central_view()?.principal?.role ?? ''] ?? 'Rôle central non disponible')}
          </p>
        </article>

        <StorageCard />
        <AboutCard />
      </div>
    </section>
  );
}
