#!/usr/bin/env bash
# Measures what CI costs: clones the committed tree into a fresh folder and runs the steps of `.ci/run` one
# after the other with CI's flags and no compiler cache, printing the wall and CPU time (user + sys) of each:
# the plain build, its tests, then the sanitizer build with its tests.
#   scripts/measure-ci.sh [folder]
# JOBS sets the parallelism (default: nproc); run it under `taskset -c 0-7` to measure an 8-core machine. The
# folder (default: a new temporary one) keeps the logs and the build logs of ninja (`*.ninja_log`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$(mktemp -d)}"
mkdir -p "$out"
rm -rf "$out/clone"
git clone -q "$root" "$out/clone"
cd "$out/clone"
export CI=1 CCACHE_DISABLE=1 JOBS="${JOBS:-$(nproc)}"
timed() {
  local name="$1"; shift
  /usr/bin/time -o "$out/$name.time" -f "%e %U %S" "$@" >"$out/$name.log" 2>&1 || {
    echo "$name failed: see $out/$name.log" >&2; exit 1; }
}
# `make test` with an empty test selection builds everything and runs nothing.
timed plain-build make test CTEST_ARGS=-N
cp build/.ninja_log "$out/plain.ninja_log"
# The tests as `make test` runs them (its own -j), without building again.
timed plain-tests make test
rm -rf build
timed sanitizers make test-sanitizers
cp build-sanitizers/.ninja_log "$out/sanitizers.ninja_log"
awk '{ printf "%-12s %7.0f s wall %7.1f CPU-minutes\n", FILENAME, $1, ($2 + $3) / 60; w += $1; c += $2 + $3 }
     END { printf "%-12s %7.0f s wall %7.1f CPU-minutes\n", "total", w, c / 60 }' \
  "$out/plain-build.time" "$out/plain-tests.time" "$out/sanitizers.time" | sed "s|$out/||; s|\.time||"
echo "slowest units of the plain build (wall seconds in a parallel build):"
awk 'NR > 1 && $4 ~ /\.o$/ { printf "%7.1f  %s\n", ($2 - $1) / 1000, $4 }' "$out/plain.ninja_log" | sort -rn | head -5
