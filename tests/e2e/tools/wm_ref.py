#!/usr/bin/env python3
"""Independent reference for the WM module's sample table, written with numpy.

The table holds 4096 samples; each is kept in 12 bits by the module memory.
  sine: x = n * A / B * 6.2831852 (double precision), sample = trunc(2022.4 * (1 + sin x))
  ramp: sample = (n // B) * A in unsigned 32-bit arithmetic

usage: wm_ref.py sine|ramp A B OUT    4096 samples AND 0xFFF, 2 bytes each, little endian
"""
import sys

import numpy as np


def table(style, a, b):
    if style == "sine":
        n = np.arange(4096, dtype=np.float64)
        s = np.trunc(2022.4 * (1.0 + np.sin(n * float(a) / float(b) * 6.2831852)))
        v = s.astype(np.uint64)
    else:
        n = np.arange(4096, dtype=np.uint64)
        v = ((n // np.uint64(b)) * np.uint64(a)) & np.uint64(0xFFFFFFFF)
    return (v & np.uint64(0xFFF)).astype("<u2")


def main():
    style, a, b, out = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0), sys.argv[4]
    table(style, a, b).tofile(out)


if __name__ == "__main__":
    main()
