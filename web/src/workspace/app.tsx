// The root: start-up screen until the core answered, then the first screen or the workspace.
import { Match, Show, Switch, onMount } from 'solid-js';
import { boot, bootError, locked, start, user } from '../session/session';
import { Startup } from '../screens/startup';
import { LocalSignIn } from '../screens/local_sign_in';
import { CentralSignIn } from '../screens/central_sign_in';
import { Workspace } from './workspace';
import { listen } from '../bridge';
import { CORE_EVENTS } from '../events';
import { toast_disk_warning } from '../ui/toast';

export function App() {
  onMount(() => void start());
  // A save the disk kept although it reported an error: said wherever the user is.
  onMount(() => {
    void listen<{ message?: string; title?: string }>(CORE_EVENTS.storageWarning, (payload) => {
      if (payload?.message) toast_disk_warning(payload.message, payload.title || undefined);
    });
  });
  return (
    <Switch>
      <Match when={!boot()}>
        <Startup error={bootError()} />
      </Match>
      <Match when={user()}>
        {/* While locked the workspace stays mounted, hidden and out of reach, behind the lock screen. */}
        <div class="workspace-host" hidden={!!locked()} inert={!!locked()}>
          <Workspace />
        </div>
        <Show when={locked()}>{(held) => <LocalSignIn setup={false} locked={held()} />}</Show>
      </Match>
      <Match when={boot()?.mode === 'cloud'}>
        <CentralSignIn />
      </Match>
      <Match when={true}>
        <LocalSignIn setup={!!boot()?.needsSetup} />
      </Match>
    </Switch>
  );
}
