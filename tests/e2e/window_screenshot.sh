#!/usr/bin/env bash
# The desktop window under Xvfb: it opens within a 1366×768 screen (maximised, or no larger than the
# screen where nothing maximises it), the web view loads the embedded page from the application's
# origin, and a screenshot of the screen shows the page drawn, not a blank window.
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
    exit 0
  fi
done
echo "the page was not rendered ($colours colours on screen)"
cat "$work/app.log"
exit 1
