#!/usr/bin/env bash
# Sensitivity of zembrix-decode: the share of generated messages it decodes
# good and right, against the signal to noise ratio, at 9600 and 4800 bit/s.
# Prints a Markdown table.
#
# usage: scripts/sensitivity.sh [BUILD_DIR]   (default: build)
# settings from the environment:
#   SNRS      ratios in dB (default: 6 to 20 in steps of 2)
#   BITRATES  default "9600 4800"
#   RATE      samples per second (default 48000)
#   FRAMES    frames per signal, two messages each (default 1000)
#   SEED      noise seed (default 1)
set -euo pipefail
build=${1:-build}
synth=$build/zembrix-synth
decode=$build/zembrix-decode
for program in "$synth" "$decode"; do
  if [ ! -x "$program" ]; then
    echo "sensitivity.sh: $program not found; build it first" >&2
    exit 1
  fi
done
snrs=${SNRS:-"6 8 10 12 14 16 18 20"}
bitrates=${BITRATES:-"9600 4800"}
rate=${RATE:-48000}
frames=${FRAMES:-1000}
seed=${SEED:-1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Distinct words (an odd multiplier permutes the 28-bit words), so each decoded
# word can be matched to the one sent without aligning the two streams.
awk -v frames="$frames" 'BEGIN {
  for (i = 0; i < frames; i++)
    printf "%07X %07X\n", ((2 * i + 1) * 2654435761) % 268435456, ((2 * i + 2) * 2654435761) % 268435456
}' > "$work/words.txt"
tr ' ' '\n' < "$work/words.txt" > "$work/sent.txt"
sent=$(wc -l < "$work/sent.txt")

# Percentage of the sent words among the good decoded messages, each counted once.
success() {
  awk -v sent="$sent" '
    FILENAME == ARGV[1] { wanted[$1] = 1; next }
    /"errors": false/ {
      if (match($0, /"word": "0x[0-9A-F]+"/)) {
        word = substr($0, RSTART + 11, RLENGTH - 12)
        sub(/^0+/, "", word)
        while (length(word) < 7) word = "0" word
        if (word in wanted && !(word in found)) { found[word] = 1; good++ }
      }
    }
    END { printf "%.1f%%", 100 * good / sent }' "$work/sent.txt" "$1"
}

header="| SNR (dB) |"
rule="|---|"
for bitrate in $bitrates; do
  header="$header $bitrate bit/s |"
  rule="$rule---|"
done
echo "Messages decoded good and right, of $sent sent; white noise over the whole band at $rate samples/s."
echo
echo "$header"
echo "$rule"
for snr in $snrs; do
  row="| $snr |"
  for bitrate in $bitrates; do
    "$synth" --words "$work/words.txt" --bitrate "$bitrate" --rate "$rate" --snr "$snr" --seed "$seed" \
      "$work/signal.wav" 2> "$work/synth.log" || { cat "$work/synth.log" >&2; exit 1; }
    "$decode" -r "$bitrate" --esk 0 "$work/signal.wav" > "$work/decoded.jsonl" 2> "$work/decode.log" ||
      { cat "$work/decode.log" >&2; exit 1; }
    row="$row $(success "$work/decoded.jsonl") |"
  done
  echo "$row"
done
