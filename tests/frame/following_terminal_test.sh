#!/usr/bin/env bash
# Call following as a user runs it: the tracker in a terminal of 80x43 (tmux)
# on a generated site where group 100 (priority 10) talks, group 201
# (priority 20) competes, and then patch 400 (priority 5, from the group file)
# is called. The receiver must go to group 100's channel, stay there against
# the worse call, follow the patch call, and park at exit; the "*" must be on
# the patch call's row.
#   serial: an AR8000 on a pseudo-terminal; every byte it gets is checked.
#   rigctl: RIGCTL against a loopback listener; its F lines are checked.
set -u
build=$(cd "$1" && pwd)
mode=$2
. "$(dirname "$0")/../doubles/terminal.sh"
. "$(dirname "$0")/../doubles/follow_scene.sh"
skip_unless_installed "" tmux python3
open_terminal follow

fail() {
  echo "FAIL: $*"
  exit 1
}

make_follow_scene || fail "zembrix-synth made no scene"
park=854.0000

receiverSettings=()
if [ "$mode" = serial ]; then
  start_pty_receiver "$work/device" "$work/received" || fail "no pseudo-terminal"
  receiverSettings=(TRACKSCAN=AR8000 TRACKSCANPORT=COM2 "TRACKCOM2=$(cat "$work/device")")
else
  # A receiver program's remote-control port: records the lines it is sent and accepts each.
  cat >"$work/listener.py" <<'EOF'
import os, socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
with open(sys.argv[1] + ".new", "w") as port:
    port.write(str(server.getsockname()[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as received:
    while True:
        peer, _ = server.accept()
        with peer, peer.makefile("rb") as lines:
            for line in lines:
                received.write(line)
                peer.sendall(b"RPRT 0\n")
EOF
  : >"$work/received"
  start_helper python3 "$work/listener.py" "$work/port" "$work/received"
  wait_for 100 test -f "$work/port" || fail "no listener"
  receiverSettings=(TRACKSCAN=RIGCTL TRACKSCANPORT=None "TRACKSCANHOST=127.0.0.1:$(cat "$work/port")")
fi

# The audio drives the pin of the slicer port (COM1), which then needs no device.
start_tracker "$work" TRACKSLICERAUDIO="$work/follow.wav" TRACKSLICERPORT=COM1 TRACKSCANPARK=$park \
  "${receiverSettings[@]}"

# The scene's last message, radio 4321 (#10E1) joining group 306, in the detail log.
scene_played() { grep -q "#10E1 Af-> #0132 Water" <<<"$(screen_text)"; }
wait_for 200 scene_played || { screen_text; fail "the scene was not played to its end"; }

# Both groups' calls are still on their channels; the "*" is in column 12 of
# the patch call's row, shown as a call to the patch with its title, and of no other row.
text=$(screen_text)
grep -Eq "^  v$fire.10 Fire Dispatch +#0064 G " <<<"$text" || { echo "$text"; fail "group 100's call is not shown"; }
grep -Eq "^  v$police.20 Police Main +#00C9 G " <<<"$text" || { echo "$text"; fail "group 201's call is not shown"; }
grep -Eq "^  v$patch.05 Storm Net etc +Patch=#0190 P " <<<"$text" ||
  { echo "$text"; fail "the patch's call is not shown as a call to the patch"; }
grep -q "^  v$patch\*" <<<"$text" || { echo "$text"; fail "no \"*\" on the patch call's row"; }
[ "$(grep -Ec '^.{11}\*' <<<"$text")" = 1 ] || { echo "$text"; fail "the \"*\" is on more than one row"; }
# The listener's "RPRT 0" is taken as the acceptance it is.
! grep -q "refused a command" <<<"$text" || { echo "$text"; fail "an accepted command is shown as refused"; }

# What the receiver is sent for a frequency text (MHz), added to a file.
if [ "$mode" = serial ]; then
  command_for() { printf 'RF0%s00\r' "${1/./}"; }
else
  command_for() { printf 'F %d\n' "$((10#${1/./} * 100))"; }
fi
add_commands() {
  local file=$1
  shift
  for frequency in "$@"; do command_for "$frequency" >>"$file"; done
}

# Parked when the placeholder system's screen is drawn and again for the
# site's, then group 100's channel (never group 201's) and the patch's.
expected="$work/expected"
if [ "$mode" = serial ]; then
  printf 'DD\rMD1\rAT0\rST012500\r' >"$expected"
  add_commands "$expected" $park $park $fire $patch
  wait_for 50 received_is "$expected" ||
    { show_received "$expected"; fail "not start-up, two parks, group 100's channel and the patch's channel"; }
else
  # The connection is made in the background: a park sent before it is lost,
  # and the peer is sent the latest command when it connects.
  add_commands "$work/one-park" $park $fire $patch
  add_commands "$expected" $park $park $fire $patch
  either_is() { received_is "$work/one-park" || received_is "$expected"; }
  wait_for 50 either_is || { show_received "$expected"; fail "not the parks, group 100's channel and the patch's"; }
  received_is "$expected" || mv "$work/one-park" "$expected"
fi

ctrl_c_tracker "$work" || fail "Ctrl-C did not end the tracker"
[ "$(tracker_exit "$work")" = "exit 0" ] || { cat "$work/stderr"; fail "the tracker ended with $(tracker_exit "$work")"; }
# At exit the receiver is parked (the system goes first), then let go.
add_commands "$expected" $park
[ "$mode" = serial ] && printf 'EX\r' >>"$expected"
wait_for 50 received_is "$expected" || { show_received "$expected"; fail "not parked and let go at exit"; }
echo ok
