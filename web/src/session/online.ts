// When the page counts itself online: the browser reports a network, or the central view says the platform
// answers. Read by the application status and by the synchronisation control. And what a connection check
// shows of its answer.

export interface CentralView {
  offline?: boolean;
  reauthenticationRequired?: boolean;
  blocked?: { message: string } | null;
}

/** Online: the browser reports a network, or the central view says the platform is reachable. */
export function counts_online(browserOnline: boolean, view: CentralView | null | undefined): boolean {
  return browserOnline || view?.offline === false;
}

/**
 * The result a manual connection check shows: a state that refuses the commands first (its own sentence, which
 * says what lifts it: the check could not), then a sign-in asked, then the platform out of reach.
 */
export function connection_result(view: CentralView): string {
  if (view.blocked) return view.blocked.message;
  if (view.reauthenticationRequired) return 'Reconnexion nécessaire';
  return view.offline ? 'Serveur inaccessible' : 'Connexion vérifiée';
}
