// The central sign-in comes with the central account; until then this screen says so plainly.
import { ShieldCheck } from '../ui/icons';
import { UNAVAILABLE_TITLE } from '../ui/coming_soon';
import { UpdatePanel } from '../updates/panel';
import { flush_protected_entries } from '../registries';

export function CentralSignIn() {
  return (
    <main class="signin">
      <div class="signin-updates">
        <UpdatePanel beforeInstall={flush_protected_entries} />
      </div>
      <section class="signin-card signin-central">
        <ShieldCheck size={32} aria-hidden="true" class="brand-icon" />
        <p class="eyebrow">ACCÈS SÉCURISÉ · QUENTROVIA CLOUD</p>
        <h1 class="signin-title">Connexion à Quentrovia Studio</h1>
        <p class="signin-text">
          Accédez à votre environnement professionnel avec le compte activé pour Quentrovia Studio.
        </p>
        <div class="notice notice-warning" role="status">
          <strong>{UNAVAILABLE_TITLE}</strong>
          <span>La connexion au compte central sera disponible dans une prochaine version.</span>
        </div>
        <footer class="signin-footer">
          <strong>Session protégée</strong>
          <span>Vos données de session sont chiffrées et stockées de manière sécurisée sur cet appareil.</span>
        </footer>
      </section>
    </main>
  );
}
