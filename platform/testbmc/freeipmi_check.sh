#!/usr/bin/env bash
# A second client (FreeIPMI) reads the test BMC's sensors, SEL and FRU.
# Usage: freeipmi_check.sh TESTBMC_ENV_FILE
set -euo pipefail
. "$1"
dir=$(dirname "$1")
args=(-h "$TESTBMC_ADDR" -u "$TESTBMC_USER" -p "$TESTBMC_PASSWORD" --driver-type=LAN -a MD5 -l ADMIN)
rm -rf "$dir/freeipmi-cache"; mkdir -m 700 "$dir/freeipmi-cache"
cache=(--sdr-cache-directory="$dir/freeipmi-cache")
fail=0
expect() { # expect NAME TEXT COMMAND...
  local name=$1 text=$2 out
  shift 2
  out=$(timeout 60 "$@" 2>&1) || true
  if grep -qF -- "$text" <<<"$out"; then echo "OK   $name"; else echo "FAIL $name"; echo "$out"; fail=1; fi
}
expect "sensors" "CPU1 Temp | Temperature  | 45.00" ipmi-sensors "${args[@]}" "${cache[@]}"
expect "shared record expanded" "PSU" ipmi-sensors "${args[@]}" "${cache[@]}"
expect "sel threshold" "Upper Critical - going high" ipmi-sel "${args[@]}" "${cache[@]}"
expect "fru product" "FRU Product Name: TS2000 Server" ipmi-fru "${args[@]}" "${cache[@]}"
exit $fail
