// Local accounts: one method per command of the core.
import { call } from '../bridge';

export type Role = 'admin' | 'technician' | 'reader';

export interface LibraryRights {
  procedures: boolean;
  ns1: boolean;
  references: boolean;
  knowledge: boolean;
}

export interface User {
  id: string;
  username: string;
  firstName: string;
  lastName: string;
  role: Role;
  libraryRights?: LibraryRights | null;
}

export interface Bootstrap {
  mode: string;
  needsSetup: boolean;
  version: string;
  schemaVersion: number;
}

export interface NewAdmin {
  firstName: string;
  lastName: string;
  username: string;
  password: string;
}

export const accounts = {
  bootstrap: () => call<Bootstrap>('bootstrap'),
  create_admin: (input: NewAdmin) => call<User>('create_admin', { input }),
  login: (username: string, password: string) => call<User>('login', { username, password }),
  change_password: (currentPassword: string, newPassword: string) =>
    call<unknown>('change_password', { currentPassword, newPassword }),
  current_user: () => call<User>('current_user'),
  lock_session: () => call<unknown>('lock_session'),
  audit_history: () => call<unknown>('audit_history'),
};
