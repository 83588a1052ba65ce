# Shared by the wine check scripts (sourced): a fresh work folder, one line per check,
# and runs of Windows programs in the test prefix. Needs $wt, $prefix and $work.
prefix=$("$wt" prefix "$prefix")   # this run's own prefix (see winetest.sh)
work=$work/${prefix##*/}            # and its own work folder
rm -rf "$work"
mkdir -p "$work/src"
cd "$work"
fail=0
check() {   # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok   - $1"; else echo "FAIL - $1"; fail=1; fi
}
# runrc PROGRAM ARGS...: its output (CR removed) in $out, shown indented; its exit code in $rc.
runrc() {
  set +e
  out=$("$wt" run "$prefix" "$@" 2>&1)
  rc=$?
  set -e
  out=$(printf '%s' "$out" | tr -d '\r')
  printf '%s\n' "$out" | sed 's/^/    | /'
}
has() { printf '%s\n' "$out" | grep -qxF -- "$1"; }
