#!/bin/sh
# Runs a command on a private D-Bus session with an unlocked gnome-keyring serving the Secret Service, then
# ends both. Exits 77 (skipped) only when the bus or the keyring cannot be started at all.
set -u
if [ "${QV_IN_KEYRING_SESSION:-}" != "1" ]; then
  command -v dbus-run-session >/dev/null 2>&1 || { echo "dbus-run-session missing: skipped" >&2; exit 77; }
  command -v gnome-keyring-daemon >/dev/null 2>&1 || { echo "gnome-keyring-daemon missing: skipped" >&2; exit 77; }
  QV_IN_KEYRING_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
# Inside the session: a home of its own keeps the test keyring away from the user's.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# QV_KEEP_XDG=1 keeps the caller's XDG_DATA_HOME and XDG_CONFIG_HOME (a program's data folder of its own).
if [ "${QV_KEEP_XDG:-}" = "1" ] && [ -n "${XDG_DATA_HOME:-}" ]; then
  export HOME="$home" XDG_RUNTIME_DIR="$home/run"
else
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
fi
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The password only unlocks the throw-away login keyring created in that home.
if ! printf 'quentrovia-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
  echo "gnome-keyring-daemon did not start: skipped" >&2
  exit 77
fi
# The daemon answers on the bus a little after it returns; a loaded machine has seen the bus start a second,
# locked daemon meanwhile, which then asked for a password it could not prompt for. Wait until the default
# collection is served unlocked, giving the password again to a locked daemon (at most three times 3 s).
unlocked() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null |
    grep -q 'boolean false'
}
for attempt in 1 2 3; do
  for _ in $(seq 30); do
    unlocked && break 2
    sleep 0.1
  done
  printf 'quentrovia-test' | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1
done
export QV_KEYRING_STARTED=1
"$@" &
child=$!
# The program stops on SIGTERM; so does this session around it.
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
wait "$child"
status=$?
# A signal cuts the first wait short: the program is waited for until it has ended, so that its folder is
# not removed under its last writes.
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
exit "$status"
