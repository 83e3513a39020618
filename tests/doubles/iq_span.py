#!/usr/bin/env python3
"""Puts a narrow cu8 recording into a wider span: each sample held for FACTOR
samples (the control channel's filter takes the images out), turned to
OFFSET Hz, and the whole repeated until SECONDS are written.

  iq_span.py IN OUT FACTOR OFFSET_HZ IN_RATE SECONDS"""
import cmath
import math
import sys


def main():
    source, target, factor, offset, rate, seconds = sys.argv[1:7]
    factor, offset, rate, seconds = int(factor), float(offset), float(rate), float(seconds)
    data = open(source, "rb").read()
    wide_rate = rate * factor
    # The turn repeats after `period` wide samples when OFFSET divides the wide rate.
    period = int(round(wide_rate / math.gcd(int(wide_rate), int(abs(offset)) or int(wide_rate))))
    turns = [cmath.exp(2j * math.pi * offset * n / wide_rate) for n in range(period)]
    out = bytearray()
    n = 0
    for i in range(0, len(data) - 1, 2):
        sample = complex(data[i] - 127.5, data[i + 1] - 127.5)
        for _ in range(factor):
            turned = sample * turns[n % period]
            out.append(min(255, max(0, int(turned.real + 128))))
            out.append(min(255, max(0, int(turned.imag + 128))))
            n += 1
    # Whole passes of the recording, each a whole number of turns long.
    wanted = int(seconds * wide_rate) * 2
    with open(target, "wb") as file:
        written = 0
        while written < wanted:
            file.write(out)
            written += len(out)


if __name__ == "__main__":
    sys.exit(main())
