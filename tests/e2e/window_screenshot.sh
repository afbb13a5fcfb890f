#!/usr/bin/env bash
# The desktop window under Xvfb: it opens within a 1366×768 screen (maximised, or no larger than the
# screen where nothing maximises it), the web view loads the embedded page from the application's
# origin, and a screenshot of the screen shows the page drawn, not a blank window; the page's process ended
# under it, the window shows the page again by itself.
#   window_screenshot.sh <artifacts dir>
set -euo pipefail

artifacts="${1:?artifacts dir}"
mkdir -p "$artifacts"
binary="${QV_BINARY:?}"
base="${QV_TEST_TMP:-/tmp}"
mkdir -p "$base"
work="$(mktemp -d "$base/e2e-window-XXXXXX")"
convert=/usr/bin/convert

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }

screen_w=1366
screen_h=768
Xvfb "$display" -screen 0 ${screen_w}x${screen_h}x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

DISPLAY="$display" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" "$binary" >"$work/app.log" 2>&1 &
app=$!

# The processes under the program (the page's process sits under it, through its sandbox when there is one).
descendants() {
  local parent="$1" child
  for child in $(ps -o pid= --ppid "$parent" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# The page's process ends under the window (as a crash would end it): the window loads the page again by
# itself and it is drawn again.
revive_page() {
  local web="" pid loads
  for pid in $(descendants "$app"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "WebKitWebProces" ] && web="$pid"
  done
  [ -n "$web" ] || { echo "the page's process was not found"; exit 1; }
  loads=$(grep -c "page loaded: quentrovia://app/" "$work/app.log")
  kill -KILL "$web"
  for _ in $(seq 60); do
    sleep 0.5
    kill -0 "$app" 2>/dev/null || { echo "the application ended with its page:"; cat "$work/app.log"; exit 1; }
    grep -q "page process crashed: the page is loaded again" "$work/app.log" || continue
    [ "$(grep -c "page loaded: quentrovia://app/" "$work/app.log")" -gt "$loads" ] || continue
    xwd -root -silent -display "$display" | "$convert" xwd:- "png:$artifacts/window-revived.png" 2>/dev/null || continue
    if [ "$("$convert" "$artifacts/window-revived.png" -format '%k' info:)" -gt 64 ]; then
      echo "page drawn again after its process ended; screenshot $artifacts/window-revived.png"
      return 0
    fi
  done
  echo "the page was not shown again after its process ended"
  cat "$work/app.log"
  exit 1
}

# The page is rendered when the window logged its load and the screen shows drawn text: a blank or
# unpainted web view is one or two flat colours, rendered text brings many antialiased shades.
shot="$artifacts/window.png"
colours=0
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$app" 2>/dev/null || { echo "the application ended early:"; cat "$work/app.log"; exit 1; }
  grep -q "page loaded: quentrovia://app/" "$work/app.log" || continue
  xwd -root -silent -display "$display" | "$convert" xwd:- "png:$shot" 2>/dev/null || continue
  colours=$("$convert" "$shot" -format '%k' info:)
  if [ "$colours" -gt 64 ]; then
    echo "page rendered: $colours colours on screen; screenshot $shot"
    # The top-level window, as the X server places it: WxH+X+Y.
    geometry=$(xwininfo -root -children -display "$display" | grep -m1 '"Quentrovia Studio"' |
               grep -oE '[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+' | head -1)
    [ -n "$geometry" ] || { echo "the window was not found on the screen"; exit 1; }
    read -r w h x y <<<"$(echo "$geometry" | sed -E 's/^([0-9]+)x([0-9]+)([+-][0-9]+)([+-][0-9]+)$/\1 \2 \3 \4/')"
    echo "window ${w}x${h} at ${x},${y} on a ${screen_w}x${screen_h} screen"
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$screen_w" ] || [ $((y + h)) -gt "$screen_h" ]; then
      echo "the window does not fit the screen"
      exit 1
    fi
    revive_page
    exit 0
  fi
done
echo "the page was not rendered ($colours colours on screen)"
cat "$work/app.log"
exit 1
