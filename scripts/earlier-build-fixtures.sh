#!/bin/bash
# The fixtures of the files a build of the program wrote, made by that very build: a small local database and
# a small encrypted profile holding every family's rows, in tests/fixtures/earlier_builds/v<schema>-<commit>.
# The commit is built in a worktree of its own outside this tree (its program only), driven through its ipc
# front by this tree's maker and loopback fakes (tests/support/earlier_files_maker.cpp) on a private keyring,
# and the worktree is removed after. Before a new migration, run it on the commit users have (main):
#
#   scripts/earlier-build-fixtures.sh <commit>
#
# JOBS sets the build's jobs (4); EARLIER_BUILD_DIR the worktree's folder (../old-<commit> beside this tree);
# BUILD_DIR this tree's build folder (build), where the maker is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:?usage: scripts/earlier-build-fixtures.sh <commit>}
sha=$(git -C "$root" rev-parse --short=8 "$commit^{commit}")
jobs=${JOBS:-4}
build=${BUILD_DIR:-build}
version=$(git -C "$root" show "$sha:src/database/schema/migrations.hpp" |
  sed -n 's/.*kSchemaVersion = \([0-9]*\);.*/\1/p')
[ -n "$version" ] || { echo "no schema version in $sha" >&2; exit 1; }
name="v$version-$sha"
out="$root/tests/fixtures/earlier_builds/$name"
old=${EARLIER_BUILD_DIR:-$(dirname "$root")/old-$sha}

# The earlier build: its program and the modules beside it, as CI builds them (the compiler cache serves most).
made_worktree=0
if [ ! -d "$old" ]; then
  git -C "$root" worktree add --detach "$old" "$sha"
  made_worktree=1
fi
(cd "$old" && CI=1 make configure UNITY=ON DEBUG_INFO=lines >/dev/null &&
  CCACHE_BASEDIR="$old" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    cmake --build build -j "$jobs" --target quentrovia-studio)

# This tree's maker, then the files, written by the earlier program itself.
(cd "$root" && CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 \
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
  cmake --build "$build" -j "$jobs" --target qv_earlier_files_maker)
rm -rf "$out"
"$root/tests/scripts/with_keyring.sh" "$root/$build/qv_earlier_files_maker" "$old/build/quentrovia-studio" "$out"

readme="$root/tests/fixtures/earlier_builds/README.md"
line="- \`$name\`: made by \`$sha\` (schema $version) with \`scripts/earlier-build-fixtures.sh $sha\`."
grep -qF "\`$name\`" "$readme" || echo "$line" >>"$readme"

# A worktree this run made goes, with its build; one that was there stays.
if [ "$made_worktree" = 1 ]; then git -C "$root" worktree remove --force "$old"; fi
echo "$out"
