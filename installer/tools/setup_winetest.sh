#!/usr/bin/env bash
# The setup's main road under wine: a package made by ompack on the x86_64 stub, with the
# marked test program as its command entry, run as a user would; what the program saw and
# the exit codes compared here. Usage:
#   setup_winetest.sh WINETEST_SH PREFIX OMPACK STUB MARKED BOX_DRIVER WORKDIR
set -euo pipefail
wt=$1 prefix=$2 ompack=$3 stub=$4 marked=$5 boxdriver=$6 work=$7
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
check "it sees the files" grep -qxF -e 'file=readme.txt 9' report.txt
check "it sees the subfolder's file" grep -qxF -e 'file=sub\dir\table.bin 300000' report.txt
check "the temporary folder is gone" test ! -e "$(windows_to_unix "$folder")"

echo "== exit code 259"
"$ompack" pack still.exe --program "$stub" --entry "marked.exe*exit=259" src/marked.exe
runrc still.exe /hide
check "a program ending with 259 ends the run with 259 (low byte 3)" test "$rc" = 3

echo "== damaged package"
"$ompack" pack damaged.exe --program "$stub" --entry "marked.exe*report=$report exit=42" src/marked.exe \
  --entry victim.bin src/table.bin
python3 -c '
p = bytearray(open("damaged.exe", "rb").read())
p[len(p) - 74 - 500] ^= 0xFF
open("damaged.exe", "wb").write(p)'
rm -f report.txt
"$wt" run "$prefix" "$boxdriver" PressBox >box.txt 2>&1 &
presser=$!
runrc damaged.exe /hide
wait "$presser" || true
tr -d '\r' <box.txt | sed 's/^/    b /'
check "the Bad CRC box" grep -q '^box: caption=Error text=Bad CRC!//This indicates' box.txt
check "nothing started" test ! -e report.txt
check "a non-zero exit code" test "$rc" = 1

exit $fail
