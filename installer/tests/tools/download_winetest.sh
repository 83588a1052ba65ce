#!/usr/bin/env bash
# Downloads under wine against the loopback test server (http_testserver.py); the driver
# reports, the results are compared here. Usage:
#   download_winetest.sh WINETEST_SH PREFIX DRIVER WORKDIR
set -euo pipefail
wt=$1 prefix=$2 driver=$3 work=$4
tools=$(cd "$(dirname "$0")" && pwd)
source "$tools/wine_checks.sh"
mkdir -p served
head -c 300000 /dev/urandom >served/big.bin
printf 'small file\n' >served/small.txt
python3 "$tools/http_testserver.py" served port.txt requests.log &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s port.txt ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat port.txt)"
dest="Z:$work/got.bin"
run() { runrc "$driver" "$@"; }

echo "== whole file"
: >requests.log
run Download "$base/files/big.bin" "$dest"
check "arrives whole" cmp -s served/big.bin got.bin
check "no error" has 'ok=1 error='
check "a probe GET, then the download GET" test "$(grep -c '^GET /files/big.bin$' requests.log)" = 2
check "progress steps per chunk" sh -c 'steps=$(printf "%s\n" "$1" | sed -n "s/^steps=//p"); [ "$steps" -ge 37 ]' sh "$out"
run FileSize "$base/files/big.bin"
check "the size query gives the Content-Length" has 'size=300000'

echo "== redirect"
rm -f got.bin
run Download "$base/redirect/big.bin" "$dest"
check "a 302 is followed" cmp -s served/big.bin got.bin

echo "== unfinished downloads"
cp served/small.txt got.bin   # a stale destination must not survive a failed download
run Download "$base/short/big.bin" "$dest"
check "a short body is an error" has 'ok=0 error=big.bin --- Incomplete download (150000 of 300000 bytes)'
check "and leaves no destination" test ! -e got.bin
run Download "$base/nolength/big.bin" "$dest"
check "no Content-Length into a file is an error" grep -q '^ok=0 error=big.bin --- Incomplete download' <<<"$out"
check "and leaves no destination" test ! -e got.bin
run Content "$base/nolength/small.txt"
check "no Content-Length into memory reads to the end" has 'content=small file'
run Download "$base/files/big.bin" "Z:$work/no such folder/got.bin"
check "a failed write is an error" grep -q '^ok=0 error=big.bin --- Error writing file' <<<"$out"

echo "== 404"
run Content "$base/files/missing.bin"
check "the server's 404 page arrives as content" has 'content=<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY><H1>Not Found</H1>The requested URL was not found.</BODY></HTML>'

echo "== abort"
run Abort "$base/slow/big.bin" "$dest"
check "abort gives Download Aborted" has 'ok=0 error=Download Aborted'
check "and no destination" test ! -e got.bin

echo "== part files"
for f in got.bin.123 got.bin.original got.bin.info; do printf x >"$f"; done
run Download "$base/files/small.txt" "$dest"
check "old part files go" test ! -e got.bin.123
check "other files of the name stay" test -e got.bin.original -a -e got.bin.info
run Download "$base/files/small.txt" "Z:$work/*"
check "a mask is refused" grep -q '^ok=0 error=Bad file name' <<<"$out"
check "and deletes nothing" test -e got.bin.original -a -e got.bin
exit $fail
