#!/usr/bin/env bash
# zembrix-decode --mqtt as a user runs it, against Debian's broker started
# here on a free loopback port: a recording's events arrive under
# PREFIX/SYSTEM/KIND as the very lines --events writes, and a bad setting or a
# broker that is not there ends with code 1, naming the switch.
set -u
build=$1
. "$(dirname "$0")/../doubles/mosquitto_broker.sh"
skip_unless_installed "(Debian packages mosquitto, mosquitto-clients, python3)" /usr/sbin/mosquitto mosquitto_sub python3
open_work_folder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start_broker
port=$broker_port
subscribe 'county/north/#' "$work/received" ||
  fail "the reader did not subscribe: $(cat "$work/received" "$work/broker.log")"

"$build/zembrix-synth" --scene demo --seconds 20 "$work/demo.wav" 2>/dev/null || fail "synth"
mkdir "$work/system"
"$build/zembrix-decode" --system "$work/system" --events "$work/events" --mqtt "127.0.0.1:$port" \
  --mqtt-topic county/north "$work/demo.wav" >/dev/null 2>"$work/decode.err" || fail "decode: $(cat "$work/decode.err")"
count=$(wc -l <"$work/events")
[ "$count" -gt 20 ] || fail "only $count events"
published() { grep '^county/north/' "$work/received"; }
arrived() { [ "$(published | wc -l)" -ge "$count" ]; }
wait_for 200 arrived || fail "$(published | wc -l) of $count events arrived"
[ "$(published | wc -l)" -eq "$count" ] || fail "more arrived than were sent"
cmp -s <(published | cut -d' ' -f2-) "$work/events" || fail "the payloads are not the event lines"
expected_topics=$(sed 's/.*"event":"\([a-z_]*\)","system":\([0-9]*\),.*/county\/north\/\2\/\1/' "$work/events")
cmp -s <(published | cut -d' ' -f1) <(echo "$expected_topics") || fail "topics: $(published | cut -d' ' -f1 | sort -u)"
published | grep -q '^county/north/5/call_start {' || fail "no call under county/north/5/call_start"
grep -q "not published" "$work/decode.err" && fail "events lost: $(cat "$work/decode.err")"

# Refusals: each names its switch and why.
closed=$(free_port)
check_refusal() {  # expected code, expected message, options...
  local code=$1 message=$2
  shift 2
  "$build/zembrix-decode" "$@" "$work/demo.wav" >/dev/null 2>"$work/refusal"
  local got=$?
  [ "$got" -eq "$code" ] || fail "$*: exit code $got"
  grep -qF -- "$message" "$work/refusal" || fail "$*: $(cat "$work/refusal")"
}
check_refusal 1 'zembrix-decode: --mqtt: the port of "broker:0" should be 1 to 65535' \
  --system "$work/system" --mqtt broker:0
check_refusal 1 'zembrix-decode: --mqtt-topic: "county/+" should hold no MQTT wildcard (+ or #)' \
  --system "$work/system" --mqtt "127.0.0.1:$port" --mqtt-topic 'county/+'
check_refusal 1 'zembrix-decode: --mqtt: unknown host nowhere.invalid' --system "$work/system" --mqtt nowhere.invalid
check_refusal 1 "zembrix-decode: --mqtt: the broker at 127.0.0.1:$closed is away (Connection refused)" \
  --system "$work/system" --mqtt "127.0.0.1:$closed"
check_refusal 2 '--mqtt needs --system' --mqtt "127.0.0.1:$port"

[ "$failures" -eq 0 ] && echo "all MQTT tool checks passed"
exit "$failures"
