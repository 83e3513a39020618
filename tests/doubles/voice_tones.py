#!/usr/bin/env python3
# Which voice channel's tone (400 + 80 x N Hz, as zembrix-synth --iq sends)
# each stretch of raw signed 16-bit mono 48 kHz audio carries: one line per
# 100 ms piece, "0" for exact silence, the channel N whose tone holds more
# than 80 % of the piece's power, or "?" for anything else.
#   voice_tones.py AUDIO.s16 [--runs]
# With --runs, pieces in a row that agree are joined: "N from_s to_s".
import math
import struct
import sys

RATE = 48000
PIECE = RATE // 10


def tone_power(samples, hz):
    # Goertzel, normalised so that a full piece of the tone gives its mean square.
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    return 2 * (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (len(samples) ** 2)


def label(samples):
    if not any(samples):
        return "0"
    total = sum(x * x for x in samples) / len(samples)
    for channel in range(1, 32):
        if tone_power(samples, 400 + 80 * channel) > 0.8 * total:
            return str(channel)
    return "?"


def main():
    data = open(sys.argv[1], "rb").read()
    count = len(data) // 2
    samples = struct.unpack("<%dh" % count, data[: 2 * count])
    labels = [label(samples[at : at + PIECE]) for at in range(0, count - PIECE + 1, PIECE)]
    if "--runs" not in sys.argv:
        print("\n".join(labels))
        return
    start = 0
    for i in range(1, len(labels) + 1):
        if i == len(labels) or labels[i] != labels[start]:
            print("%s %.1f %.1f" % (labels[start], start / 10, i / 10))
            start = i


main()
