#!/usr/bin/env bash
# The auto-update agent under wine: an agent folder (its path holds a blank) with the agent
# program made by ompack, the ORIGINAL file written here and the INFO, UPDATE and INFORM
# files served by the loopback HTTP server; the driver plays observer and user. Usage:
#   agent_winetest.sh WINETEST_SH PREFIX OMPACK STUB MARKED DRIVER VICTIM WORKDIR GROUP
# GROUP: update | shutdown | failures | inform | interactive | testmode | hostile
set -euo pipefail
wt=$1 prefix=$2 ompack=$3 stub=$4 marked=$5 driver=$6 victim=$7 work=$8/$9 group=$9
tools=$(cd "$(dirname "$0")" && pwd)
source "$tools/wine_checks.sh"

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
crlf() { sed 's/$/\r/'; }

mkdir -p served "agent dir"
python3 "$tools/http_testserver.py" served port.txt requests.log &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s port.txt ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat port.txt)"
token=TOKEN-38
agentdir="$work/agent dir"
wagentdir=$(winpath "$agentdir")
cp "$marked" src/marked.exe
report=$(winpath "$work/report.txt")

# The agent: debug log on, its update descriptor naming the loopback server.
"$ompack" pack "$agentdir/Agent.exe" --program "$stub" --agent --flags 16 \
  --update "$base/files" product.info Agent.exe "$token" 0

original() {   # original [KEY=VALUE of [OriginalSetup]]...: the ORIGINAL file, version 1 installed
  {
    echo '[OriginalSetup]'
    echo 'VersionOriginal=1'
    echo 'Stamp=6'
    echo 'ProbeSecondsInterval=86400'
    echo 'ProbeSecondsLast=0'
    echo 'ProgramName=Product'
    printf '%s\n' "$@"
    echo '[Directories]'
    echo "TargetDir=${target:-}"
    echo '[AutoUpdate]'
    echo 's11=Download PROG_NAME?'
    echo 's15=Please close PROG_NAME'
    echo 's21=No newer version.'
    echo 's22=Look for updates?'
  } | crlf >"$agentdir/product.original"
}
info() {   # info [KEY=VALUE of [NewSetup], or further sections]...: the served INFO file, by
           # default offering version 2 with stamp 7 and asking nothing (a key given wins)
  local d a given
  {
    echo '[NewSetup]'
    for d in VersionNew=2 Stamp=7 "DownloadURL_UPDATE=$base/files" RequestConfirmationBeforeDownload=0 \
             RequestConfirmationBeforeInstall=0 InformFinish=0; do
      given=0
      for a in "$@"; do [[ $a == "${d%%=*}="* ]] && given=1; done
      [ $given = 1 ] || echo "$d"
    done
    printf '%s\n' "$@"
  } | crlf >served/product.info
}
setup() {   # setup NAME [ompack options]: a setup package in served/ carrying the agent's token
  local name=$1
  shift
  "$ompack" pack "served/$name" --program "$stub" --update "$base/files" product.info Agent.exe "$token" 0 \
    --entry "marked.exe*report=$report take" src/marked.exe "$@"
}
size() { stat -c %s "served/$1"; }
clean=$wagentdir
victims=()   # the victim.exe programs the next observation starts before the agent
observe() {   # observe LIMIT_MS ANSWERS AGENT_ARGS...
  rm -f report.txt
  : >requests.log
  runrc "$driver" Observe "$1" "$2" "$clean" "${victims[@]/#/victim=}" "$wagentdir\\Agent.exe" "${@:3}"
  victims=()
}
log() { tr -d '\r' <"$agentdir/X_Agent.log" 2>/dev/null || true; }
key() { tr -d '\r' <"$agentdir/product.original" | sed -n "s/^$1=//p"; }
codes() { printf '%s\n' "$out" | sed -n 's/^code=\(4[0-2],[12]\)$/\1/p' | tr '\n' ' '; }

case $group in
update)
  echo "== an update end to end"
  setup product.exe
  info NameOfUpdateFile=product.exe "SizeOfUpdateFile=$(size product.exe)" "ShutDownMethod=Don't Shut Down"
  original
  observe 60000 "" /DELAY=0
  check "X_Agent.exe is made and started" grep -q 'Create X_ File' <(log)
  check "the X_ copy ended after restarting the agent" has 'x ended=1'
  order=$(uniq requests.log | tr '\n' ' ')
  check "the INFO file first, then the package (size query and download)" \
    test "$order" = "GET /files/product.info GET /files/product.exe "
  check "the package was fetched more than once (size, then download)" test "$(grep -c product.exe requests.log)" -ge 2
  tr -d '\r' <report.txt >report.lf 2>/dev/null && mv report.lf report.txt || true
  sed 's/^/    > /' report.txt 2>/dev/null || true
  cmdline=$(sed -n 's/^cmdline=//p' report.txt 2>/dev/null || true)
  check "the setup's program got /OriginalInfoFile= with the quoted INFO path" \
    grep -qF -e "/OriginalInfoFile=\"$wagentdir\\product.info\"" <<<"$cmdline"
  check "and /TH_ID=, /OriginExe= and /AutoUpdateProg" \
    sh -c 'case "$1" in *"/TH_ID=_"*"/OriginExe="*"/AutoUpdateProg"*) exit 0;; esac; exit 1' sh "$cmdline"
  check "the atom existed for it to take" grep -qx 'atom=1' report.txt
  check "VersionOriginal = 2" test "$(key VersionOriginal)" = 2
  check "Stamp = 7" test "$(key Stamp)" = 7
  check "ProbeSecondsLast with its readable companion" \
    sh -c '[ "$1" -gt 3900000000 ] && printf "%s" "$2" | grep -qE "^[0-9]{2}-[A-Z]{3}-[0-9]{4} [0-9:]{8}$"' sh \
    "$(key ProbeSecondsLast)" "$(key __ProbeSecondsLast)"
  check "ReAskSecondsLast" test -n "$(key ReAskSecondsLast)"
  check "the package is deleted" test ! -e "$agentdir/product.exe"
  check "the log: GetOkToPerformAU = 6 - OK" grep -q 'GetOkToPerformAU = 6 - OK' <(log)
  check "the log: Download START: the INFO file" grep -qF "Download START: $base/files\\product.info" <(log)
  check "observer: 40, 41, 42 around probe, download and install" \
    test "$(codes)" = "40,1 40,2 41,1 41,2 42,1 42,2 "
  check "the restarted agent was waiting to take over" grep -qiF "stopped $wagentdir\Agent.exe" <<<"$out"
  check "the agent restarts itself, quoted" \
    grep -qF ".. WinExec - \"$wagentdir\\Agent.exe\" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|" <(log)
  ;;
shutdown)
  add_victim() {   # add_victim DIR: a victim.exe there for the next observation. The observer
                   # starts it as its child, on its own desktop, where the agent looks for it
                   # (the shell's programs may each get a desktop of their own), and ends it.
    mkdir -p "$1"
    cp "$victim" "$1/victim.exe"
    rm -f "$1/victim.log"
    victims+=("$(winpath "$1")\\victim.exe")
  }
  shown() {   # shown DIR...: the observer saw each one's window before it started the agent
    local d
    for d in "$@"; do has "victim $(winpath "$d")\\victim.exe window=1" || return 1; done
  }
  vlog() { tr -d '\r' <"$1/victim.log" 2>/dev/null || true; }
  setup product.exe
  shut() {   # shut METHOD: the INFO file for an update that shuts the victim down by METHOD
    info NameOfUpdateFile=product.exe "SizeOfUpdateFile=$(size product.exe)" "ShutDownMethod=$1" \
      'RunningProcess=<InstallDir>victim.exe' RestartProcess=1
  }

  echo "== WM_CLOSE: the victim is closed and started again"
  one="$work/victim dir"
  target=$(winpath "$one") clean="$wagentdir;$(winpath "$one")"
  shut 'Using WM_CLOSE'
  original
  add_victim "$one"
  observe 60000 "" /DELAY=0
  vlog "$one" | sed 's/^/    v /'
  check "the victim's window showed before the agent started" shown "$one"
  check "the victim received WM_CLOSE (15, 255)" grep -qx 'WM_CLOSE 15 255' <(vlog "$one")
  check "and was started again" test "$(vlog "$one" | grep -c '^start')" = 2
  check "the update went through" test "$(key VersionOriginal)" = 2

  echo "== two victims of one name: only the configured one is reached"
  a="$work/victims a" b="$work/victims b"
  target=$(winpath "$a") clean="$wagentdir;$(winpath "$a");$(winpath "$b")"
  for method in 'Using WM_CLOSE' 'Using Terminate Process'; do
    shut "$method"
    original
    add_victim "$a"
    add_victim "$b"
    observe 60000 "" /DELAY=0
    check "$method: both windows showed before the agent started" shown "$a" "$b"
    check "$method: the configured victim ended" sh -c '! printf "%s\n" "$1" | grep -q "^stopped .*victims a"' sh "$out"
    check "$method: the other one still ran" has "stopped $(winpath "$b")\\victim.exe"
    check "$method: the other one got no close" sh -c '! grep -q WM_CLOSE "$1/victim.log"' sh "$b"
    if [ "$method" = 'Using WM_CLOSE' ]; then
      check "$method: the configured one got it" grep -q 'WM_CLOSE 15 255' <(vlog "$a")
    else
      check "$method: the configured one was ended without a close" sh -c '! grep -q WM_CLOSE "$1/victim.log"' sh "$a"
    fi
  done

  echo "== a message box asks the user to close the victim"
  target=$(winpath "$one") clean="$wagentdir;$(winpath "$one")"
  shut 'Issue a Message Box'
  original
  add_victim "$one"
  observe 60000 "kill:&OK" /DELAY=0
  check "the victim's window showed before the agent started" shown "$one"
  check "the box shows s15 with the program's name" grep -q '^box: .*Please close victim.exe' <<<"$out"
  check "while the victim runs" has 'victims running=1'
  check "the update went on once it was gone" test "$(key VersionOriginal)" = 2
  ;;
failures)
  echo "== a package with another token"
  "$ompack" pack served/other.exe --program "$stub" --update "$base/files" product.info Agent.exe OTHER-1 0 \
    --entry "marked.exe*report=$report take" src/marked.exe
  info NameOfUpdateFile=other.exe "SizeOfUpdateFile=$(size other.exe)"
  original
  observe 60000 "" /DELAY=0 /STOP=3
  check "the Bad Secret Token! box" grep -q '^box: .*Bad Secret Token!' <<<"$out"
  check "the file is deleted" test ! -e "$agentdir/other.exe"
  check "nothing ran" test ! -e report.txt
  check "VersionOriginal unchanged" test "$(key VersionOriginal)" = 1
  check "the log: ERROR: Bad Secret Token!" grep -q 'ERROR: Bad Secret Token!' <(log)

  echo "== a 404 page as UPDATE"
  page=$(python3 -c 'import sys, urllib.request as u
try: u.urlopen(sys.argv[1])
except Exception as e: print(len(e.read()))' "$base/files/missing.exe")
  info NameOfUpdateFile=missing.exe "SizeOfUpdateFile=$page"
  original
  observe 60000 "" /DELAY=0 /STOP=3
  check "the 404 text" grep -q "^box: .*404 File Not Found...////URL:  $base/files/missing.exe." <<<"$out"
  check "VersionOriginal unchanged" test "$(key VersionOriginal)" = 1

  echo "== download notices, only with confirmation on"
  setup product.exe
  notice() {   # notice SOURCE SIZE CONFIRM ANSWERS
    info "DownloadURL_UPDATE=$1" NameOfUpdateFile=product.exe "SizeOfUpdateFile=$2" \
      "RequestConfirmationBeforeDownload=$3"
    original
    observe 60000 "$4" /DELAY=0 /STOP=3
  }
  notice "$base/short" "$(size product.exe)" 1 '&Yes'
  check "s5 after a failed URL download" grep -qF "box: caption=Attention text=ATTENTION////$base/short/product.exe////Unable to Download File!" <<<"$out"
  notice "$base/short" "$(size product.exe)" 0 ''
  check "without confirmation: no box" sh -c '! printf "%s\n" "$1" | grep -q "^box:"' sh "$out"
  check "and nothing installed" test "$(key VersionOriginal)" = 1
  nowhere=$(winpath "$work/nowhere")
  notice "$nowhere" -1 1 '&Yes'
  check "s4 for a drive path" grep -qF "box: caption=Attention text=ATTENTION////$nowhere/product.exe////File not Found!" <<<"$out"
  rm -f "$agentdir"/product.exe.[0-9]*   # earlier downloads' part files: the close waits for this one's
  notice "$base/slow" "$(size product.exe)" 1 'close:&Yes'
  check "s3 after the user's abort" grep -qF 'box: caption=Attention text=ATTENTION////File Download Aborted!' <<<"$out"
  check "the log: ATTENTION: File Download Aborted!" grep -q 'ATTENTION: File Download Aborted!' <(log)

  echo "== a truncated INFO file"
  "$ompack" pack "$agentdir/Agent.exe" --program "$stub" --agent --flags 16 \
    --update "$base/short" product.info Agent.exe "$token" 0
  setup product.exe
  info NameOfUpdateFile=product.exe "SizeOfUpdateFile=$(size product.exe)"
  original
  observe 60000 "" /DELAY=0 /STOP=3
  check "state 0" grep -q 'GetOkToPerformAU = 0 - Error downloading .INFO file' <(log)
  check "nothing more fetched" test "$(grep -vc 'product.info' requests.log)" = 0
  ;;
inform)
  printf 'Version 2 is out.\r\nSee the web site.' >src/news.txt
  for t in "$token" OTHER-1; do
    echo "== an INFORM file with token $t"
    "$ompack" inform served/news.txt "$t" src/news.txt
    info '[General]' AutoInform=1 '[AutoInform]' NameOfInformFile=news.txt "SizeOfInformFile=$(size news.txt)" \
      DownloadURL_INFORM=http://127.0.0.1:1/get
    original
    observe 60000 "" /DELAY=0 /STOP=3
    if [ "$t" = "$token" ]; then
      check "the inform dialog: caption s34, the text, button s35" \
        has 'inform: caption=New Version text=Version 2 is out.//See the web site. button=Download'
      check "VersionOriginal recorded" test "$(key VersionOriginal)" = 2
    else
      check "a wrong token: Bad Secret Token!" grep -q '^box: .*Bad Secret Token!' <<<"$out"
      check "no inform dialog" sh -c '! printf "%s\n" "$1" | grep -q "^inform:"' sh "$out"
      check "VersionOriginal unchanged" test "$(key VersionOriginal)" = 1
    fi
  done
  ;;
interactive)
  echo "== a user's check with nothing newer"
  info VersionNew=1 NameOfUpdateFile=product.exe SizeOfUpdateFile=0
  original
  export DVX=918
  observe 60000 '&Yes' /TEST=2
  unset DVX
  check "the question before the probe" grep -q '^box: caption=Confirm text=Look for updates?' <<<"$out"
  check "the attention box: s21, then the state and reason" \
    grep -qF 'text=No newer version.////(3 - New version is not higher then old version)' <<<"$out"
  check "the copy ends by itself (the shut-down the check posts)" has 'x ended=1'
  ;;
testmode)
  reg() { "$wt" run "$prefix" reg "$@" >/dev/null 2>&1; }
  key_path='HKCU\Software\Vellick\Ombrel\AutoUpdate'
  trap 'kill "$server" 2>/dev/null || true; reg delete "$key_path" /f || true' EXIT
  mkdir -p "test src"
  info VersionNew=1
  cp served/product.info "test src/product.info"
  wtest=$(winpath "$work/test src")
  reg add "$key_path" /v TestMode /d 1 /f
  reg add "$key_path" /v TestModeURL /d "$wtest" /f
  echo "== test mode: today's date"
  reg add "$key_path" /v TestModeDate /d "$(LC_ALL=C date +%d-%b-%Y | tr a-z A-Z)" /f
  original
  observe 60000 '&Yes|&Yes|&Yes|&Yes' '/TRANSIENT=|1|255|255|255|255|255|255|255|' /STOP=12
  check "the question carries the test-mode note" \
    grep -q '^box: caption=Confirm text=Look for updates?//.*PLEASE NOTE - You are now running in Test Mode!' <<<"$out"
  probes=$(log | grep -F "Download START: $wtest\\product.info" | cut -c10-17)
  printf '%s\n' "$probes" | sed 's/^/    t /'
  # 5 s apart, not a day: a busy machine may only add the time a probe itself takes.
  check "probes of the test URL, 5 s apart" python3 -c '
import sys
t = [int(h) * 3600 + int(m) * 60 + int(s) for h, m, s in (x.split(":") for x in sys.argv[1].split())]
gaps = [b - a for a, b in zip(t, t[1:])]
sys.exit(0 if len(t) >= 2 and all(4 <= g <= 20 for g in gaps) else 1)' "$probes"
  check "none from the server" test ! -s requests.log
  echo "== test mode: yesterday's date"
  reg add "$key_path" /v TestModeDate /d "$(LC_ALL=C date -d yesterday +%d-%b-%Y | tr a-z A-Z)" /f
  rm -f "$agentdir/X_Agent.log"
  original
  observe 60000 '&Yes' '/TRANSIENT=|1|255|255|255|255|255|255|255|' /STOP=6
  check "the question has no note" sh -c '! printf "%s\n" "$1" | grep -q "Test Mode"' sh "$out"
  check "the probe went to the server" grep -qx 'GET /files/product.info' requests.log
  reg delete "$key_path" /f
  ;;
hostile)
  echo "== NameOfUpdateFile with a folder part"
  setup product
  # What "..\product" names beside the agent folder: it must neither run nor go.
  "$ompack" pack "$work/product" --program "$stub" --update "$base/files" product.info Agent.exe "$token" 0 \
    --entry "marked.exe*report=$(winpath "$work/outside.txt") take" src/marked.exe
  cp "$work/product" src/outside.copy
  info 'NameOfUpdateFile=..\product' "SizeOfUpdateFile=$(size product)" "ShutDownMethod=Don't Shut Down"
  original
  observe 60000 "" /DELAY=0
  check "the package was installed" grep -q '^atom=1' <(tr -d '\r' <report.txt)
  check "the file outside was not run" test ! -e outside.txt
  check "which is deleted" test ! -e "$agentdir/product"
  check "the file outside the agent folder stays" cmp -s "$work/product" src/outside.copy
  check "the ORIGINAL file keeps its keys" test "$(key ProgramName)" = Product -a "$(key VersionOriginal)" = 2
  check "the INFO file keeps its keys" grep -q '^VersionNew=2' <(tr -d '\r' <"$agentdir/product.info")

  echo "== NameOfUpdateFile naming a device, or a file Windows stores under another name"
  # setup.exe is what Windows would make of "setup.exe.": it must neither run nor go.
  printf 'keep me' >"$agentdir/setup.exe"
  for name in COM1 aux.txt setup.exe.; do
    setup "$name"
    info "NameOfUpdateFile=$name" "SizeOfUpdateFile=$(size "$name")" "ShutDownMethod=Don't Shut Down"
    original
    rm -f "$agentdir/X_Agent.log"
    observe 60000 "" /DELAY=0 /STOP=3
    check "$name: the probe passed" grep -q 'GetOkToPerformAU = 6 - OK' <(log)
    check "$name: the refusal is logged" grep -qF "ERROR: Bad file name: $name" <(log)
    check "$name: nothing ran" test ! -e report.txt
    check "$name: nothing installed" test "$(key VersionOriginal)" = 1
    check "$name: setup.exe is left alone" test "$(cat "$agentdir/setup.exe")" = 'keep me'
    check "$name: the agent, ORIGINAL and INFO files stay" \
      test -e "$agentdir/Agent.exe" -a -e "$agentdir/product.original" -a -e "$agentdir/product.info"
  done

  echo "== NameOfUpdateFile naming a file the agent keeps, in another case"
  # Each is served, so that a download would be possible. The probe itself records its
  # times and the new stamp in the ORIGINAL file (the profile writer drops blank lines);
  # everything else there must stay as it was.
  unrecorded() { tr -d '\r' <"$1" | grep -vE '^$|^(__)?(ProbeSecondsLast|ReAskSecondsLast)=|^Stamp='; }
  cp "$agentdir/Agent.exe" src/agent.copy
  for name in product.original PRODUCT.INFO agent.exe; do
    setup "$name"
    info "NameOfUpdateFile=$name" "SizeOfUpdateFile=$(size "$name")" "ShutDownMethod=Don't Shut Down"
    original
    cp "$agentdir/product.original" src/original.copy
    rm -f "$agentdir/X_Agent.log"
    observe 60000 "" /DELAY=0 /STOP=3
    check "$name: the probe passed" grep -q 'GetOkToPerformAU = 6 - OK' <(log)
    check "$name: the refusal is logged" grep -qF "ERROR: Bad file name: $name" <(log)
    # Every access is a probe request and the request itself: the INFO file's download is
    # one access, and so is the size query of the file named; its download would be another.
    check "$name: not downloaded, only its size asked" \
      test "$(grep -cxF "GET /files/$name" requests.log)" = "$(grep -cxF "GET /files/product.info" requests.log)"
    check "$name: nothing ran" test ! -e report.txt
    check "$name: the ORIGINAL file is unchanged but for the probe's record" \
      cmp -s <(unrecorded src/original.copy) <(unrecorded "$agentdir/product.original")
    check "$name: VersionOriginal stays 1" test "$(key VersionOriginal)" = 1
    check "$name: the INFO file is the one served" cmp -s served/product.info "$agentdir/product.info"
    check "$name: the agent program is unchanged" cmp -s src/agent.copy "$agentdir/Agent.exe"
  done
  ;;
*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac
exit $fail
