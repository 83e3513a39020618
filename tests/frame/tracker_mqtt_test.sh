#!/usr/bin/env bash
# The tracker with TRACKMQTT as a user runs it: in a terminal of 80x43 (tmux)
# on the 2 s recording of site 2, against Debian's broker started here on a
# free loopback port. The site and its call arrive under zembrix/2/...; with
# no broker there, decoding goes on and row 43 says the broker is away.
set -u
build=$(cd "$1" && pwd)
recording="$(dirname "$0")/../../../shared/testdata/edacs/dsd-neo/derived/edacs_discriminator_48k.wav"
if [ ! -f "$recording" ]; then
  echo "skipped: the test recordings (../shared/testdata) are not beside this clone"
  exit 0
fi
for program in tmux /usr/sbin/mosquitto mosquitto_sub python3; do
  if ! command -v "$program" >/dev/null; then
    echo "skipped: $program is not installed (Debian packages tmux, mosquitto, mosquitto-clients, python3)"
    exit 0
  fi
done
recording=$(cd "$(dirname "$recording")" && pwd)/$(basename "$recording")
work=$(mktemp -d)
socket="zembrix-mqtt-$$"
pids=()
finish() {
  tmux -L "$socket" kill-server 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }
wait_for() {  # tenths of a second at most, then the condition
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
screen_text() { tmux -L "$socket" capture-pane -p -t "$case"; }
start_tracker() {  # case name, broker address
  mkdir "$work/$case"
  tmux -L "$socket" new-session -d -s "$case" -x 80 -y 43 -c "$work/$case" \
    "env TRACKENV= TRACKSLICERAUDIO='$recording' TRACKSCAN=NONE TRACKSCANPORT=None TRACKMQTT='$1' '$build/zembrix' 2>'$work/$case/stderr'; echo \"exit \$?\" >'$work/$case/exit'; sleep 30"
}
stop_tracker() {
  tmux -L "$socket" send-keys -t "$case" C-c
  wait_for 100 test -f "$work/$case/exit"
  [ "$(cat "$work/$case/exit" 2>/dev/null)" = "exit 0" ] || fail "Ctrl-C did not end the tracker with 0: $(cat "$work/$case/stderr")"
}

case=broker
port=$(free_port)
chmod 755 "$work"
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n' "$port" >"$work/broker.conf"
/usr/sbin/mosquitto -c "$work/broker.conf" 2>"$work/broker.log" &
pids+=($!)
wait_for 200 grep -q " running" "$work/broker.log" || { echo "FAIL: the broker did not start: $(cat "$work/broker.log")"; exit 1; }
# Line by line, so that its subscription shows as soon as it is made.
stdbuf -oL mosquitto_sub -d -h 127.0.0.1 -p "$port" -t 'zembrix/#' -F '%t %p' >"$work/received" &
pids+=($!)
wait_for 200 grep -q SUBACK "$work/received" || fail "the reader did not subscribe"
start_tracker "127.0.0.1:$port"
# Site 2 and its group call 765 on channel 9, as the recording has them.
site_and_call() {
  grep -q '^zembrix/2/site_confirmed {.*"event":"site_confirmed","system":2,' "$work/received" &&
    grep -q '^zembrix/2/call_start {.*"channel":9,.*"target":765,' "$work/received"
}
wait_for 200 site_and_call || fail "no site 2 and call on channel 9 arrived: $(grep '^zembrix' "$work/received" | cut -c1-100)"
stop_tracker
wait_for 100 grep -q "Client auto-.* disconnected\." "$work/broker.log" || fail "the tracker did not leave the broker politely"

case=away
start_tracker "127.0.0.1:$(free_port)"
away_shown() { screen_text | grep -q "^TRACKMQTT: the broker at 127.0.0.1:[0-9]* is away (Connection refused)"; }
decoded() { screen_text | grep -q "^SysId: 0002"; }
wait_for 200 away_shown || fail "row 43 does not say the broker is away: $(screen_text | tail -3)"
wait_for 200 decoded || fail "decoding stopped without the broker: $(screen_text | head -3)"
stop_tracker

[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
