// How the synchronisation control reads the central account's state, free of any screen: automatic runs need a
// signed-in user whose central view does not ask for a new sign-in, and the page counts itself online when the
// browser has a network or the central view says the platform answers. The passage from offline to online is
// seen here once, so that the control resets its delay and tells the other screens.

export interface CentralView {
  offline?: boolean;
  reauthenticationRequired?: boolean;
}

/** Automatic runs: somebody is signed in and the central view does not ask for re-authentication. */
export function runs_allowed(signedIn: boolean, view: CentralView | null | undefined): boolean {
  return signedIn && view?.reauthenticationRequired !== true;
}

// The online rule is the session's (the application status reads it too), kept here beside the control's other rules.
export { counts_online } from '../session/online';

/** Calls `onBack` each time the online state it is shown goes from false to true (not at the first look). */
export class OnlineWatch {
  private last: boolean | undefined;
  constructor(private onBack: () => void) {}
  see(now: boolean) {
    const before = this.last;
    this.last = now;
    if (before === false && now) this.onBack();
  }
}
