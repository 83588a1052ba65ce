#!/usr/bin/env bash
# The setup's main road under wine: a package made by ompack on the x86_64 stub, with the
# marked test program as its command entry, run as a user would; what the program saw and
# the exit codes compared here. Usage:
#   setup_winetest.sh WINETEST_SH PREFIX OMPACK STUB MARKED STUB_DRIVER WORKDIR
# (the stub's Windows test driver launches programs, presses their boxes and observes the agent)
set -euo pipefail
wt=$1 prefix=$2 ompack=$3 stub=$4 marked=$5 driver=$6 work=$7
source "$(cd "$(dirname "$0")" && pwd)/wine_checks.sh"
windows_to_unix() {   # C:\x\y -> PREFIX/drive_c/x/y ; Z:\x -> /x
  local p=${1//\\//}
  case $p in
    [Cc]:/*) printf '%s/drive_c/%s' "$prefix" "${p:3}" ;;
    [Zz]:/*) printf '/%s' "${p:3}" ;;
    *) printf '%s' "$p" ;;
  esac
}

cp "$marked" src/marked.exe
printf 'read me\r\n' >src/readme.txt
python3 -c 'import sys; sys.stdout.write("table row\n" * 30000)' >src/table.bin
report="Z:$work/report.txt"
"$ompack" pack setup.exe --program "$stub" \
  --entry "marked.exe*report=$report exit=42" src/marked.exe --stored readme.txt src/readme.txt \
  --entry 'sub\dir\table.bin' src/table.bin
# The temporary folder is named after the low 16 bits of the setup's DOS time.
setup_dir=SETUP_$(python3 -c '
import os, time
t = time.localtime(os.stat("setup.exe").st_mtime)
print((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2))')

echo "== main road"
runrc setup.exe /hide first "second arg"
check "the program's exit code is the setup's" test "$rc" = 42
check "the program wrote its report" test -s report.txt
tr -d '\r' <report.txt >report.lf && mv report.lf report.txt
sed 's/^/    > /' report.txt || true
cmdline=$(sed -n 's/^cmdline=//p' report.txt)
folder=$(sed -n 's/^folder=//p' report.txt)
origin="Z:${work//\//\\}\\setup.exe"
ran_from_setup_dir() { [[ $folder == *"\\$setup_dir\\" ]]; }
line_starts_right() { [[ $cmdline == "\"${folder}marked.exe\" /hide first \"second arg\" report=$report exit=42 /TH_ID=_"* ]]; }
line_ends_right() { [[ $cmdline =~ \ /TH_ID=_[0-9]+\ /OriginExe=\"(.*)\"$ ]] && [[ ${BASH_REMATCH[1]} == "$origin" ]]; }
check "it ran from TEMP\\$setup_dir" ran_from_setup_dir
check "its line: quoted path, arguments, then the entry's" line_starts_right
check "its line ends with the thread tag and the quoted origin" line_ends_right
check "the atom exists while it runs" grep -qx 'atom=1' report.txt
fnv() { python3 -c '
import sys
h = 2166136261
for b in open(sys.argv[1], "rb").read():
    h = ((h ^ b) * 16777619) & 0xFFFFFFFF
print("%08x" % h)' "$1"; }
check "it sees the files, byte for byte" grep -qxF -e "file=readme.txt 9 $(fnv src/readme.txt)" report.txt
check "it sees the subfolder's file" grep -qxF -e "file=sub\dir\table.bin 300000 $(fnv src/table.bin)" report.txt
check "the temporary folder is gone" test ! -e "$(windows_to_unix "$folder")"

echo "== whole exit codes and a temporary folder with a blank"
"$ompack" pack code300.exe --program "$stub" --entry "marked.exe*report=$report exit=300" src/marked.exe
mkdir -p "$prefix/drive_c/tmp dir"
cp "$marked" "$prefix/drive_c/tmp.exe"   # what an unquoted "C:\tmp dir\..." would start
rm -f report.txt
runrc "$driver" Launch 'C:\tmp dir' "Z:$work/code300.exe" /hide
check "the launcher sees the full exit code 300" has 'exit=300'
check "the program ran from the folder with the blank" grep -q '^folder=C:\\tmp dir\\SETUP_' <(tr -d '\r' <report.txt)
rm -f "$prefix/drive_c/tmp.exe"

echo "== shortcuts after the program took over"
mkdir -p links
"$ompack" pack links/setup.exe --program "$stub" --update "http://127.0.0.1:1/" product.info Agent.exe T 0 \
  --entry "marked.exe*take" src/marked.exe
printf x >links/startup.lnk
printf x >links/update.lnk
printf '[UnInstall]\r\nStartUpLink=Z:%s\\links\\startup.lnk\r\nCheckforNewUpdateLink=Z:%s\\links\\update.lnk\r\n' \
  "${work//\//\\}" "${work//\//\\}" >links/product.original
printf '[NewSetup]\r\nRemoveStartUpShortcut=1\r\n' >links/product.info
runrc links/setup.exe /hide
check "the start-up shortcut goes once the program took the atom" test ! -e links/startup.lnk
check "the update shortcut stays without its switch" test -e links/update.lnk

echo "== exit code 259"
"$ompack" pack still.exe --program "$stub" --entry "marked.exe*exit=259" src/marked.exe
runrc still.exe /hide
check "a program ending with 259 ends the run with 259 (low byte 3)" test "$rc" = 3

echo "== the started program's dialog window"
"$ompack" pack held.exe --program "$stub" --entry "marked.exe*hold=4000 exit=7" src/marked.exe
start=$(date +%s)
runrc held.exe /hide
check "a held dialog window keeps the runtime waiting" test "$rc" = 7 -a $(($(date +%s) - start)) -ge 4

echo "== damaged package"
"$ompack" pack damaged.exe --program "$stub" --entry "marked.exe*report=$report exit=42" src/marked.exe \
  --entry victim.bin src/table.bin
python3 -c '
p = bytearray(open("damaged.exe", "rb").read())
p[len(p) - 74 - 500] ^= 0xFF
open("damaged.exe", "wb").write(p)'
# press_run BUTTON PROGRAM ARGS...: run PROGRAM (here) as the driver's child, which reads the box
# it shows into box.txt and presses BUTTON; $rc is the program's exit code. The driver finds
# the box only because its child shares its desktop: a program started apart from the shell
# may get a desktop of its own.
press_run() {
  rm -f report.txt
  runrc "$driver" PressBox "$1" "Z:$work/$2" "${@:3}"
  printf '%s\n' "$out" | grep '^box: ' >box.txt || true
}
press_run '&OK' damaged.exe /hide
check "the Bad CRC box" grep -q '^box: caption=Error text=Bad CRC!//This indicates' box.txt
check "nothing started" test ! -e report.txt
check "a non-zero exit code" test "$rc" = 1

echo "== setup variants"
printf 'not a program' >src/broken.exe
"$ompack" pack broken.exe --program "$stub" --entry 'broken.exe*' src/broken.exe
runrc broken.exe /hide
check "a marked program that cannot start: exit code 1" test "$rc" = 1
# A small package named by /SpanDiskFName1=, its checksum broken.
"$ompack" pack small.pkg --program src/readme.txt --stored 'marked.exe*' src/readme.txt
python3 -c '
p = bytearray(open("small.pkg", "rb").read())
p[20] ^= 0x01
open("small.pkg", "wb").write(p)'
press_run '&OK' setup.exe /hide "/SpanDiskFName1=Z:$work/small.pkg"
check "a bad checksum: the Bad CRC box" grep -q '^box: caption=Error text=Bad CRC!' box.txt
check "a bad checksum: exit code 1, nothing started" test "$rc" = 1 -a ! -e report.txt
# The temporary-drive question, answered No: nothing is extracted or started.
"$ompack" pack drive.exe --program "$stub" --flags 1 --entry "marked.exe*report=$report" src/marked.exe
press_run '&No' drive.exe
check "the drive question names the drive and the space" \
  grep -q '^box: caption=Confirm text=Ombrel will extract files to your Temp Drive (C:)//.*Estimated space required.*Continue with Setup?' box.txt
check "No: nothing started, exit code 0" test "$rc" = 0 -a ! -e report.txt
# The agent program lands beside the files.
"$ompack" pack creates.exe --program "$stub" --creates-agent --update "http://127.0.0.1:1/" p.info Agent.exe T 0 \
  --entry "marked.exe*report=$report" src/marked.exe
runrc creates.exe /hide
check "the agent beside the files" grep -q '^file=Agent.exe [0-9]' <(tr -d '\r' <report.txt)
# A span set relaunches from the temporary folder as Y_ with the first part named.
"$ompack" pack span.exe --program "$stub" --flags 4
head -c 30000 src/table.bin >src/t1
tail -c +30001 src/table.bin >src/t2
"$ompack" pack span.exe.001 --program "$stub" --flags 6 --entry 'sub\dir\table.bin' src/t1
: >src/empty
"$ompack" pack span.exe.002 --program src/empty --later-part --flags 4 --stored 'sub\dir\table.bin' src/t2 \
  --entry "marked.exe*report=$report" src/marked.exe
rm -f report.txt
runrc span.exe /hide
# The copy runs on after the setup returned; its report is whole once its last line is there.
for _ in $(seq 300); do grep -q '^atom=' report.txt 2>/dev/null && break; sleep 0.2; done
tr -d '\r' <report.txt >report.lf 2>/dev/null && mv report.lf report.txt || true
sed 's/^/    > /' report.txt 2>/dev/null || true
span_line=$(sed -n 's/^cmdline=//p' report.txt 2>/dev/null || true)
check "the span copy ran the program with the whole file" grep -qxF -e "file=sub\dir\table.bin 300000 $(fnv src/table.bin)" report.txt
check "its line has no span switch" sh -c 'case "$1" in *SpanCdLvl*|*SpanDiskFName1*) exit 1;; esac' sh "$span_line"
span_origin="/OriginExe=\"Z:${work//\//\\}\\span.exe\""
check "its line has one origin, the setup" test "$(grep -o '/OriginExe=' <<<"$span_line" | wc -l)" = 1
check "naming the setup" grep -qF -e "$span_origin" <<<"$span_line"

# Confirming a download: the question carries the size; No ends silently.
"$ompack" pack confirm.exe --program "$stub" --web "http://127.0.0.1:1/files" full.exe 1 WEB-4711 5242880 \
  --web-installer --confirm-download
press_run '&No' confirm.exe
check "the download question with its size" grep -q '^box: caption=Confirm text=INTERNET DOWNLOAD//.*Size: 5.00 MB' box.txt
check "No ends silently with 0" test "$rc" = 0

echo "== agent window and switches"
mkdir -p "agent dir"
"$ompack" pack "agent dir/Agent.exe" --program "$stub" --agent --flags 16 \
  --update "http://127.0.0.1:1/" product.info Agent.exe TOKEN 0 --setting English Charset 177
runrc "$driver" ObserveAgent "Z:$work/agent dir/Agent.exe"
check "the plain agent ends after forwarding" has 'plain exit=0'
check "the X_ copy's window has its class" has 'xwindow=1'
check "the observer hears 50 (the copy's window) and 51 (1125)" \
  sh -c 'printf "%s\n" "$1" | grep -qx "code=50 value=x-window" && printf "%s\n" "$1" | grep -qx "code=51 value=1125"' sh "$out"
check "a written probe interval reads back" has 'interval=3600'
check "in the ORIGINAL file" grep -q '^ProbeSecondsInterval=3600' "agent dir/product.original"
check "a second start ends at once with 0" has 'second start exit=0'
check "charset 177: the status text at 122" has 'child=Static x=122 y=20 w=340 ex=-'
check "charset 177: the ticker at 70" has 'child=msctls_progress32 x=70 y=20 w=46 ex=-'
check "the progress bar at 70, 38" has 'child=msctls_progress32 x=70 y=38 w=392 ex=-'
check "the close ends the loop and the observer hears 43" has 'closed=1 code43=1'
check "the debug log beside the agent" grep -q 'HandleParamOK() --- End' "agent dir/X_Agent.log"
check "/STOP= forwarded to the copy" grep -q 'PostProcessMessage(wm_ShutDown) to: .*X_Agent.exe' "agent dir/X_Agent.log"
check "/TEST= forwarded to the copy" grep -q 'PostProcessMessage(wm_AgentMsg) to: .*X_Agent.exe - AU_PerformUpdateCycle (2)' \
  "agent dir/X_Agent.log"

echo "== web installer"
tools=$(cd "$(dirname "$0")" && pwd)
mkdir -p served
python3 "$tools/http_testserver.py" served port.txt requests.log &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s port.txt ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat port.txt)"
temp=$(windows_to_unix "${folder%\\SETUP_*}")   # the prefix's temporary folder
# The real setup carries the web token the installer expects; "other.exe" another one.
"$ompack" pack served/full.exe --program "$stub" --web "$base/files" full.exe 0 WEB-4711 0 \
  --entry "marked.exe*report=$report exit=42" src/marked.exe
"$ompack" pack served/other.exe --program "$stub" --web "$base/files" other.exe 0 WEB-0815 0 \
  --entry "marked.exe*report=$report exit=42" src/marked.exe
web() {   # web NAME URL FILE ALWAYS: a web installer for FILE under URL
  "$ompack" pack "$1" --program "$stub" --web "$2" "$3" "$4" WEB-4711 0 --web-installer
}
web_run() {   # web_run INSTALLER [box]: run it; with "box" the driver presses the box it shows
  rm -f report.txt box.txt
  : >requests.log
  : >box.txt
  if [ "${2:-}" = box ]; then
    press_run '&OK' "$1" /hide
  else
    runrc "$1" /hide
  fi
}

web webinst.exe "$base/files" full.exe 1
web_run webinst.exe
check "downloaded and run" test "$rc" = 42 -a -s report.txt
check "from the loopback server" grep -qx 'GET /files/full.exe' requests.log
check "the download is deleted afterwards" test ! -e "$temp/full.exe"

mkdir -p beside
web beside/webinst.exe "$base/files" full.exe 0
cp served/full.exe beside/full.exe
web_run beside/webinst.exe
check "a setup beside it runs without a request" test "$rc" = 42 -a ! -s requests.log

web mismatch.exe "$base/files" other.exe 1
web_run mismatch.exe box
check "token mismatch: Bad Secret Token!" grep -q '^box: caption=Error text=Bad Secret Token!' box.txt
check "token mismatch: nothing runs, exit code 1" test "$rc" = 1 -a ! -e report.txt

web missing.exe "$base/files" nothing.exe 1
web_run missing.exe box
check "404: the 404 text" grep -q '^box: caption=Error text=404 File Not Found...////URL:  http://127.0.0.1:[0-9]*/files/nothing.exe.' box.txt

cp served/full.exe "$temp/full.exe"   # an older complete setup of that name
web short.exe "$base/short" full.exe 1
web_run short.exe box
check "truncated: the download error, not the token" grep -q '^box: caption=Error text=full.exe --- Incomplete download' box.txt
check "truncated: the older setup does not run" test "$rc" = 1 -a ! -e report.txt

# The first close during a download only aborts it.
web slow.exe "$base/slow" full.exe 1
runrc "$driver" CloseDuringDownload "Z:$work/slow.exe" "Z:${work//\//\\}\\slow.exe"
check "the first close leaves the window" has 'still open=1'
check "and aborts the download" has 'box=Download Aborted'
check "which ends the setup with 1" has 'exit=1'

exit $fail
