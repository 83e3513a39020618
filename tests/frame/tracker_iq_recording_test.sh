#!/usr/bin/env bash
# The tracker on a generated IQ span with TRACKRECORD: the calls on the
# channels inside the span are recorded from the span, one file each, while
# the call on a channel the system file puts outside it is counted and named
# on row 43 (standard error, headless) and in the decoder_state event.
set -u
build=$(cd "$1" && pwd)
doubles=$(cd "$(dirname "$0")/../doubles" && pwd)
. "$doubles/shell_test.sh"
skip_unless_installed "" soxi
open_work_folder
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'Demo County Site\nPLAN=8\n   851.0125,1\n   851.1125,2\n   851.1375,3\n   853.5000,4\n' >0005Sys.txt
"$build/zembrix-synth" --iq cu8 --iq-rate 960000 --iq-center 851.1 --iq-control 851.0125 --iq-channel 2=851.1125 \
  --iq-channel 3=851.1375 --iq-channel 4=851.2 --snr 20 --scene calls --seconds 8 span.cu8 2>/dev/null ||
  { echo "FAIL: no span"; exit 1; }

TRACKSCREEN=none TRACKSCAN=NONE TRACKSCANPORT=None TRACKIQ=span.cu8 TRACKIQFORMAT=cu8 TRACKIQRATE=960000 \
  TRACKIQCENTER=851.1 TRACKCONTROL=851.0125 TRACKRECORD=calls TRACKRECORDFORMAT=wav TRACKEVENTS=events.jsonl \
  "$build/zembrix" </dev/null >/dev/null 2>screen.txt &
tracker=$!
helpers+=("$tracker")
wait_for 300 grep -q "Status: Ended" screen.txt || fail "the span was not read to its end: $(cat screen.txt)"
kill -TERM "$tracker"
wait "$tracker"
code=$?
[ "$code" -eq 0 ] || fail "exit code $code"

grep -q "^.\{20\}1 call outside the span not recorded (LCN 4)$" screen.txt || fail "no notice on row 43: $(cat screen.txt)"
grep -q '"event":"decoder_state".*"record_outside_span":1' events.jsonl || fail "no count in decoder_state"
for target in 100 201; do
  recording=$(find calls -name "*-$target.wav")
  [ -n "$recording" ] || { fail "no recording of group $target"; continue; }
  [ -f "${recording%.wav}.json" ] || fail "no metadata beside $recording"
  told=$(grep -o "\"target\":$target,\"individual\":false,\"duration_ms\":[0-9]*" events.jsonl | grep -o '[0-9]*$')
  seconds=$(soxi -D "$recording")
  awk -v s="$seconds" -v ms="${told:-0}" 'BEGIN { exit !(s > 6 && s * 1000 - ms < 100 && ms - s * 1000 < 100) }' ||
    fail "$recording lasts $seconds s, its call ${told:-?} ms"
done
[ -z "$(find calls -name '*-305.*')" ] || fail "the call outside the span was recorded"

[ "$failures" -eq 0 ] && echo "the calls inside the span were recorded from it, the one outside counted"
exit "$failures"
