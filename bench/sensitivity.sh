#!/usr/bin/env bash
# Sensitivity of zembrix-decode in exact and in correction mode: the share of
# generated messages decoded good and right against the per-sample signal to
# noise ratio, summed over several noise seeds; the lowest ratio from which on
# 99 % decode; and the messages that were never sent, in an hour of noise and
# an hour of the busy scene at 0 dB. Prints Markdown.
#
# usage: bench/sensitivity.sh [BUILD_DIR [BEFORE_BUILD_DIR]]   (default: build)
#   BEFORE_BUILD_DIR  another build (say of the previous commit) whose exact
#                     mode is put beside, decoding the very same signals
# settings from the environment:
#   SNRS           ratios in dB (default -3 to 6 in steps of 0.5, then to 10 in steps of 1)
#   SEEDS          noise seeds (default "1 2 3 4 5")
#   FRAMES         frames per signal, two messages each (default 1000)
#   BITRATE        default 9600;  RATE  samples per second (default 48000)
#   NOISE_SECONDS  length of the noise and of the busy scene (default 3600; 0 leaves them out)
set -euo pipefail
build=${1:-build}
before=${2:-}
synth=$build/zembrix-synth
for program in "$synth" "$build/zembrix-decode" ${before:+"$before/zembrix-decode"}; do
  if [ ! -x "$program" ]; then
    echo "sensitivity.sh: $program not found; build it first" >&2
    exit 1
  fi
done
snrs=${SNRS:-"-3 -2.5 -2 -1.5 -1 -0.5 0 0.5 1 1.5 2 2.5 3 3.5 4 4.5 5 5.5 6 7 8 9 10"}
seeds=${SEEDS:-"1 2 3 4 5"}
frames=${FRAMES:-1000}
bitrate=${BITRATE:-9600}
rate=${RATE:-48000}
noiseSeconds=${NOISE_SECONDS:-3600}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each column: a name and the decoder with its options.
names=("exact" "correction")
decoders=("$build/zembrix-decode" "$build/zembrix-decode --correct")
if [ -n "$before" ]; then
  names=("exact, before" "${names[@]}")
  decoders=("$before/zembrix-decode" "${decoders[@]}")
fi

# Distinct words (an odd multiplier permutes the 28-bit words), so each decoded
# word can be matched to the one sent without aligning the two streams.
awk -v frames="$frames" 'BEGIN {
  for (i = 0; i < frames; i++)
    printf "%07X %07X\n", ((2 * i + 1) * 2654435761) % 268435456, ((2 * i + 2) * 2654435761) % 268435456
}' > "$work/words.txt"
tr ' ' '\n' < "$work/words.txt" > "$work/sent.txt"

# Good decoded words, one a line, as seven hex digits.
goodWords() {
  awk '/"errors": false/ && match($0, /"raw": "0x[0-9A-F]+"/) {
    word = substr($0, RSTART + 10, RLENGTH - 11); sub(/^0+/, "", word)
    while (length(word) < 7) word = "0" word
    print word }'
}

# Sent words found among the good ones (each once), and good ones never sent;
# the idle word that closes every generated signal is neither.
score() {
  awk -v idle=FC40000 'FILENAME == ARGV[1] { sent[$1] = 1; next }
       $1 == idle { next }
       ($1 in sent) { if (!($1 in found)) { found[$1] = 1; good++ } next }
       { wrong++ }
       END { printf "%d %d\n", good, wrong }' "$1" "$2"
}

sent=$(wc -l < "$work/sent.txt")
seedCount=$(wc -w <<< "$seeds")
declare -A found wrong
for snr in $snrs; do
  for seed in $seeds; do
    "$synth" --words "$work/words.txt" --bitrate "$bitrate" --rate "$rate" --snr "$snr" --seed "$seed" \
      "$work/signal.wav" 2> "$work/synth.log" || { cat "$work/synth.log" >&2; exit 1; }
    for i in "${!names[@]}"; do
      ${decoders[$i]} -r "$bitrate" --esk 0 "$work/signal.wav" 2> /dev/null | goodWords > "$work/good.txt"
      read -r good bad < <(score "$work/sent.txt" "$work/good.txt")
      found[$i,$snr]=$(( ${found[$i,$snr]:-0} + good ))
      wrong[$i,$snr]=$(( ${wrong[$i,$snr]:-0} + bad ))
    done
  done
done

echo "Messages decoded good and right, of $((sent * seedCount)) sent ($seedCount seeds); $bitrate bit/s," \
  "white noise over the whole band at $rate samples/s; in brackets good messages that were not sent."
echo
header="| SNR (dB) |"
rule="|---|"
for name in "${names[@]}"; do header="$header $name |"; rule="$rule---|"; done
echo "$header"
echo "$rule"
for snr in $snrs; do
  row="| $snr |"
  for i in "${!names[@]}"; do
    row="$row $(awk -v f="${found[$i,$snr]}" -v n="$((sent * seedCount))" 'BEGIN { printf "%.2f%%", 100 * f / n }')"
    [ "${wrong[$i,$snr]}" -gt 0 ] && row="$row (${wrong[$i,$snr]})"
    row="$row |"
  done
  echo "$row"
done
echo
# The lowest ratio from which on every row decodes 99 %, a straight line
# between the rows on either side of it.
for i in "${!names[@]}"; do
  point=$(for snr in $snrs; do echo "$snr ${found[$i,$snr]}"; done | awk -v n="$((sent * seedCount))" '
    { snr[NR] = $1; share[NR] = 100 * $2 / n }
    END {
      at = ""
      for (k = NR; k >= 1 && share[k] >= 99; k--) at = k
      if (at == "") { print "above " snr[NR] " dB"; exit }
      if (at == 1) { print "at or below " snr[1] " dB"; exit }
      lo = at - 1
      x = snr[lo] + (99 - share[lo]) * (snr[at] - snr[lo]) / (share[at] - share[lo])
      printf "%.2f dB\n", x }')
  echo "- 99 % of messages, ${names[$i]}: $point"
done

[ "$noiseSeconds" -gt 0 ] || exit 0
echo
echo "Good messages that were never sent, in $noiseSeconds s:"
echo
echo "| Input |$(printf ' %s |' "${names[@]}")"
echo "|---|$(printf -- '---|%.0s' "${names[@]}")"
# Noise alone: a signal 60 dB below it.
row="| noise |"
for i in "${!names[@]}"; do
  count=$("$synth" --words "$work/words.txt" --amplitude 0.0005 --snr -60 --seconds "$noiseSeconds" --stream --raw - \
    2> /dev/null | ${decoders[$i]} -r "$bitrate" --esk 0 --rate 48000 - 2> /dev/null | goodWords | wc -l)
  row="$row $count |"
done
echo "$row"
# The busy scene: what the clean scene decodes to is what was sent.
"$synth" --scene busy --seconds "$noiseSeconds" --stream --raw - 2> /dev/null |
  "$build/zembrix-decode" -r "$bitrate" --esk 0 --rate 48000 - 2> /dev/null | goodWords | sort -u > "$work/busy.txt"
row="| busy scene at 0 dB ($(wc -l < "$work/busy.txt") distinct words) |"
for i in "${!names[@]}"; do
  read -r _ bad < <("$synth" --scene busy --seconds "$noiseSeconds" --snr 0 --seed 9 --stream --raw - 2> /dev/null |
    ${decoders[$i]} -r "$bitrate" --esk 0 --rate 48000 - 2> /dev/null | goodWords | score "$work/busy.txt" -)
  row="$row $bad |"
done
echo "$row"
