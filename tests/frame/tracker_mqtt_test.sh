#!/usr/bin/env bash
# The tracker with TRACKMQTT as a user runs it: in a terminal of 80x43 (tmux)
# on the 2 s recording of site 2, against Debian's broker started here on a
# free loopback port. The site and its call arrive under zembrix/2/...; with
# no broker there, decoding goes on and row 43 says the broker is away.
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/terminal.sh"
. "$(dirname "$0")/../doubles/mosquitto_broker.sh"
need_site_recording
skip_unless_installed "(Debian packages tmux, mosquitto, mosquitto-clients, python3)" \
  tmux /usr/sbin/mosquitto mosquitto_sub python3
open_terminal mqtt
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }
start_tracker_for() {  # case name, broker address
  session=$1
  mkdir "$work/$1"
  start_tracker "$work/$1" TRACKSLICERAUDIO="$recording" TRACKSCAN=NONE TRACKSCANPORT=None TRACKMQTT="$2"
}
stop_tracker() {
  ctrl_c_tracker "$work/$case"
  [ "$(tracker_exit "$work/$case")" = "exit 0" ] || fail "Ctrl-C did not end the tracker with 0: $(cat "$work/$case/stderr")"
}

case=broker
start_broker
subscribe 'zembrix/#' "$work/received" || fail "the reader did not subscribe"
start_tracker_for "$case" "127.0.0.1:$broker_port"
# Site 2 and its group call 765 on channel 9, as the recording has them.
site_and_call() {
  grep -q '^zembrix/2/site_confirmed {.*"event":"site_confirmed","system":2,' "$work/received" &&
    grep -q '^zembrix/2/call_start {.*"channel":9,.*"target":765,' "$work/received"
}
wait_for 200 site_and_call || fail "no site 2 and call on channel 9 arrived: $(grep '^zembrix' "$work/received" | cut -c1-100)"
stop_tracker
wait_for 100 grep -q "Client auto-.* disconnected\." "$work/broker.log" || fail "the tracker did not leave the broker politely"

case=away
start_tracker_for "$case" "127.0.0.1:$(free_port)"
away_shown() { screen_text | grep -q "^TRACKMQTT: the broker at 127.0.0.1:[0-9]* is away (Connection refused)"; }
decoded() { screen_text | grep -q "^SysId: 0002"; }
wait_for 200 away_shown || fail "row 43 does not say the broker is away: $(screen_text | tail -3)"
wait_for 200 decoded || fail "decoding stopped without the broker: $(screen_text | head -3)"
stop_tracker

[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
