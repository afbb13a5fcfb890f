// The page's own event bus: plain named events on the window by which screens tell each other
// that data changed.
export const BUS = {
  businessSynced: 'quentrovia-business-synced',
  businessChanged: 'quentrovia-business-changed',
  syncNow: 'quentrovia-sync-now',
  syncFailed: 'quentrovia-sync-failed',
  collaborationRefresh: 'quentrovia-collaboration-refresh',
  faChanged: 'quentrovia-fa-changed',
  cablesChanged: 'quentrovia-cables-changed',
  maintenanceChanged: 'quentrovia-maintenance-changed',
  safetyChanged: 'quentrovia-safety-changed',
  batteryTestsChanged: 'quentrovia-battery-tests-changed',
  workSheetsChanged: 'quentrovia-work-sheets-changed',
  referencesChanged: 'quentrovia-references-changed',
  geoRefresh: 'quentrovia-geo-refresh',
  glossary: 'quentrovia:glossary',
  reference: 'quentrovia:reference',
  procedure: 'quentrovia:procedure',
} as const;

/** Events pushed by the core that the UI listens to. */
export const CORE_EVENTS = {
  batteryFrame: 'battery-live:frame',
  batteryClosed: 'battery-live:closed',
  batteryCloseRequested: 'battery-live:close-requested',
  projectAccessChanged: 'project-access-changed',
  proceduresDownload: 'procedures:download',
  updatesStatus: 'updates:status',
  updatesBackupProgress: 'updates:backup-progress',
  missionNotices: 'mission-notices',
  managementCollection: 'management-collection',
  cloudRecoveryBeforeExit: 'cloud-recovery-before-exit',
  storageWarning: 'storage-warning',
} as const;

/** Sends a bus event; returns false when a listener cancelled it (the event was handled). */
export function emit(name: string, detail?: unknown, cancelable = false): boolean {
  return window.dispatchEvent(new CustomEvent(name, { detail, cancelable }));
}

/** Listens to a bus event; returns the operation that stops listening. */
export function on<D = unknown>(name: string, handler: (detail: D, event: CustomEvent<D>) => void): () => void {
  const h = (e: Event) => handler((e as CustomEvent<D>).detail, e as CustomEvent<D>);
  window.addEventListener(name, h);
  return () => window.removeEventListener(name, h);
}

/** The reference code of a documentary-server link, the procedure reference of a procedure-site link. */
export function content_link(href: string): { reference: string } | { procedure: string } | null {
  const decode = (s: string) => {
    try {
      return decodeURIComponent(s);
    } catch {
      return null;
    }
  };
  const ref = href.indexOf('/referentiel/');
  if (ref >= 0) {
    const code = decode(href.slice(ref + '/referentiel/'.length));
    return code ? { reference: code } : null;
  }
  const proc = href.indexOf('/mode-operatoire/');
  if (proc >= 0) {
    const reference = decode(href.slice(proc + '/mode-operatoire/'.length))?.trim();
    return reference ? { procedure: reference } : null;
  }
  return null;
}
