#!/usr/bin/env bash
# Extraction under wine: packages made by ompack, unpacked by the x86_64 driver in the
# test prefix, the results compared here. Usage:
#   extract_winetest.sh WINETEST_SH PREFIX OMPACK DRIVER STUB WORKDIR
set -euo pipefail
wt=$1 prefix=$2 ompack=$3 driver=$4 stub=$5 work=$6
source "$(cd "$(dirname "$0")" && pwd)/wine_checks.sh"
run() { runrc "$driver" "$@"; }   # the driver; its output in $out

# 2026-12-12 10:20:30 local as a DOS date-time, and the same moment as seconds.
read -r dos epoch < <(python3 -c '
import time
t = (2026, 12, 12, 10, 20, 30)
dos = ((t[0]-1980) << 25) | (t[1] << 21) | (t[2] << 16) | (t[3] << 11) | (t[4] << 5) | (t[5] // 2)
print(dos, int(time.mktime(t + (0, 0, -1))))')

head -c 70000 /dev/urandom >src/run.exe
printf 'read me\r\n' >src/readme.txt
: >src/empty.txt
python3 -c 'import sys; sys.stdout.write("table row\n" * 40000)' >src/table.bin
printf 'first half|' >src/a.txt
printf 'second half' >src/b.txt
"$ompack" pack main.exe --program "$stub" --date "$dos" --creates-agent \
  --entry 'run.exe*-s -q' src/run.exe --stored readme.txt src/readme.txt --stored empty.txt src/empty.txt \
  --entry 'sub\dir\table.bin' src/table.bin --entry twice.txt src/a.txt --stored twice.txt src/b.txt
mkdir -p out
printf 'stale bytes of an earlier run that must go' >out/twice.txt

echo "== main package"
run ExtractTo "Z:$work/main.exe" "Z:$work/out" 'Agent.exe'
check "ok and the command with its arguments" has 'ok=1 command=run.exe*-s -q'
check "one step per file, one for the two entries of one name" has 'progress=0:0 0:6 1 1 1 1 1'
check "compressed entry" cmp -s src/run.exe out/run.exe
check "stored entry" cmp -s src/readme.txt out/readme.txt
check "empty entry" test -f out/empty.txt -a ! -s out/empty.txt
check "subfolder entry" cmp -s src/table.bin out/sub/dir/table.bin
check "entries of one name append, the stale file is replaced" \
  test "$(cat out/twice.txt)" = 'first half|second half'
check "entry times" test "$(stat -c %Y out/run.exe)" = "$epoch" -a "$(stat -c %Y out/sub/dir/table.bin)" = "$epoch"
# The agent: the package up to its leading blocks, end word cleared, trailer marked.
python3 - main.exe out/Agent.exe <<'EOF' && agent=yes || agent=no
import struct, sys
pkg = open(sys.argv[1], 'rb').read()
agent = open(sys.argv[2], 'rb').read()
trailer = bytearray(pkg[-74:])
pos = struct.unpack_from('<I', trailer, 4)[0]
for _ in range(trailer[1]):
    pos += 4 + struct.unpack_from('<I', pkg, pos)[0]
head = bytearray(pkg[:pos])
head[252:256] = b'\0\0\0\0'
trailer[69] = 1
trailer[70:74] = struct.pack('<I', 74)
sys.exit(0 if agent == bytes(head) + bytes(trailer) else 1)
EOF
check "agent program byte for byte" test $agent = yes

echo "== hostile names"
n=0
for name in '..\evil.txt' '../evil.txt' 'C:\evil.txt' 'a\..\..\evil.txt' 'x.txt:evil' 'NUL.txt' 'evil.txt.'; do
  n=$((n + 1))
  "$ompack" pack "hostile$n.exe" --program "$stub" --entry 'run.exe*' src/readme.txt --stored "$name" src/a.txt
  rm -rf out
  run ExtractTo "Z:$work/hostile$n.exe" "Z:$work/out"
  check "\"$name\" refuses the package" has 'ok=0 command='
  check "\"$name\" writes nothing outside" test ! -e "$work/evil.txt" -a ! -e "$prefix/drive_c/evil.txt"
  check "\"$name\" writes nothing of its own" sh -c "! grep -rqs 'first half' out"
done

echo "== double-byte names in code page 932"
# Wine takes the ANSI code page from the locale's name in LC_ALL; the Linux side needs a
# UTF-8 locale of that name for the file names, which C.utf8 stands in for.
mkdir -p locales
ln -sfn /usr/lib/locale/C.utf8 locales/ja_JP.UTF-8
ja() { LOCPATH=$work/locales LC_ALL=ja_JP.UTF-8 run "$@"; }
# 83 5C is katakana so, 95 5C 8E A6 hyouji: their 5Ch is the second byte of a character.
"$ompack" pack dbcs.exe --program "$stub" --entry 'run.exe*' src/readme.txt --entry $'\x83\x5c.txt' src/a.txt \
  --stored $'\x95\x5c\x8e\xa6.exe' src/b.txt --entry $'\x95\x5c\\\x83\x5c.txt' src/b.txt
ja CodePage
check "wine runs in code page 932" has 'acp=932'
rm -rf out
ja ExtractTo "Z:$work/dbcs.exe" "Z:$work/out"
check "ok and the command" has 'ok=1 command=run.exe*'
check "ソ.txt is one file" cmp -s src/a.txt out/ソ.txt
check "表示.exe is one file" cmp -s src/b.txt out/表示.exe
check "the folder 表 holds ソ.txt" cmp -s src/b.txt out/表/ソ.txt
check "nothing else: no folder of a lone lead byte" \
  test "$(cd out && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./run.exe ./ソ.txt ./表 ./表/ソ.txt ./表示.exe "

echo "== damaged entry"
"$ompack" pack damaged.exe --program "$stub" --entry 'run.exe*' src/readme.txt --entry victim.bin src/run.exe
python3 -c '
import sys
p = bytearray(open("damaged.exe", "rb").read())
p[len(p) - 74 - 2000] ^= 0xFF
open("damaged.exe", "wb").write(p)'
rm -rf out
run ExtractTo "Z:$work/damaged.exe" "Z:$work/out"
check "damaged stream: ok false, no command" has 'ok=0 command='
check "damaged stream: partial file removed" test ! -e out/victim.bin

echo "== span set"
head -c 90000 /dev/urandom >src/split.bin
head -c 30000 src/split.bin >src/split1
head -c 60000 src/split.bin | tail -c 30000 >src/split2   # tail reads all: no early exit, no SIGPIPE
tail -c +60001 src/split.bin >src/split3
: >src/none
"$ompack" pack span.exe.001 --program "$stub" --flags 6 --entry split.bin src/split1
"$ompack" pack span.exe.002 --program src/none --later-part --flags 6 --stored split.bin src/split2
"$ompack" pack span.exe.003 --program src/none --later-part --flags 4 --entry split.bin src/split3 \
  --entry 'run.exe*/x' src/readme.txt
rm -rf out
run ExtractTo "Z:$work/span.exe.001" "Z:$work/out"
check "parts present: no prompt, the file whole" cmp -s src/split.bin out/split.bin
check "parts present: the command" has 'ok=1 command=run.exe*/x'
mv span.exe.002 part2.src
rm -rf out
run SpanPrompt "Z:$work/span.exe.001" "Z:$work/out" "Z:$work/span.exe.002" "Z:$work/part2.src" ok
check "missing part: the disk prompt" has 'box: caption=Attention text=Please insert DISK #2 and press OK to continue'
check "missing part: OK goes on" cmp -s src/split.bin out/split.bin
check "missing part: OK gives the command" has 'ok=1 command=run.exe*/x'
rm -rf out span.exe.002
run SpanPrompt "Z:$work/span.exe.001" "Z:$work/out" "Z:$work/span.exe.002" "Z:$work/part2.src" cancel
check "missing part: Cancel gives no command" has 'ok=1 command='

echo "== write failures"
printf 'a file where a folder should be' >blocker
run WriteFailureBoxes "Z:$work/main.exe" "Z:$work/blocker/out"
check "the folder box" sh -c "printf '%s\n' \"\$1\" | grep -q '^box: caption=Error text=Z:.*blocker.out////Unable to create Directory!////'" sh "$out"
check "the write box, once" test "$(printf '%s\n' "$out" | grep -c 'Unable to save Extracted File!////.*Data Size: ')" = 1
check "write failures start nothing" has 'ok=1 command='

exit $fail
