// The root: start-up screen until the core answered, then the first screen or the workspace.
import { Match, Show, Switch, onMount } from 'solid-js';
import { boot, bootError, locked, start, user } from '../session/session';
import { Startup } from '../screens/startup';
import { LocalSignIn } from '../screens/local_sign_in';
import { CentralSignIn } from '../screens/central_sign_in';
import { Workspace } from './workspace';

export function App() {
  onMount(() => void start());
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
