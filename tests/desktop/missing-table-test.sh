#!/usr/bin/env bash
# The desktop run (run-game.sh) on a copy of the demo without its weapon table
# "Data/w_info.dat": the game tells the missing table under
# KIRVALEST_TRACE=data, and the run must fail on that line, naming the file.
# The README run fails on the same lines.
#
#   missing-table-test.sh <kirvalest> <demo folder> <kv_xtool> <screenshot folder>
#
# Skipped (status 77) where run-game.sh skips.
set -uo pipefail
game=$1 demo=$2 xtool=$3 shots=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$demo" "$work/demo"
table=$(find "$work/demo" -maxdepth 2 -ipath '*/data/w_info.dat')
[[ -n "$table" ]] || { echo "missing table test: the demo has no Data/w_info.dat to take away"; exit 1; }
rm "$table"
# A folder of its own: the pictures of the real desktop run stay.
bash "$(dirname "$0")/run-game.sh" "$game" "$work/demo" "$xtool" "$shots/missing-table" >"$work/run.log" 2>&1
status=$?
((status == 77)) && { cat "$work/run.log"; exit 77; }
expected='the game did not find or could not read a file it needs: data\w_info.dat: needed file not found; in its place: '
if ((status == 1)) && head -n 1 "$work/run.log" | grep -qF "$expected"; then
  echo "missing table test: the desktop run failed naming data\\w_info.dat"
  exit 0
fi
echo "missing table test: the desktop run ended with status $status and did not fail naming data\\w_info.dat first:"
head -n 20 "$work/run.log" | sed 's/^/  /'
exit 1
