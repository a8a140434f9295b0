#!/usr/bin/env bash
# scripts/run --demo writes its log and capture, and reads the simulator's
# port line, in a folder of its own: a folder that another user made first
# under the old fixed name, with links to the operator's files in it, is
# left alone. Arguments: the source folder, the build folder.
set -euo pipefail
root=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

planted="$tmp/ncorvex-demo"
mkdir "$planted"
echo "the operator's file" >"$tmp/victim"
ln -s "$tmp/victim" "$planted/orvex-sim.log"
ln -s "$tmp/victim" "$planted/capture.nc"

# The program starts, writes its start-up report and ends at once.
out=$(env -u NCORVEX_SANITIZE TMPDIR="$tmp" NCORVEX_BUILD_DIR="$build" \
  NCORVEX_STARTUP_REPORT="$tmp/report" QT_QPA_PLATFORM=offscreen \
  "$root/scripts/run" --demo 2>&1) || fail "scripts/run --demo failed: $out"

[ "$(cat "$tmp/victim")" = "the operator's file" ] || fail "the planted link was written through"
folder=$(sed -n 's/^Demo folder: //p' <<<"$out")
[ -n "$folder" ] || fail "no demo folder printed: $out"
[ "$folder" != "$planted" ] || fail "the planted folder was used"
[ -d "$folder" ] && [ ! -L "$folder" ] || fail "$folder is not a folder of its own"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder can be read by others"
grep -q '^port: ' "$folder/orvex-sim.log" || fail "the simulator's log is not in $folder"
echo "demo folder: $folder"
