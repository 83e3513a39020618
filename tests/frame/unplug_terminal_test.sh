#!/usr/bin/env bash
# A serial receiver's adapter plugged in only after the tracker started, then
# unplugged and plugged in again, while the tracker runs in a terminal of
# 80x43 (tmux): the receiver's port is a link to a pseudo-terminal, as udev
# names an adapter. Missing at start, the response row says it is waited for;
# unplugged (the pty closed, the link gone), it says so once; plugged in (a new
# pty, the link back) it says the device is back, and the receiver is sent its
# start-up commands and then the channel it should be on. At exit it is parked
# and let go through the last device.
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/terminal.sh"
. "$(dirname "$0")/../doubles/follow_scene.sh"
skip_unless_installed "" tmux python3
open_terminal unplug

fail() {
  echo "FAIL: $*"
  exit 1
}

make_follow_scene || fail "zembrix-synth made no scene"
park=854.0000

# The adapter: a pseudo-terminal behind a link, as udev names it.
plug_in() { start_pty_receiver "$work/ttyUSB0" "$work/received" link || fail "no pseudo-terminal"; }
unplug() {
  kill "$last_helper"
  wait "$last_helper" 2>/dev/null
  rm -f "$work/ttyUSB0"
}

start_tracker "$work" TRACKSLICERAUDIO="$work/follow.wav" TRACKSLICERPORT=COM1 TRACKSCANPARK=$park \
  TRACKSCAN=AR8000 TRACKSCANPORT=COM2 TRACKCOM2="$work/ttyUSB0"
command_for() { printf 'RF0%s00\r' "${1/./}"; }

response_row_starts() { [[ "$(response_row)" == "${1:0:60}"* ]]; }
waiting="COM2 ($work/ttyUSB0): cannot open (No such file or directory), waiting for it"
wait_for 50 response_row_starts "$waiting" || { screen_text; fail "the response row does not tell the device is waited for"; }
scene_played() { grep -q "#10E1 Af-> #0132 Water" <<<"$(screen_text)"; }
wait_for 200 scene_played || { screen_text; fail "the scene was not played to its end"; }

# What a switched-on AR8000 is sent, then the patch call's channel.
restarted="$work/restarted"
printf 'DD\rMD1\rAT0\rST012500\r' >"$restarted"
command_for $patch >>"$restarted"
back="COM2 ($work/ttyUSB0): device back"
plug_in
wait_for 50 response_row_starts "$back" || { screen_text; fail "the response row does not tell the device is there"; }
wait_for 50 received_is "$restarted" || { show_received "$restarted"; fail "the receiver plugged in late was not started and sent the patch's channel"; }

unplug
gone="COM2 ($work/ttyUSB0): device gone (Input/output error), waiting for it"
wait_for 50 response_row_starts "$gone" || { screen_text; fail "the response row does not tell the device is gone"; }

plug_in
wait_for 50 response_row_starts "$back" || { screen_text; fail "the response row does not tell the device is back"; }
wait_for 50 received_is "$restarted" || { show_received "$restarted"; fail "the returning receiver was not started again and sent the patch's channel"; }

ctrl_c_tracker "$work" || fail "Ctrl-C did not end the tracker"
[ "$(tracker_exit "$work")" = "exit 0" ] || { cat "$work/stderr"; fail "the tracker ended with $(tracker_exit "$work")"; }
expected="$work/expected"
cp "$restarted" "$expected"
command_for $park >>"$expected"
printf 'EX\r' >>"$expected"
wait_for 50 received_is "$expected" || { show_received "$expected"; fail "not parked and let go through the new device"; }
echo ok
