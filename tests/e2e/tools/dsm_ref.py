#!/usr/bin/env python3
"""Reference memory words of a DSM download, written from the family's rules
(chirp steps, sample flags, word packing, user-page control mark) without the
library. Prints C++ initialisers for tests/e2e/dsm_download_test.cpp."""
M = 0xFFFFFFFF


def chirp(D, L, T1, T2, T3, C1, C2, C3, code, V, n):
    F, down, out = 0, 0, []
    T = (T1 + T2 + T3) & M
    for t in range(n):
        if t < D:
            F = 0; out.append(0); continue
        tt = (t - D) & M
        if tt < T1:
            F = C1; out.append(C1); continue
        if tt < T and V >= 3.0:
            F = C1; out.append(0); continue
        if tt > L:
            F = C1; out.append(C1); continue
        if (tt - T) & M == 0:
            F = C1; down = 0; out.append(C1); continue
        if code in (1, 254):
            if F >= C2 and down == 0: down = 1
            if F <= C1 and down != 0: down = 0
            F = (F - C3) & M if down else (F + C3) & M
        elif code in (2, 253):
            F = (F + (~C3 & M)) & M
            if F < C2: F = C1
        else:
            F = (F + C3) & M
            if F > C2: F = C1
        out.append(F)
    return out


def pack(w):
    return (w & 0xFFFF) | ((w & 0x30000) << 6)


def flags(t, D, S, W, T1, T2, dds):
    tt = (t - D) & M
    f = 0x8000 if (t < 16 or t > 4096) else 0
    if S <= tt < S + W: f |= 0x20000
    if t < D or (T1 <= tt < T1 + T2): f |= dds
    return f


def user_page(p, V, shift, dds, mark_at):
    D, L, T1, T2, T3, C1, C2, C3, code, S, W = p
    n = D + L
    v = [x >> 8 if shift else x for x in chirp(D, L, T1, T2, T3, C1, C2, C3, code, V, n)]
    low = [pack(x & 0x3FFFF) for x in v]
    high = [pack(flags(t, D, S, W, T1, T2, dds) | ((v[t] >> 18) & 0x3FFF)) for t in range(n)]
    high[mark_at] |= 1 << 22
    return low, high


def direct(p, V, shift, dds, mark_at):
    D, L, T1, T2, T3, C1, C2, C3, code, S, W = p
    v = [x >> 8 if shift else x for x in chirp(D, L, T1, T2, T3, C1, C2, C3, code, V, L)]
    T = T1 + T2 + T3
    low, high = [], []
    for t in range(L):
        quiet = t < T and V >= 3.0
        low.append(pack(0 if quiet else v[t] & 0x3FFFF))
        w = flags(t, D, S, W, T1, T2, dds)
        if not quiet: w |= (v[t] >> 18) & 0x3FFF
        high.append(pack(w))
    high[mark_at] |= 1 << 22
    return low, high


def show(name, words):
    print("const std::vector<uint32_t> %s = {%s};" % (name, ", ".join("0x%06X" % w for w in words)))


RISING = (2, 12, 2, 2, 1, 0x01234567, 0x01300000, 0x00054321, 0, 1, 3)
FALLING = (2, 12, 2, 2, 1, 0x01300000, 0x01234567, 0x00054321, 253, 1, 3)
# The page marks word n - 12 (INTNP delay 12, width 1); the direct write word 0.
for name, V, shift, dds in (("V4", 4.0, False, 0x4000), ("V4_SHIFT_6000", 4.0, True, 0x6000),
                            ("V0", 0.0, False, 0x4000), ("V0_SHIFT", 0.0, True, 0x4000)):
    lo, hi = user_page(RISING, V, shift, dds, 14 - 12)
    show("LOW_" + name, lo)
    show("HIGH_" + name, hi)
lo, hi = direct(FALLING, 0.0, False, 0x4000, 0)
show("LOW_DIRECT", lo)
show("HIGH_DIRECT", hi)
