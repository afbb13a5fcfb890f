// Local accounts managed by an administrator, and the journal. One method per command of the core.
import { call } from '../bridge';
import type { Role } from './accounts';

export interface LocalUser {
  id: string;
  firstName: string;
  lastName: string;
  username: string;
  role: Role;
  email: string | null;
  phone: string | null;
}

export interface NewUser {
  firstName: string;
  lastName: string;
  username: string;
  password: string;
  email: string;
  phone: string;
  role: Role;
}

export interface JournalEvent {
  id: string | number;
  action: string;
  createdAt: string;
}

export const local_users_api = {
  list_users: () => call<LocalUser[]>('list_users'),
  create_user: (input: NewUser) => call<unknown>('create_user', { input }),
  audit_history: () => call<JournalEvent[]>('audit_history'),
};
