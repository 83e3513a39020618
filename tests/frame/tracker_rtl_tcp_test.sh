#!/usr/bin/env bash
# The tracker on an rtl_tcp server: the stand-in serves the recorded IQ at
# real speed and drops each connection after a second of it. The tracker tunes every new
# connection, decodes the site across the drops, tells row 43 (standard
# error, headless) that the server is connected again and the frequency
# error, and puts the frequency error in the decoder_state event.
set -u
build=$(cd "$1" && pwd)
doubles=$(cd "$(dirname "$0")/../doubles" && pwd)
. "$doubles/shell_test.sh"
skip_unless_installed "" python3
recording="$(cd "$(dirname "$0")/../../.." && pwd)/shared/testdata/edacs/dsd-neo/tests/fixtures/iq/edacs.iq"
[ -f "$recording" ] || { echo "skipped: $recording not found"; exit 0; }
open_work_folder
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start_helper python3 "$doubles/rtl_tcp_server.py" "$recording" commands --drop-after 96000 \
  --real-speed 48000 >port
wait_for 50 test -s port || { echo "FAIL: the stand-in did not start"; exit 1; }
port=$(head -1 port)

TRACKSCREEN=none TRACKSCAN=NONE TRACKSCANPORT=None TRACKIQ="rtl_tcp:127.0.0.1:$port" TRACKIQRATE=48000 \
  TRACKIQCENTER=851.375 TRACKIQGAIN=40 TRACKEVENTS=events.jsonl "$build/zembrix" </dev/null >/dev/null 2>screen.txt &
tracker=$!
helpers+=("$tracker")
wait_for 300 grep -q '^4 connected' commands || fail "no fourth connection: $(cat commands)"
wait_for 300 grep -q '"frequency_error_hz"' events.jsonl || fail "no frequency error in the events"
# Row 43 tells it after the notices of the drops queued before it.
wait_for 300 grep -q "IQ control channel found [-+][0-9]* Hz off" screen.txt || fail "no frequency figure on row 43"
kill -TERM "$tracker"
wait "$tracker"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code"

for connection in 1 2 3 4; do
  for command in "set_sample_rate 48000" "set_frequency 851375000" "set_gain_mode 1" "set_gain 400"; do
    grep -qx "$connection $command" commands || fail "connection $connection was not sent $command"
  done
done
grep -q '"event":"site_confirmed"' events.jsonl || fail "no site confirmed"
# Said only of a connection made again: the first one is not told.
grep -q "rtl_tcp:127.0.0.1:$port: connected" screen.txt || fail "the reconnection was not told: $(cat screen.txt)"

[ "$failures" -eq 0 ] && echo "the tracker followed the rtl_tcp server across its drops"
exit "$failures"
