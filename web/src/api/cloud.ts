// The central account's screens: sessions, the secure password page and the shared company directory
// (`cloud_sessions`, `cloud_password_settings`, `cloud_*companies*`).
import { call } from '../bridge';

export interface CentralSession {
  id: string;
  device: string | null;
  createdAt: string;
  revokedAt: string | null;
}
export interface Sessions {
  current: string | null;
  sessions: CentralSession[];
  devices: { id: string; label: string | null }[];
}
export interface CompanyConflict {
  id: string;
  name: string;
  remoteName: string | null;
  remoteDeleted: boolean;
}

export function sessions_of(value: Partial<Sessions> | null | undefined): Sessions {
  return { current: value?.current ?? null, sessions: value?.sessions ?? [], devices: value?.devices ?? [] };
}

export const cloud_api = {
  cloud_sessions: async (revoke: string | null) => sessions_of(await call<Partial<Sessions>>('cloud_sessions', { revoke })),
  cloud_password_settings: () => call<unknown>('cloud_password_settings'),
  cloud_sync_companies: () => call<unknown>('cloud_sync_companies'),
  cloud_company_conflicts: () => call<CompanyConflict[]>('cloud_company_conflicts'),
  cloud_company_resolve: (id: string, keep: 'server' | 'local') => call<unknown>('cloud_company_resolve', { id, keep }),
  cloud_recover_companies: () => call<number>('cloud_recover_companies'),
};

/** Active sessions, this one first, then the newest first. */
export function active_sessions(s: Sessions): CentralSession[] {
  return s.sessions
    .filter((x) => !x.revokedAt)
    .sort((a, b) => (a.id === s.current ? -1 : b.id === s.current ? 1 : b.createdAt.localeCompare(a.createdAt)));
}

export function device_label(s: Sessions, id: string | null): string {
  const d = s.devices.find((x) => x.id === id);
  return d?.label || 'Appareil Quentrovia';
}
