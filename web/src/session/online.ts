// When the page counts itself online: the browser reports a network, or the central view says the platform
// answers. Read by the application status and by the synchronisation control.

export interface CentralView {
  offline?: boolean;
}

/** Online: the browser reports a network, or the central view says the platform is reachable. */
export function counts_online(browserOnline: boolean, view: CentralView | null | undefined): boolean {
  return browserOnline || view?.offline === false;
}
