"""The chirp of a DSM module and the table of a WM module, read back from the
simulated memories and compared with values computed here from their
definitions; the DSM2 and SYN registers."""
import math

import numpy as np
import pytest

import kavex
import kavex.sim

M32 = 0xFFFFFFFF


def pack(w):
    """Bits 0..15 stay, bits 16 and 17 move to 22 and 23."""
    return (w & 0xFFFF) | ((w & 0x30000) << 6)


INTNP_DELAY, INTNP_WIDTH, INTNP_BIT = 12, 1, 22  # the DSM defaults: end-of-data flag


def chirp_words(code, n, c1, c2, c3, s, w):
    """The chirp's (low, high) memory words for delay 0 and reset times 0;
    the high word also carries the end-of-data flag INTNP_DELAY samples
    before the end."""
    f, down = 0, False
    low, high = [], []
    for t in range(n):
        if t == 0:
            f, down = c1, False
        elif code == kavex.DSM_Waveform_Code.TRIANGLE_CHIRP:
            if f >= c2 and not down:
                down = True
            if f <= c1 and down:
                down = False
            f = (f - c3) & M32 if down else (f + c3) & M32
        elif code == kavex.DSM_Waveform_Code.LINEAR_CHIRP_DOWN:
            f = (f + (~c3 & M32)) & M32
            if f < c2:
                f = c1
        else:
            f = (f + c3) & M32
            if f > c2:
                f = c1
        int1 = 0x8000 if t < 16 or t > 4096 else 0
        marker = 0x20000 if s <= t < s + w else 0
        low.append(pack(f & 0x3FFFF))
        intnp = 1 << INTNP_BIT if n - INTNP_DELAY <= t < n - INTNP_DELAY + INTNP_WIDTH else 0
        high.append(pack(int1 | marker | ((f >> 18) & 0x3FFF)) | intnp)
    return np.array(low, dtype=np.uint32), np.array(high, dtype=np.uint32)


CHIRPS = [
    ("rising", kavex.DSM_Waveform_Code.LINEAR_CHIRP, 0x1000000, 0x1800000, 0x54321),
    ("triangle", kavex.DSM_Waveform_Code.TRIANGLE_CHIRP, 0x1000000, 0x1400000, 0x40000),
    ("falling", kavex.DSM_Waveform_Code.LINEAR_CHIRP_DOWN, 0x4000000, 0x1000000, 0x123456),
]


@pytest.mark.parametrize("what,code,c1,c2,c3", CHIRPS, ids=[c[0] for c in CHIRPS])
def test_dsm_chirp_memory_matches_the_definition(bus, what, code, c1, c2, c3):
    n = 0x1100  # past 4096, where INT1 comes back
    with kavex.DSMX(2) as dsm:
        assert dsm.module_name == "DSM737"
        dsm.delay = 0
        dsm.data_length = n
        dsm.RESET_T1 = dsm.RESET_T2 = dsm.RESET_T3 = 0
        dsm.chirp1, dsm.chirp2, dsm.chirp3 = c1, c2, c3
        dsm.code = code
        dsm.marker_start, dsm.marker_width = 5, 9
        dsm.download()
        mem = kavex.sim.read_dsm_memory(dsm)
    low, high = chirp_words(code, n, c1, c2, c3, 5, 9)
    np.testing.assert_array_equal(mem.low, low)
    np.testing.assert_array_equal(mem.high, high)
    assert mem.low.dtype == np.uint32 and list(mem.page_starts) == [0]


def test_dsm_chirp_words_keep_their_low_32_bits(bus):
    with kavex.DSMX(2) as dsm:
        dsm.chirp1 = 0x123456789
        assert dsm.chirp1 == 0x23456789


def test_reading_a_dsm_memory_needs_an_open_object(bus):
    dsm = kavex.DSMX(2)
    dsm.Dispose()
    with pytest.raises(kavex.NotOpen):
        kavex.sim.read_dsm_memory(dsm)
    with pytest.raises(TypeError):
        kavex.sim.read_dsm_memory(kavex.AWG_API(1))


def wm_table(style, a, b):
    """sine: trunc(2022.4 (1 + sin(n A / B 2 pi))); ramp: (n // B) A in 32 bits;
    12 bits kept."""
    out = []
    for n in range(4096):
        if style == "sine":
            v = math.trunc(2022.4 * (1.0 + math.sin(n * float(a) / float(b) * 6.2831852)))
        else:
            v = ((n // b) * a) & M32
        out.append(v & 0xFFF)
    return np.array(out, dtype=np.uint16)


@pytest.mark.parametrize("style,a,b", [("sine", 3, 7), ("sine", 1, 4096), ("ramp", 5, 3)])
def test_wm_table_matches_the_definition(bus, style, a, b):
    with kavex.WM_API(5) as wm:
        wm.command("!" + style)
        wm.set_freq_A(a)
        wm.set_freq_B(b)
        wm.go()
    np.testing.assert_array_equal(kavex.sim.read_wm_table(5), wm_table(style, a, b))


def test_wm_table_of_a_module_that_is_not_there(bus):
    with pytest.raises(kavex.NotFound):
        kavex.sim.read_wm_table(9)


def test_dsm2_chirp_registers_read_back(bus):
    with kavex.DSMX2(3) as d:
        d.chirp1, d.chirp2, d.chirp3 = 0x1000000, 0x2000000, 0x100000
        assert (d.chirp1, d.chirp2, d.chirp3) == (0x1000000, 0x2000000, 0x100000)
        # (chirp2 - chirp1) / chirp3 + 1
        assert d.datalength == 17
        d.reset_t1 = 0x1234
        assert d.reset_t1 == 0x34


def test_syn_codes_are_taken(bus):
    with kavex.SYN(4) as s:
        s.set_frequency_code_cha(0x123456)
        s.set_phase_code_chb(0x42)
        s.set_reset(True)
        assert s.outcome.ok
