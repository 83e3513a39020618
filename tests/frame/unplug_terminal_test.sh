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
for tool in tmux python3; do
  if ! command -v $tool >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done

work=$(mktemp -d)
socket="zembrix-unplug-$$"
helpers=()
finish() {
  if [ ! -f "$work/exit" ] && tmux -L "$socket" has-session 2>/dev/null; then
    tmux -L "$socket" send-keys C-c
    wait_for 50 test -f "$work/exit"
  fi
  tmux -L "$socket" kill-server 2>/dev/null
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT

wait_for() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
fail() {
  echo "FAIL: $*"
  exit 1
}

patch=852.0125
park=854.0000
cat >"$work/0005Sys.txt" <<EOF
Unplug Test Site
MAP=00000000
DISPOSITION=as
   851.0125,1,ffff,0
   851.2625,2,ffff,0
   851.5125,3,ffff,0
   $patch,5,ffff,0
EOF
cat >"$work/0005Grp.txt" <<'EOF'
;VER=3
0064,10,10,"Fire Dispatch",0,0,0
00c9,10,20,"Police Main",0,0,0
0131,10,30,"Roads",0,0,0
0132,10,40,"Water",0,0,0
0190,14,5,"Storm Net",0,0,0
EOF
"$build/zembrix-synth" --scene follow --seconds 0 "$work/follow.wav" || fail "zembrix-synth made no scene"

# The adapter: a pseudo-terminal whose master side records every byte; the
# link names its slave. Ending the helper closes the master.
cat >"$work/adapter.py" <<'EOF'
import os, pty, sys, tty
master, slave = pty.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as received:
    while True:
        received.write(os.read(master, 4096))
EOF
plug_in() {
  : >"$work/received"
  python3 "$work/adapter.py" "$work/ttyUSB0" "$work/received" &
  adapter=$!
  helpers+=($adapter)
  wait_for 100 test -L "$work/ttyUSB0" || fail "no pseudo-terminal"
}
unplug() {
  kill "$adapter"
  wait "$adapter" 2>/dev/null
  rm -f "$work/ttyUSB0"
}

tmux -L "$socket" new-session -d -x 80 -y 43 -c "$work" \
  "env TRACKENV= TRACKSLICERAUDIO='$work/follow.wav' TRACKSLICERPORT=COM1 TRACKSCANPARK=$park \
   TRACKSCAN=AR8000 TRACKSCANPORT=COM2 TRACKCOM2='$work/ttyUSB0' \
   '$build/zembrix' 2>'$work/stderr'; echo \"exit \$?\" >'$work/exit'; sleep 30"
screen_text() { tmux -L "$socket" capture-pane -p; }
response_row() { screen_text | sed -n 43p; }
command_for() { printf 'RF0%s00\r' "${1/./}"; }
received_is() { cmp -s "$1" "$work/received"; }
show_received() {
  echo "expected:"
  od -An -c "$1"
  echo "received:"
  od -An -c "$work/received"
}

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

tmux -L "$socket" send-keys C-c
wait_for 100 test -f "$work/exit" || fail "Ctrl-C did not end the tracker"
[ "$(cat "$work/exit")" = "exit 0" ] || { cat "$work/stderr"; fail "the tracker ended with $(cat "$work/exit")"; }
expected="$work/expected"
cp "$restarted" "$expected"
command_for $park >>"$expected"
printf 'EX\r' >>"$expected"
wait_for 50 received_is "$expected" || { show_received "$expected"; fail "not parked and let go through the new device"; }
echo ok
