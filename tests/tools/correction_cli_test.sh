#!/usr/bin/env bash
# Correction mode as a user runs it: a weak generated signal gives more good
# messages with --correct, each one of those sent; noise after a signal gives
# no good message in either mode; the summary tells how many were put right.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

summary_field() {  # summary line, field name
  sed -n "s/.*$2 \([0-9]*\).*/\1/p" <<<"$1"
}
good_words() { sed -n 's/.*"raw": "\(0x[0-9A-F]*\)".*"errors": false.*/\1/p' "$1"; }

# Distinct words, so each decoded one is known sent or not.
awk 'BEGIN { for (i = 0; i < 300; i++) printf "%07X %07X\n", ((2*i+1) * 2654435761) % 268435456, ((2*i+2) * 2654435761) % 268435456 }' \
  >"$work/words.txt"
{ tr ' ' '\n' <"$work/words.txt"; echo FC40000; } | sed 's/^/0x0/' >"$work/sent.txt"

"$build/zembrix-synth" --words "$work/words.txt" --snr -1 --seed 3 "$work/weak.wav" 2>/dev/null || fail "synth"
exact=$("$build/zembrix-decode" --esk 0 "$work/weak.wav" 2>&1 >"$work/exact.json")
correct=$("$build/zembrix-decode" --esk 0 --correct "$work/weak.wav" 2>&1 >"$work/correct.json")
[ "$(summary_field "$correct" good)" -gt "$(summary_field "$exact" good)" ] || fail "no gain: $exact / $correct"
[ "$(summary_field "$correct" corrected)" -gt 0 ] || fail "nothing put right: $correct"
grep -q corrected <<<"$exact" && fail "exact mode tells of corrections: $exact"
never=$(good_words "$work/correct.json" | grep -vxFf "$work/sent.txt" | head -3)
[ -z "$never" ] || fail "good messages never sent: $never"
correct_env=$(TRACKCORRECT=1 "$build/zembrix-decode" --esk 0 "$work/weak.wav" 2>&1 >/dev/null)
[ "$correct_env" = "$correct" ] || fail "TRACKCORRECT=1: $correct_env, --correct: $correct"

# Two minutes of noise after a signal, as when a site goes off the air: the
# decoder is in step with frames that are no longer there.
"$build/zembrix-synth" --words "$work/words.txt" --snr 10 --raw "$work/lost.raw" 2>/dev/null || fail "synth signal"
"$build/zembrix-synth" --words "$work/words.txt" --amplitude 0.0005 --snr -60 --seconds 120 --raw - \
  >>"$work/lost.raw" 2>/dev/null || fail "synth noise"
for mode in "" --correct; do
  "$build/zembrix-decode" --esk 0 $mode - <"$work/lost.raw" >"$work/lost.json" 2>/dev/null
  never=$(good_words "$work/lost.json" | grep -vxFf "$work/sent.txt" | head -3)
  [ -z "$never" ] || fail "noise after a signal $mode: good messages never sent: $never"
  [ "$(good_words "$work/lost.json" | wc -l)" -ge 600 ] || fail "noise after a signal $mode: the signal lost"
done

[ "$failures" -eq 0 ] && echo "all correction-mode checks passed"
exit "$failures"
