#!/usr/bin/env bash
# The tracker run as a service runs it: TRACKSCREEN=none, no terminal at all
# (standard input /dev/null, the outputs to files), a generated recording of
# site 5, its events to a file and a service manager's notify socket. Each
# of SIGTERM, SIGINT and SIGHUP ends it with code 0 and the site's files
# saved; what the screen would show went to standard error as time-stamped
# lines; the manager heard it was ready, alive and stopping. A fatal ends it
# at once with its text on standard error, and without the setting and
# without a terminal it says how to run it headless.
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/shell_test.sh"
skip_unless_installed "" python3
open_work_folder
failures=0
fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}

"$build/zembrix-synth" --scene calls --seconds 3 --rate 48000 "$work/site5.wav" 2>/dev/null || { echo "FAIL: synth"; exit 1; }

# A service manager's socket: every datagram it gets, one a line, in FILE.
cat >"$work/manager.py" <<'PYTHON'
import os, socket, sys
manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
manager.bind(sys.argv[1])
with open(sys.argv[2], "a", buffering=1) as heard:
    while True:
        heard.write(manager.recv(4096).decode() + "\n")
PYTHON

stamped='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '

for signal in TERM INT HUP; do
  case=$signal
  dir="$work/$case"
  mkdir "$dir"
  start_helper python3 "$work/manager.py" "$dir/notify" "$dir/heard"
  wait_for 50 test -S "$dir/notify" || fail "no manager socket"
  (cd "$dir" && exec env -i PATH="$PATH" TRACKSCREEN=none TRACKSCAN=NONE TRACKSLICERAUDIO="$work/site5.wav" \
    TRACKEVENTS=events.jsonl NOTIFY_SOCKET="$dir/notify" WATCHDOG_USEC=400000 \
    "$build/zembrix" </dev/null >"$dir/stdout" 2>"$dir/stderr") &
  tracker=$!
  wait_for 150 grep -q "Status: Ended" "$dir/stderr" || fail "the recording's end never reached standard error"
  kill -"$signal" "$tracker"
  wait "$tracker"
  code=$?
  [ "$code" -eq 0 ] || fail "exit code $code"
  grep -q "^TITLE=\|^ d " "$dir/0005Sys.txt" 2>/dev/null || fail "site 5's system file not saved"
  grep -q '"site"' "$dir/events.jsonl" 2>/dev/null || fail "no site event in the event file"
  [ -s "$dir/stdout" ] && fail "standard output got $(wc -c <"$dir/stdout") bytes"
  grep -Evq "$stamped" "$dir/stderr" && fail "a line without its time: $(grep -Ev "$stamped" "$dir/stderr" | head -1)"
  grep -Eq "${stamped}SysId: 0005 " "$dir/stderr" || fail "site 5 not on standard error"
  grep -Eq "${stamped}Imported 0 Groups" "$dir/stderr" || fail "the bottom row's notice not on standard error"
  # The figures move with every refresh; the line comes only when the state does.
  states=$(grep -c "Status:" "$dir/stderr")
  [ "$states" -le 4 ] || fail "$states decoder status lines for one recording"
  for message in READY=1 WATCHDOG=1 STOPPING=1; do
    wait_for 20 grep -qx "$message" "$dir/heard" || fail "the manager never heard $message"
  done
  [ "$failures" -eq 0 ] || { echo "standard error:"; cat "$dir/stderr"; }
done

# run_fatal NAME EXPECTED_CODE EXPECTED_STDERR SETTING...: the tracker with
# standard input held open by a writer that never writes, so a wait for Enter
# would hang; it must end within 10 s.
mkfifo "$work/no-keys"
exec 7<>"$work/no-keys"
run_fatal() {
  case=$1
  local code expected=$2 text=$3
  shift 3
  dir="$work/$case"
  mkdir "$dir"
  (cd "$dir" && timeout 10 env -i PATH="$PATH" TRACKSCAN=NONE "$@" "$build/zembrix" <"$work/no-keys" >"$dir/stdout" 2>"$dir/stderr")
  code=$?
  [ "$code" -eq "$expected" ] || fail "exit code $code, not $expected"
  [ "$(cat "$dir/stderr")" = "$text" ] || fail "standard error: $(cat "$dir/stderr")"
}
run_fatal bad-setting 1 "zembrix: NEWRADIO should be numeric!!" TRACKSCREEN=none NEWRADIO=x5
run_fatal bad-screen-setting 1 "zembrix: TRACKSCREEN=curses is none or not set!" TRACKSCREEN=curses
mkdir "$work/bad-plan-files"
printf 'E-GE\nPLAN=7\n' >"$work/bad-plan-files/0005Sys.txt"
(cd "$work/bad-plan-files" && timeout 10 env -i PATH="$PATH" TRACKSCREEN=none TRACKSCAN=NONE \
  TRACKSLICERAUDIO="$work/site5.wav" "$build/zembrix" </dev/null >/dev/null 2>"$work/bad-plan-stderr")
code=$?
case=bad-plan
[ "$code" -eq 1 ] || fail "exit code $code"
grep -qx "zembrix: PLAN= values are 8, 9, 0, and S!" "$work/bad-plan-stderr" ||
  fail "standard error: $(cat "$work/bad-plan-stderr")"
run_fatal no-terminal 1 "zembrix: no terminal for the screen; set TRACKSCREEN=none to run without one" TERM=xterm

exec 7>&-
[ "$failures" -eq 0 ] && echo "ok"
exit "$((failures > 0))"
