#!/usr/bin/env bash
# The desktop window under Xvfb: it opens, the web view renders the embedded page, and a screenshot
# of the screen shows the page (its background and its answer box), not a blank window.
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

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

# Share of the screen in one colour (2% tolerance).
share() { "$convert" "$1" -fuzz 2% -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:mean]' info:; }

shot="$artifacts/window.png"
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$app" 2>/dev/null || { echo "the application ended early:"; cat "$work/app.log"; exit 1; }
  xwd -root -silent -display "$display" | "$convert" xwd:- "png:$shot" 2>/dev/null || continue
  background=$(share "$shot" '#102b3a')
  answer_box=$(share "$shot" '#f4f7f9')
  # The page's background fills most of the window and its answer box is drawn: the page rendered.
  if awk -v b="$background" -v a="$answer_box" 'BEGIN { exit !(b > 0.3 && a > 0.01) }'; then
    echo "page rendered: background $background, answer box $answer_box; screenshot $shot"
    exit 0
  fi
done
echo "the page was not rendered (background ${background:-?}, answer box ${answer_box:-?})"
cat "$work/app.log"
exit 1
