# Sourced by the installation checks: a scratch folder $work, removed on
# exit; fail, which counts a failed check and goes on, so that one run
# shows every fault; and end_checks, which ends the script failed when any
# check failed and otherwise says $1.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
end_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
