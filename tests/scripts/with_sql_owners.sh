#!/bin/sh
# Runs a test runner that is no test program of ours (a browser story, the served page, the window) with the
# programs it starts recording their statements in a folder of its own (QV_SQL_OWNERS_RECORD), then holds that
# record to the owners' map: a statement the map refuses fails the test, named with its file, table and
# statement. The runner's own failure is kept as it is.
#   with_sql_owners.sh <qv_sql_owners_check> <folder> <command> [arguments…]
set -u
checker=$1
folder=$2
shift 2
rm -rf "$folder"
QV_SQL_OWNERS_RECORD=$folder "$@"
status=$?
"$checker" "$folder" || { [ "$status" -ne 0 ] || status=1; }
rm -rf "$folder"
exit "$status"
