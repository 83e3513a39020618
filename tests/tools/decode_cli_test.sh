#!/usr/bin/env bash
# The two tools as a user runs them: a generated noisy recording decodes above
# the rate measured for it, raw audio decodes through a pipe, a recording's
# system is followed into its files, bad inputs end with code 1 and bad
# options with code 2, and both say what is wrong.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

summary_field() {  # summary line, field name
  sed -n "s/.*$2 \([0-9]*\).*/\1/p" <<<"$1"
}

# 98 % of the messages decoded at 2 dB when measured; the bar leaves room.
"$build/zembrix-synth" --scene calls --seconds 20 --snr 2 --seed 7 "$work/noisy.wav" 2>/dev/null || fail "synth"
"$build/zembrix-decode" "$work/noisy.wav" >"$work/out.json" 2>"$work/summary"
code=$?
[ "$code" -eq 0 ] || fail "decode exit code $code"
summary=$(cat "$work/summary")
good=$(summary_field "$summary" good)
messages=$(summary_field "$summary" messages)
lines=$(wc -l <"$work/out.json")
[ -n "$good" ] && [ -n "$messages" ] || fail "no summary: $summary"
[ "$lines" -eq "${messages:-x}" ] || fail "$lines JSON lines for $messages messages"
[ "$((good * 100))" -ge "$((messages * 93))" ] || fail "only $good good of $messages at 2 dB"
grep -q '"errors": false' "$work/out.json" || fail "no good message printed"
grep -Eq '^\{"t": [0-9]+\.[0-9]{6}, "raw": "0x[0-9A-F]{8}", "word": "0x[0-9A-F]{8}", "channel": [0-9]+, "group": [0-9]+, "errors": (true|false)\}$' \
  <(head -1 "$work/out.json") || fail "line format: $(head -1 "$work/out.json")"

# Raw samples on a pipe, at 4800 bit/s and a low rate.
pipe_summary=$("$build/zembrix-synth" --raw --bitrate 4800 --rate 16000 --scene site --seconds 5 - |
  "$build/zembrix-decode" -r 4800 --rate 16000 - 2>&1 >/dev/null)
[ "$(summary_field "$pipe_summary" bad)" = "0" ] || fail "pipe: $pipe_summary"
[ "$(summary_field "$pipe_summary" good)" -gt 100 ] || fail "pipe: $pipe_summary"

# What the summary says: a wrong rate finds no frame and names what to check,
# and the mask is undecided until a site message or the operator decides it.
"$build/zembrix-synth" --raw --scene site --seconds 3 "$work/site.raw" 2>/dev/null || fail "synth raw"
"$build/zembrix-synth" --esk --scene site --seconds 3 "$work/esk.wav" 2>/dev/null || fail "synth esk"
nothing="no frame found in -: check the sample rate (16000 Hz, --rate sets it) and the bit rate (9600 bit/s"
while IFS='|' read -r arguments says never; do
  # The arguments are split as written; raw input comes on standard input.
  said=$("$build/zembrix-decode" $arguments <"$work/site.raw" 2>&1 >/dev/null)
  grep -qF -- "$says" <<<"$said" || fail "$arguments: no '$says' in: $said"
  [ -z "$never" ] || ! grep -qF -- "$never" <<<"$said" || fail "$arguments: '$never' in: $said"
done <<EOF
--rate 16000 -|$nothing|
--rate 16000 -|frames 0, messages 0, good 0, bad 0, data lost 0, mask undecided|
--esk 0 --rate 16000 -|mask none|
-|mask none|no frame found
-r 4800 $work/esk.wav|no frame found in $work/esk.wav: check the sample rate (48000 Hz, from the file) and the bit rate (4800 bit/s|mask esk
$work/esk.wav|mask esk|no frame found
EOF

# Following the system into its files: the demo's site, its channels with
# the control channel, and the ID files named after the site.
mkdir "$work/system"
"$build/zembrix-synth" --scene demo --seconds 8 "$work/demo.wav" 2>/dev/null || fail "synth demo"
followed=$("$build/zembrix-decode" --system "$work/system" --screen "$work/screen.txt" "$work/demo.wav" 2>&1 >/dev/null)
grep -qF 'system 0005 (E-GE) "UnNamed System": channels 1 (control) 2 3 4 5 6 7, groups 5, radios 5, patches 1' \
  <<<"$followed" || fail "system summary: $followed"
# Every message the decoder found good reached the dispatcher.
[ "$(summary_field "$followed" "messages handled")" = "$(summary_field "$followed" good)" ] ||
  fail "messages handled: $followed"
# The screen as the tracker shows it: 43 rows, the site, the individual call
# on channel 6, the detail log's rule, the response area at its row.
[ "$(wc -l <"$work/screen.txt")" -eq 43 ] || fail "screen has $(wc -l <"$work/screen.txt") rows"
grep -q '^SysId: 0005 ' "$work/screen.txt" && grep -q '^  v0x006    99 ?  *#07D2 I  07D1 ' "$work/screen.txt" &&
  grep -q ' Detail Log ' "$work/screen.txt" && sed -n 41p "$work/screen.txt" | grep -q ' Command / Response Area ' ||
  fail "screen: $(cat "$work/screen.txt")"
"$build/zembrix-decode" --screen "$work/screen.txt" "$work/demo.wav" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--screen without --system is a usage error"
for file in 0005Sys.txt 0005Grp.txt 0005Ids.txt 0005Ptch.txt; do
  [ -s "$work/system/$file" ] || fail "no $file"
done
grep -q '^  v0x006   ,6,' "$work/system/0005Sys.txt" || fail "channel 6 not in $(cat "$work/system/0005Sys.txt")"
"$build/zembrix-decode" --system "$work/no-such-folder" "$work/demo.wav" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--system with a missing folder is a usage error"

# A fatal condition of the followed system (a system file's bad PLAN= line)
# is told on standard error, not among the message lines, and the tool ends
# with code 1 at once: its standard input stays open and is never read.
mkdir "$work/bad-plan"
printf 'Demo County\nPLAN=7\n' >"$work/bad-plan/0005Sys.txt"
mkfifo "$work/keys"
exec 3<>"$work/keys"
timeout 20 "$build/zembrix-decode" --system "$work/bad-plan" "$work/demo.wav" <"$work/keys" \
  >"$work/fatal.out" 2>"$work/fatal.err"
code=$?
exec 3>&-
[ "$code" -eq 1 ] || fail "a fatal condition: exit code $code (124: it waited)"
grep -qx 'zembrix-decode: PLAN= values are 8, 9, 0, and S!' "$work/fatal.err" ||
  fail "fatal not on standard error: $(cat "$work/fatal.err")"
grep -q 'hit return\|PLAN=' "$work/fatal.out" && fail "fatal among the message lines: $(grep -v '^{' "$work/fatal.out")"

# The same recording as its event log: on standard output in place of the
# message lines, one JSON object a line, the site confirmed before any call.
events=$("$build/zembrix-decode" --system "$work/system" --events - "$work/demo.wav" 2>/dev/null)
grep -q '"raw"' <<<"$events" && fail "message lines among the events"
grep -q '^{"time":"[0-9-]*T[0-9:]*\.[0-9]\{3\}Z","event":"site_confirmed","system":5,"site":5,' <<<"$events" ||
  fail "no site_confirmed line: $events"
for channel in 2 3 4 6; do
  grep -q "\"event\":\"call_start\",\"system\":5,\"channel\":$channel," <<<"$events" ||
    fail "no call on channel $channel: $events"
done
[ "$(grep -c '^{.*}$' <<<"$events")" -eq "$(wc -l <<<"$events")" ] || fail "a line that is not one object"
"$build/zembrix-decode" --system "$work/system" --events - - <"$work/demo.wav" >/dev/null 2>"$work/events.err"
[ $? -eq 1 ] || fail "--events - with audio on standard input is refused"
grep -qF -- '--events: "-" (standard output) cannot be used while the audio comes from standard input (INPUT -)' \
  "$work/events.err" || fail "refusal: $(cat "$work/events.err")"
"$build/zembrix-decode" --events - "$work/demo.wav" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--events without --system is a usage error"

# Bad inputs.
: >"$work/empty.wav"
echo "just words" >"$work/text.wav"
head -c 2000 "$work/noisy.wav" >"$work/truncated.wav"
for input in "$work/missing.wav" "$work/empty.wav" "$work/text.wav"; do
  message=$("$build/zembrix-decode" "$input" 2>&1 >/dev/null)
  code=$?
  [ "$code" -eq 1 ] || fail "$input: exit code $code"
  grep -qF "$input" <<<"$message" || fail "$input not named: $message"
done
"$build/zembrix-decode" "$work/truncated.wav" >/dev/null 2>&1 || fail "a cut-off recording is read as far as it goes"
message=$("$build/zembrix-decode" --rate 4000 - </dev/null 2>&1 >/dev/null)
[ $? -eq 1 ] && [ -n "$message" ] || fail "a rate below the bit rate: $message"
"$build/zembrix-decode" --frobnicate x 2>/dev/null
[ $? -eq 2 ] || fail "an unknown option is a usage error"

# Bad synth options: each named with its range and the value given, a usage
# error, and no output written.
for options in "--amplitude 1e39" "--amplitude -0.5" "--dc -11" "--snr -1000" "--rate 2000000000" "--rate 7999" \
  "--seconds 86401"; do
  option=${options%% *}
  given=${options#* }
  rm -f "$work/bad.wav"
  "$build/zembrix-synth" --scene site $options "$work/bad.wav" >/dev/null 2>"$work/synth.err"
  code=$?
  message=$(head -1 "$work/synth.err")
  [ "$code" -eq 2 ] || fail "synth $options: exit code $code"
  grep -qF -- "zembrix-synth: $option is between " <<<"$message" && grep -qF -- ", not $given" <<<"$message" ||
    fail "synth $options: $message"
  [ ! -e "$work/bad.wav" ] || fail "synth $options wrote an output"
done
# More samples than the tool holds: a day of audio, or a long word file.
awk 'BEGIN { for (i = 0; i < 50000; i++) print "FC40000" }' >"$work/long.txt"
for options in "--scene site --seconds 86400" "--words $work/long.txt"; do
  rm -f "$work/bad.wav"
  "$build/zembrix-synth" $options "$work/bad.wav" >/dev/null 2>"$work/synth.err"
  code=$?
  message=$(head -1 "$work/synth.err")
  [ "$code" -eq 2 ] || fail "synth $options: exit code $code"
  grep -q "^zembrix-synth: the output would hold [0-9]* samples, more than the [0-9]*" <<<"$message" ||
    fail "synth $options: $message"
  [ ! -e "$work/bad.wav" ] || fail "synth $options wrote an output"
done

# Streamed, the same samples come out block by block, for lengths the tool
# does not hold; the length is still bounded without --stream.
"$build/zembrix-synth" --raw --scene busy --seconds 7 --dc 0.1 --ppm 40 --rate 22050 "$work/held.raw" 2>/dev/null ||
  fail "synth held"
"$build/zembrix-synth" --stream --scene busy --seconds 7 --dc 0.1 --ppm 40 --rate 22050 - 2>"$work/stream.err" |
  cmp -s - "$work/held.raw" || fail "streamed samples differ from those held"
grep -qx "zembrix-synth: 236 frames, 156108 samples" "$work/stream.err" || fail "stream report: $(cat "$work/stream.err")"
streamed_bytes=$("$build/zembrix-synth" --stream --scene site --seconds 864000 --rate 8000 - 2>/dev/null | head -c 1000000 | wc -c)
[ "$streamed_bytes" -eq 1000000 ] || fail "a long stream gave $streamed_bytes bytes"

# Complex baseband: the same span in each format, each sample two components
# of 1, 2 or 4 bytes; the SigMF description beside the file names its format,
# rate and centre.
for format in cu8 cs16 cf32; do
  "$build/zembrix-synth" --iq $format --iq-rate 240000 --iq-center 851.0125 --scene calls --seconds 0.2 --snr 20 \
    --sigmf "$work/span-$format.sigmf-data" 2>/dev/null || fail "synth --iq $format"
  grep -q "\"core:frequency\": 851012500}" "$work/span-$format.sigmf-meta" || fail "$format: no centre in its SigMF"
  grep -q "\"core:sample_rate\": 240000," "$work/span-$format.sigmf-meta" || fail "$format: no rate in its SigMF"
done
grep -q '"core:datatype": "ci16_le"' "$work/span-cs16.sigmf-meta" || fail "cs16: datatype"
iq_bytes=$(stat -c %s "$work/span-cu8.sigmf-data")
[ "$iq_bytes" -gt 100000 ] && [ $((iq_bytes % 2)) -eq 0 ] || fail "cu8 span of $iq_bytes bytes"
[ "$(stat -c %s "$work/span-cs16.sigmf-data")" -eq $((2 * iq_bytes)) ] || fail "cs16 span is not twice cu8's"
[ "$(stat -c %s "$work/span-cf32.sigmf-data")" -eq $((4 * iq_bytes)) ] || fail "cf32 span is not four times cu8's"
"$build/zembrix-synth" --iq cu8 --sigmf --scene calls "$work/span.cu8" 2>"$work/synth.err" && fail "--sigmf beside a .cu8"
grep -q "ends in .sigmf-data" "$work/synth.err" || fail "--sigmf beside a .cu8: $(cat "$work/synth.err")"

# IQ: the recorded cu8 span decodes as its discriminator audio does, on
# standard input too, and a bad setting is named with its reason.
iq_recording="$(dirname "$0")/../../../shared/testdata/edacs/dsd-neo/tests/fixtures/iq/edacs.iq"
if [ -f "$iq_recording" ]; then
  iq_summary=$("$build/zembrix-decode" --iq cu8 --rate 48000 --center 851.375 - <"$iq_recording" 2>&1 >/dev/null)
  grep -q "^frames 66, messages 132, good 132, bad 0," <<<"$iq_summary" || fail "IQ on stdin: $iq_summary"
  grep -q "^control channel found [-+][0-9]* Hz from its frequency" <<<"$iq_summary" || fail "IQ AFC: $iq_summary"
  iq_error=$("$build/zembrix-decode" --iq cu8 --rate 48000 --center 851.375 --control 851.5 "$iq_recording" 2>&1)
  grep -qx "zembrix-decode: IQ input \"$iq_recording\": control channel 851.5000 MHz lies outside the IQ span of 851.3510 MHz to 851.3990 MHz (it needs 12 kHz of room either side)" \
    <<<"$iq_error" || fail "IQ outside the span: $iq_error"
  iq_format=$("$build/zembrix-decode" --iq cs8 --rate 48000 "$iq_recording" 2>&1 | head -1)
  [ "$iq_format" = "zembrix-decode: --iq is cu8, cs16 or cf32" ] || fail "IQ format: $iq_format"
else
  echo "skipped the IQ checks: $iq_recording not found"
fi

[ "$failures" -eq 0 ] && echo "all tool checks passed"
exit "$failures"
