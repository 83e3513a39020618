#!/usr/bin/env bash
# TRACKEVENTS on a FIFO, with the real tracker in a terminal of 80x43 (tmux)
# on the 2 s recording of site 2: a reader that is killed, one that is
# stopped with the pipe full, none at all; then a FIFO where an ID file
# belongs, and "-" while the screen is on standard output.
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/terminal.sh"
need_site_recording
skip_unless_installed "" tmux python3
open_terminal events
failures=0
fail() {
  echo "FAIL ($session): $*"
  screen_text
  failures=$((failures + 1))
}

# reader FIFO OUT [stuck]: reads the FIFO into OUT; stuck: fills the pipe
# instead, says so in OUT.full, and stops itself without reading.
cat >"$work/reader.py" <<'PYTHON'
import os, signal, sys
fifo, out = sys.argv[1], sys.argv[2]
if sys.argv[3:] == ["stuck"]:
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    try:
        while True:
            os.write(writer, b"\n" * 4096)
    except BlockingIOError:
        pass
    os.close(writer)
    open(out + ".full", "w").close()
    os.kill(os.getpid(), signal.SIGSTOP)
    sys.exit(0)
with open(fifo, "rb", buffering=0) as events, open(out, "ab", buffering=0) as copy:
    while True:
        block = events.read(4096)
        if not block:
            break
        copy.write(block)
PYTHON

site_shown() { screen_has "^SysId: 0002" && screen_has "^  v0x009 .*#02FD G"; }
settings=(TRACKSLICERAUDIO="$recording" TRACKSCAN=NONE TRACKSCANPORT=None TRACKEVENTS=events.fifo)

# new_case NAME: $dir with a FIFO events.fifo; the session is NAME.
new_case() {
  session=$1
  dir="$work/$1"
  mkdir "$dir"
  mkfifo "$dir/events.fifo"
}
quit_saving() {
  in_terminal send-keys -t "$session" q
  wait_for 50 screen_has "enter X to quit without saving" || fail "no quit prompt"
  in_terminal send-keys -t "$session" Q
  wait_for 100 test -f "$dir/exit" || fail "the tracker did not end after Q"
}
expect_saved_exit() {
  [ "$(tracker_exit "$dir")" = "exit 0" ] || fail "$(tracker_exit "$dir"), not exit 0: $(cat "$dir/stderr")"
  grep -q "^DESCR=E-GE$" "$dir/0002Sys.txt" 2>/dev/null || fail "site 2's system file was not saved"
}

# The reader is killed while the tracker runs: decoding goes on and row 43
# says why events are lost. The recording is played over and over on
# standard input, so that events keep coming after the kill.
new_case killed
python3 -c 'import sys, wave; sys.stdout.buffer.write(wave.open(sys.argv[1]).readframes(1 << 30))' "$recording" >"$work/site.raw"
start_helper python3 "$work/reader.py" "$dir/events.fifo" "$dir/read"
reader=$last_helper
tracker_folders+=("$session:$dir")
new_terminal "$session" "$dir" \
  "while cat '$work/site.raw'; do :; done | env TRACKENV= TRACKSLICERAUDIO=- TRACKSCAN=NONE TRACKSCANPORT=None \
   TRACKEVENTS=events.fifo '$build/zembrix' 2>'$dir/stderr'; echo \"exit \${PIPESTATUS[1]}\" >'$dir/exit'; sleep 60"
wait_for 150 site_shown || fail "site 2 and its call are not on the screen"
wait_for 100 test -s "$dir/read" || fail "the reader got no events"
kill "$reader"
wait_for 150 screen_has "failed: the reader went" || fail "row 43 does not say the reader went away"
[ ! -f "$dir/exit" ] || fail "the tracker ended when its reader went away: $(tracker_exit "$dir")"
quit_saving
expect_saved_exit

# The reader is stopped with the pipe full: Q still saves and ends, and the
# events it could not take are counted once the terminal is back.
new_case stopped
start_helper python3 "$work/reader.py" "$dir/events.fifo" "$dir/read" stuck
stuck=$last_helper
wait_for 100 test -f "$dir/read.full" || fail "the stuck reader did not fill its pipe"
start_tracker "$dir" "${settings[@]}"
wait_for 150 site_shown || fail "site 2 and its call are not on the screen"
quit_saving
expect_saved_exit
grep -q "TRACKEVENTS dropped [0-9]* events" "$dir/stderr" || fail "no count of the events dropped at the end: $(cat "$dir/stderr")"
kill -CONT "$stuck" 2>/dev/null

# No reader at the start: the screen comes up at once, and row 43 says why
# events are lost. (A reader that comes later is the output's own test: the
# recording's clock, and with it the events, stops at its end.)
new_case unread
start_tracker "$dir" "${settings[@]}"
wait_for 150 site_shown || fail "site 2 and its call are not on the screen"
wait_for 150 screen_has "no reader on events.fifo" || fail "row 43 does not say there is no reader"
ctrl_c_tracker "$dir" || fail "Ctrl-C did not end the tracker"
expect_saved_exit

# A FIFO where site 2's group file belongs stops the start with its name, and stays.
new_case fifo-group-file
mkfifo "$dir/0002Grp.txt"
start_tracker "$dir" TRACKSLICERAUDIO="$recording" TRACKSCAN=NONE TRACKSCANPORT=None
wait_for 150 screen_has "^cannot read Group file" || fail "no fatal message for the group file"
screen_has "^0002Grp.txt: not a regular file!" || fail "the fatal message does not name the file and why"
in_terminal send-keys -t "$session" Enter
wait_for 100 test -f "$dir/exit" || fail "the tracker did not end after Enter"
[ "$(tracker_exit "$dir")" = "exit 1" ] || fail "$(tracker_exit "$dir"), not exit 1"
[ -p "$dir/0002Grp.txt" ] || fail "the group file's FIFO was replaced"

# "-" would write the events over the screen.
session=standard-output
dir="$work/$session"
mkdir "$dir"
start_tracker "$dir" TRACKSLICERAUDIO="$recording" TRACKSCAN=NONE TRACKSCANPORT=None TRACKEVENTS=-
wait_for 100 test -f "$dir/exit" || fail "the tracker did not refuse TRACKEVENTS=-"
[ "$(tracker_exit "$dir")" = "exit 1" ] || fail "$(tracker_exit "$dir"), not exit 1"
screen_text | tr -d '\n' | grep -q "TRACKEVENTS: \"-\" (standard output) cannot be used while the screen is shown there" ||
  fail "no refusal naming TRACKEVENTS"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo ok
