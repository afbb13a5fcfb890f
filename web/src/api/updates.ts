// The update service's commands: the journal, the check, the signed package, its installation, the
// preferences and the release notes.
import { call } from '../bridge';
import type { Journal, Preferences, ReleaseNotes } from './types/updates';

export const updates_api = {
  updates_status: () => call<Journal>('updates_status'),
  updates_check: () => call<Journal>('updates_check'),
  updates_defer: () => call<Journal>('updates_defer'),
  updates_download: () => call<Journal>('updates_download'),
  updates_install: (confirmed: boolean) => call<void>('updates_install', { confirmed }),
  updates_preferences: (preferences: Preferences) => call<Journal>('updates_preferences', { preferences }),
  updates_profile_ready: (seen: boolean) => call<ReleaseNotes>('updates_profile_ready', { seen }),
};
