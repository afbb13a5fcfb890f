// The central account: one method per command of the core.
import { call } from '../bridge';
import type { User } from './accounts';

export interface Organization {
  id: string;
  name: string;
}

export interface Principal {
  id?: string;
  displayName?: string;
  role?: string;
  photo?: string;
  organizations: Organization[];
}

/** The central view answered by sign-in, restore, organisation choice and connection check. */
export interface CentralView {
  user?: User | null;
  principal: Principal | null;
  organization: string | null;
  offline: boolean;
  reauthenticationRequired: boolean;
  accessRefreshRequired: boolean;
  expiresSoon: boolean;
  expiresAt: number | null;
  loginRequired?: boolean;
  /** What refuses the commands of this workstation now (the connection check and the restore), with what lifts it. */
  blocked?: CentralBlock | null;
}

/** A state of the account that refuses every command: its reason and the core's sentence, which says what lifts it. */
export interface CentralBlock {
  /** `renewal`: a restart left the space closed while its renewal was out of reach; it is tried again. */
  reason: 'revoked' | 'unbound' | 'clock' | 'expired' | 'access' | 'storage' | 'renewal';
  message: string;
  /** `renewal`: the seconds before the peer may be asked again, when it asked for a wait. */
  retryIn?: number | null;
}

export interface KnownAccount {
  displayName: string;
  accountId?: string | null;
}

export interface CentralSession {
  id: string;
  device: string;
  createdAt: string;
  revokedAt: string | null;
}

export interface CentralSessions {
  current: string;
  sessions: CentralSession[];
  devices: { id: string; label: string | null }[];
}

export const central = {
  known_account: () => call<KnownAccount | null>('cloud_known_account'),
  device_unlock: () => call<boolean>('cloud_device_unlock'),
  login_resume: () => call<{ view?: CentralView; error?: unknown } | null>('cloud_login_resume'),
  login: () => call<CentralView>('cloud_login'),
  restore: () => call<CentralView>('cloud_restore'),
  select_organization: (organization: string) => call<CentralView>('cloud_select_organization', { organization }),
  cancel: () => call<null>('cloud_cancel'),
  check: () => call<CentralView>('cloud_check'),
  key_export: (phrase: string) => call<boolean>('cloud_key_export', { phrase }),
  key_restore: (phrase: string) => call<boolean>('cloud_key_restore', { phrase }),
  save_photo: (accountId: string, photo: string | null) => call<null>('cloud_save_photo', { accountId, photo }),
  sessions: (revoke: string | null) => call<CentralSessions>('cloud_sessions', { revoke }),
  password_settings: () => call<null>('cloud_password_settings'),
};
