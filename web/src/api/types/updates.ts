// The update service's records as its commands answer them.

export interface Preferences {
  automaticCheck: boolean;
  automaticDownload: boolean;
  installWhenIdle: boolean;
  intervalMinutes: number;
}

export type UpdatePhase =
  | 'idle' | 'checking' | 'available' | 'up_to_date' | 'downloading' | 'verifying'
  | 'ready' | 'backing_up' | 'installing' | 'restarting' | 'startup_validated' | 'recoverable_error';

export interface Journal {
  schemaVersion: number;
  installationId: string;
  runningVersion: string;
  previousVersion: string | null;
  targetVersion: string | null;
  phase: UpdatePhase;
  notes: string;
  downloaded: number;
  total: number | null;
  lastCheck: string | null;
  message: string | null;
  backup: string | null;
  preferences: Preferences;
  notified: string[];
  deferredUntil: number | null;
  seen: Record<string, string>;
  startupValidated: boolean;
}

export interface ReleaseNotes {
  show: boolean;
  version: string;
  notes: string;
}
