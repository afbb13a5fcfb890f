#!/usr/bin/env bash
# Measures a cold build: compiles the whole tree in a fresh folder without the compiler cache, recording the
# CPU time (user + sys) and peak memory of every compile, then prints the total and the slowest units.
#   scripts/measure-build.sh [build folder] [extra cmake flags…]
# The build folder defaults to a new temporary one; JOBS sets the parallelism (default: nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$(mktemp -d)}"
shift || true
log="$dir/compile-times.log"
mkdir -p "$dir"
: > "$log"
launcher="$dir/timed-compile"
cat > "$launcher" <<'LAUNCH'
#!/usr/bin/env bash
out=""; prev=""
for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
exec /usr/bin/time -a -o "$QV_COMPILE_LOG" -f "%U %S %M $out" "$@"
LAUNCH
chmod +x "$launcher"
export QV_COMPILE_LOG="$log"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" "$@" >/dev/null
start=$(date +%s)
cmake --build "$dir" -j "${JOBS:-$(nproc)}" >/dev/null
end=$(date +%s)
awk -v wall=$((end - start)) '
  { cpu += $1 + $2; n++ }
  END { printf "%d compiles, %.1f CPU-minutes, %d s wall\n", n, cpu / 60, wall }' "$log"
echo "slowest units (CPU seconds, peak MB):"
awk '{ printf "%7.1f %6d  %s\n", $1 + $2, $3 / 1024, $4 }' "$log" | sort -rn | head -10
