#!/usr/bin/env python3
"""Independent reference for the waveform generator, written with numpy.

Computes, from the formulas alone, the DAC codes of the SINE and RAMP styles and the
packed byte stream of the 3-RAM layout (RAM 0, then RAM 1, then RAM 2; each 18-bit
word as three bytes, low byte first, bits 16 and 17 moved to bits 22 and 23), for a
record with delay 0, the default scaling (k = 0.9875, FS = 0x800), no window, no
filter, default masks and default markers (start 0, width 8).

The codes and bytes are exact, not approximate: they take sin from Python's math.sin,
which is the C library's sin, the one the generator calls. numpy's own np.sin is not:
numpy 1.24 dispatches float64 sin to its own SIMD code on CPUs that have AVX-512, and
that differs from the C library's in the last bit for most arguments (rounding to 12 bits
hides nearly all of it, not all of it provably). The `time` mode keeps np.sin, numpy's
fast path, because it measures what a numpy user would write.

usage:
  wave_ref.py codes  sine|ramp N P1 [P2] OUT    N codes, 2 bytes each, little endian
  wave_ref.py ram3   sine|ramp W P1 [P2] OUT    3 x W packed words, 9 W bytes
  wave_ref.py time   sine|ramp W P1 [P2] REPS   best wall time of the ram3 work, in s
SINE takes the frequency in Hz (clock 2 GHz); RAMP takes the two divisors.
"""
import sys
import time

import math

import numpy as np

TWO_PI = 6.2831852
CLOCK = 2000000000.0


def c_sin(x):
    """The C library's sin of every element (math.sin calls it)."""
    return np.fromiter(map(math.sin, x.tolist()), dtype=np.float64, count=x.size)


def codes(style, n, params, sin=c_sin):
    i = np.arange(n, dtype=np.float64)
    if style == "sine":
        s = sin(i * params[0] / CLOCK * TWO_PI)
        v = (s * 0.9875 + 1.0) * 2048.0
        c = np.trunc(v)
        c += (v - c) >= 0.5
        return c.astype(np.int64) & 0xFFF
    a, b = int(params[0]), int(params[1])
    idx = np.arange(n, dtype=np.uint64)
    return (((idx * np.uint64(a)) & np.uint64(0xFFFFFFFF)) // np.uint64(b)).astype(np.int64) & 0xFFF


def ram3(style, w, params, sin=c_sin):
    c = codes(style, 4 * w, params, sin).reshape(w, 4)
    s0, s1, s2, s3 = c[:, 0], c[:, 1], c[:, 2], c[:, 3]
    a = np.arange(w, dtype=np.int64) * 4
    marker = (a < 8).astype(np.int64)  # all three markers: start 0, width 8
    int1 = ((a < 16) | (a > 0x1000)).astype(np.int64)
    rams = [
        s0 + ((s1 & 0x3F) << 12),
        s2 + ((s1 & 0xFC0) << 6),
        s3 | (marker << 13) | (int1 << 14) | (marker << 16) | (marker << 17),
    ]
    out = []
    for v in rams:
        p = (v & 0xFFFF) | ((v & 0x30000) << 6)
        b = np.empty((w, 3), dtype=np.uint8)
        b[:, 0] = p & 0xFF
        b[:, 1] = (p >> 8) & 0xFF
        b[:, 2] = (p >> 16) & 0xFF
        out.append(b.reshape(-1))
    return np.concatenate(out)


def main(argv):
    mode, style, n = argv[1], argv[2], int(argv[3])
    nparams = 1 if style == "sine" else 2
    params = [float(x) for x in argv[4:4 + nparams]]
    last = argv[4 + nparams]
    if mode == "codes":
        codes(style, n, params).astype("<u2").tofile(last)
    elif mode == "ram3":
        ram3(style, n, params).tofile(last)
    elif mode == "time":
        best = None
        for _ in range(int(last)):
            t0 = time.perf_counter()
            ram3(style, n, params, np.sin)
            t = time.perf_counter() - t0
            best = t if best is None else min(best, t)
        print("%.9f" % best)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
