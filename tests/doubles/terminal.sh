# Sourced by the tests that run the real tracker in a terminal of 80x43 (a
# tmux server of the test's own). Needs $build, the build folder as an absolute path.
. "$(dirname "${BASH_SOURCE[0]}")/shell_test.sh"

# need_site_recording: $recording, the 2 s recording of site 2, or the test is skipped.
need_site_recording() {
  recording="$(dirname "${BASH_SOURCE[0]}")/../../../shared/testdata/edacs/dsd-neo/derived/edacs_discriminator_48k.wav"
  if [ ! -f "$recording" ]; then
    echo "skipped: the test recordings (../shared/testdata) are not beside this clone"
    exit 0
  fi
  recording=$(cd "$(dirname "$recording")" && pwd)/$(basename "$recording")
}

# open_terminal NAME: the work folder and the tmux server zembrix-NAME-PID;
# at exit a tracker still running is ended first, so it does not write its
# files into a folder being removed. Without tmux the test fails at once.
open_terminal() {
  if ! command -v tmux >/dev/null; then
    echo "FAIL: tmux is not installed"
    exit 1
  fi
  open_work_folder
  socket="zembrix-$1-$$"
  session=tracker
  tracker_folders=()
  at_exit end_running_trackers
  at_exit 'in_terminal kill-server 2>/dev/null'
}
in_terminal() { tmux -L "$socket" "$@"; }

# new_terminal SESSION FOLDER COMMAND: a detached 80x43 terminal running COMMAND in FOLDER.
new_terminal() { in_terminal new-session -d -s "$1" -x 80 -y 43 -c "$2" "$3"; }

# start_tracker FOLDER SETTING...: the tracker in session $session, in FOLDER,
# with TRACKENV empty and the settings given; its standard error goes to
# FOLDER/stderr and "exit CODE" to FOLDER/exit, and the pane stays open after.
start_tracker() {
  local folder=$1 settings
  shift
  printf -v settings '%q ' "$@"
  tracker_folders+=("$session:$folder")
  new_terminal "$session" "$folder" \
    "env TRACKENV= $settings'$build/zembrix' 2>'$folder/stderr'; echo \"exit \$?\" >'$folder/exit'; sleep 60"
}
end_running_trackers() {
  local entry
  for entry in "${tracker_folders[@]}"; do
    if [ ! -f "${entry#*:}/exit" ] && in_terminal has-session -t "${entry%%:*}" 2>/dev/null; then
      in_terminal send-keys -t "${entry%%:*}" C-c
      wait_for 50 test -f "${entry#*:}/exit"
    fi
  done
}
# ctrl_c_tracker FOLDER: Ctrl-C in session $session; false if the tracker did not end within 10 s.
ctrl_c_tracker() {
  in_terminal send-keys -t "$session" C-c
  wait_for 100 test -f "$1/exit"
}
# The "exit CODE" line of the tracker started in FOLDER.
tracker_exit() { cat "$1/exit" 2>/dev/null; }

screen_text() { in_terminal capture-pane -p -t "$session"; }
# screen_has ERE: the screen has a line that matches.
screen_has() { grep -Eq -- "$1" <<<"$(screen_text)"; }
response_row() { screen_text | sed -n 43p; }

# need_browser: headless Chromium and the Python that drives it (sets python), or the test is skipped.
need_browser() {
  skip_unless_installed "(Debian packages tmux, chromium, chromium-driver)" tmux chromium chromedriver
  # Debian's own Python, which has python3-selenium.
  python=/usr/bin/python3
  if ! "$python" -c "import selenium" 2>/dev/null; then
    echo "skipped: $python has no selenium (Debian package python3-selenium)"
    exit 0
  fi
}

keys() { in_terminal send-keys -t "$session" "$@"; }
menu_line() { screen_text | sed -n 42p; }
menu_shows() { grep -Fq -- "$1" <<<"$(menu_line)"; }

# wait_or_fail WHAT COMMAND...: waits up to 10 s for the command to hold, else
# fails naming WHAT (and $fail_context, when a script sets it) with the screen.
wait_or_fail() {
  local what=$1
  shift
  wait_for 100 "$@" && return 0
  echo "FAIL${fail_context:+ ($fail_context)}: $what"
  screen_text
  exit 1
}

# quit_saving FOLDER: Q at the quit prompt ends the tracker of FOLDER with 0.
quit_saving() {
  keys Q
  wait_or_fail "Q did not end the tracker" test -f "$1/exit"
  [ "$(tracker_exit "$1")" = "exit 0" ] && return 0
  echo "FAIL${fail_context:+ ($fail_context)}: Q ended the tracker with $(tracker_exit "$1")"
  cat "$1/stderr"
  exit 1
}

# start_pty_receiver DEVICE RECEIVED [link]: a receiver's end of a serial line,
# a raw pseudo-terminal whose master side appends every byte to RECEIVED
# (emptied first). Its slave's name is written to the file DEVICE, or with
# link, DEVICE is made a link to it as udev names an adapter. Ending the
# helper ($last_helper) closes the master. False if no device came within 10 s.
start_pty_receiver() {
  [ -f "$work/pty_receiver.py" ] || cat >"$work/pty_receiver.py" <<'PYTHON'
import os, pty, sys, tty
master, slave = pty.openpty()
tty.setraw(slave)
if sys.argv[3:] == ["link"]:
    os.symlink(os.ttyname(slave), sys.argv[1])
else:
    with open(sys.argv[1] + ".new", "w") as name:
        name.write(os.ttyname(slave))
    os.rename(sys.argv[1] + ".new", sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as received:
    while True:
        received.write(os.read(master, 4096))
PYTHON
  : >"$2"
  start_helper python3 "$work/pty_receiver.py" "$@"
  if [ "${3:-}" = link ]; then wait_for 100 test -L "$1"; else wait_for 100 test -f "$1"; fi
}

# received_is EXPECTED [RECEIVED]: the receiver got exactly the bytes of the file EXPECTED.
received_is() { cmp -s "$1" "${2:-$work/received}"; }
show_received() {
  echo "expected:"
  od -An -c "$1"
  echo "received:"
  od -An -c "${2:-$work/received}"
}
