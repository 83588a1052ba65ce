#!/usr/bin/env bash
# Runs the Windows-side tests under wine64 with a prefix of their own.
#   winetest.sh setup PREFIX        create the prefix (null graphics driver), start a persistent wineserver
#   winetest.sh run PREFIX EXE ARGS run one Windows program in it; its exit code is the result
#   winetest.sh cleanup PREFIX      stop the wineserver and delete the prefix
#   winetest.sh prefix PREFIX       print the folder that PREFIX stands for in this run
# PREFIX names a folder of prefixes: each CTest run works in PREFIX/run-<PID of ctest>, so two
# runs in one build tree never delete or rebuild each other's prefix; outside CTest the
# prefix is PREFIX/manual. A folder already of that form is taken as it is.
# TORQ_WINE_START_DELAY=SECONDS (off when unset or empty) emulates a slow machine: run waits
# that long before it starts the program, and a test driver that starts programs which must
# see each other waits that long again between one's window showing and the next one's start.
set -euo pipefail
action=$1 base=$2
shift 2

start_delay() {   # the switch's seconds, checked; empty when off
  local d=${TORQ_WINE_START_DELAY:-}
  if [ -n "$d" ] && ! [[ $d =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]]; then
    echo "winetest.sh: TORQ_WINE_START_DELAY must be a number of seconds (such as 1.5), not '$d'" >&2
    exit 2
  fi
  printf '%s' "$d"
}

run_prefix() {
  case ${base##*/} in
    run-[0-9]*|manual) echo "$base"; return ;;
  esac
  local pid=$$
  while [ "$pid" -gt 1 ]; do
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ctest ]; then
      echo "$base/run-$pid"
      return
    fi
    pid=$(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || break
    [ -n "$pid" ] || break
  done
  echo "$base/manual"
}
prefix=$(run_prefix)

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
wine=(/usr/lib/wine/wine64)
server=/usr/lib/wine/wineserver
# Programs start with address randomisation off where the system allows it. This wine64 has
# no preloader: the kernel may place a new process's heap over the page wine must map at
# 0x7ffe0000 (about one start in 8000), and that program then dies before it runs ("failed
# to map the shared user data"; cmd reports it as a command it can't recognise). Without
# randomisation the heap starts right after the loader, far below that page. Children
# inherit the setting.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  wine=(setarch "$(uname -m)" -R /usr/lib/wine/wine64)
fi

case $action in
prefix)
  echo "$prefix"
  ;;
setup)
  start_delay >/dev/null   # a bad value stops the run here, before a server starts
  # Prefixes left by interrupted runs go first: this run's own folder, and those of runs
  # whose ctest has ended.
  for old in "$prefix" "${prefix%/*}"/run-*; do
    [ -d "$old" ] || continue
    pid=${old##*/run-}
    if [ "$old" != "$prefix" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = ctest ]; then
      continue
    fi
    WINEPREFIX=$old "$server" -k 2>/dev/null || true
    rm -rf "$old"
  done
  mkdir -p "$(dirname "$prefix")"
  "${wine[@]}" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$server" -w </dev/null >/dev/null 2>&1
  "$server" -k 2>/dev/null || true
  # Persistent until cleanup, so that the tests share one server and the prefix stays warm.
  "$server" -p </dev/null >/dev/null 2>&1
  # The first program starts wine's background services; they live as long as the
  # server and must not hold the test runner's output open.
  "${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1
  ;;
run)
  exe=$1
  shift
  delay=$(start_delay)
  [ -z "$delay" ] || sleep "$delay"
  # Through a file: a process the program leaves behind must not hold our output open.
  log=$(mktemp)
  rc=0
  "${wine[@]}" "$exe" "$@" </dev/null >"$log" 2>&1 || rc=$?
  cat "$log"
  rm -f "$log"
  exit $rc
  ;;
cleanup)
  "$server" -k 2>/dev/null || true
  rm -rf "$prefix"
  ;;
*)
  echo "usage: $0 setup|run|cleanup|prefix PREFIX ..." >&2
  exit 2
  ;;
esac
