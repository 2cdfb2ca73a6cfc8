"""The AWG on the simulated bus: downloads compared with codes computed here
from the waveform definitions, user samples from numpy arrays, the arrays
refused, and the failures a download can meet."""
import gc
import itertools
import math
import threading
import time
import warnings

import numpy as np
import pytest

import kavex
import kavex.sim
from conftest import AWG620

TWO_PI = 6.2831852   # the generator's 2*pi
SCALE, FULL = 0.9875, 2048.0  # default scaling factor and full scale (0x800)


def sine_codes(n, freq, clock):
    """The SINE style's codes: (sin(2 pi f i / clock) * k + 1) * FS, rounded
    half up, 12 bits; math.sin is the C library's sin."""
    out = np.empty(n, dtype=np.uint16)
    for i in range(n):
        v = (math.sin(i * freq / clock * TWO_PI) * SCALE + 1.0) * FULL
        c = math.trunc(v)
        if v - c >= 0.5:
            c += 1
        out[i] = c & 0xFFF
    return out


def default_markers(n):
    """All three markers on over addresses 0..7 (start 0, width 8)."""
    m = np.zeros(n, dtype=np.uint8)
    m[:8] = 0b111
    return m


IDLE = 2048  # the code outside the data window: a zero signal


def assert_played(mem, codes, markers):
    """The memory holds the codes and markers, then idle samples up to the
    end of its last word."""
    n = len(codes)
    assert n <= len(mem.codes) < n + 16
    np.testing.assert_array_equal(mem.codes[:n], codes)
    np.testing.assert_array_equal(mem.markers[:n], markers)
    assert (mem.codes[n:] == IDLE).all() and (mem.markers[n:] == 0).all()


@pytest.fixture
def awg(bus):
    with kavex.AWG_API(1) as a:
        a.delay = 0
        yield a


@pytest.mark.parametrize("length,freq", [(0x4000, 1e6), (0x1000, 123456.0), (0x800, 0.5e9)])
def test_sine_memory_matches_the_definition(awg, length, freq):
    assert awg.Clock_Frequency == 2e9
    awg.code = kavex.Waveform_Code.SINE
    awg.data_length = length
    awg.set_para_d(0, freq)
    assert awg.style() == "Sine" and awg.get_para_d(0) == freq
    awg.download()
    mem = kavex.sim.read_awg_memory(awg)
    want = sine_codes(length, freq, 2e9)
    assert mem.codes.dtype == np.uint16 and len(mem.codes) == length
    np.testing.assert_array_equal(mem.codes, want)
    np.testing.assert_array_equal(mem.markers, default_markers(length))
    assert not mem.two_channel and len(mem.codes_b) == 0


def test_ramp_memory_matches_the_definition(awg):
    awg.code = kavex.Waveform_Code.RAMP
    awg.data_length = 0x2000
    awg.set_para_u(0, 3)
    awg.set_para_u(1, 2)
    awg.download()
    i = np.arange(0x2000, dtype=np.uint64)
    want = (((i * 3) & 0xFFFFFFFF) // 2 & 0xFFF).astype(np.uint16)
    np.testing.assert_array_equal(kavex.sim.read_awg_memory(awg).codes, want)


def test_generator_samples_are_what_the_download_plays(awg):
    awg.code = kavex.Waveform_Code.SINE
    awg.data_length = 0x1000
    awg.set_para_d(0, 7e6)
    gen = awg.generator_samples()
    awg.download()
    mem = kavex.sim.read_awg_memory(awg)
    np.testing.assert_array_equal(gen.codes, mem.codes)
    np.testing.assert_array_equal(gen.markers, mem.markers)
    np.testing.assert_array_equal(gen.page_starts, mem.page_starts)
    np.testing.assert_array_equal(gen.codes, sine_codes(0x1000, 7e6, 2e9))


def sinc_codes(n, amp, offset, x_scaling):
    """The SINC style's values: v = sin(2 pi x) / (2 pi x) about the middle of
    the data (x = (i - n/2) * x_scaling, 1 at the middle), amp * v - offset,
    scaled as (s * k + 1) * FS and rounded half up on the signed value, with
    nothing clipped: the codes before the generator keeps their low 12 bits."""
    x = (np.arange(n) - n // 2) * x_scaling
    with np.errstate(invalid="ignore", divide="ignore"):
        v = np.where(x == 0, 1.0, np.sin(TWO_PI * x) / (TWO_PI * x))
    return np.floor(((amp * v - offset) * SCALE + 1.0) * FULL + 0.5).astype(np.int64)


def test_samples_past_full_scale_are_flagged_where_they_wrap(awg):
    # A sinc of half amplitude less an offset of 1 sits at the bottom of the
    # codes: where the sinc swings below about -0.025 its value is below code 0.
    awg.code = kavex.Waveform_Code.SINC
    awg.data_length = 4096
    for slot, value in enumerate([0.5, 1.0, 0.05]):
        awg.set_para_d(slot, value)
    values = sinc_codes(4096, 0.5, 1.0, 0.05)
    outside = (values < 0) | (values > 4095)
    gen = awg.generator_samples()
    assert gen.wrapped.dtype == np.bool_
    np.testing.assert_array_equal(gen.wrapped, outside)
    np.testing.assert_array_equal(gen.codes, values & 0xFFF)
    w = awg.wrapped_samples()
    assert tuple(w) == (76, 1932) and w.total == 4096 and bool(w)
    assert (outside.sum(), np.argmax(outside)) == (76, 1932)
    # The family class's download plays them as the library has it, and says nothing.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        awg.download()
    np.testing.assert_array_equal(kavex.sim.read_awg_memory(awg).codes, values & 0xFFF)

    awg.code = kavex.Waveform_Code.SINE
    awg.set_para_d(0, 1e6)
    w = awg.wrapped_samples()
    assert (tuple(w), w.total, bool(w)) == ((0, None), 4096, False)
    assert not awg.generator_samples().wrapped.any()


def test_arrays_own_their_data_past_the_object(bus):
    awg = kavex.AWG_API(1)
    awg.code = kavex.Waveform_Code.RAMP
    awg.data_length = 0x400
    awg.set_para_u(0, 1)
    awg.set_para_u(1, 1)
    codes = awg.generator_samples().codes
    awg.download()
    mem = kavex.sim.read_awg_memory(awg).codes
    del awg
    gc.collect()
    want = np.arange(0x400, dtype=np.uint16) & 0xFFF
    np.testing.assert_array_equal(codes, want)
    np.testing.assert_array_equal(mem, want)
    # The data is not copied into the array: its base is the owner.
    assert codes.base is not None


def test_int16_codes_and_markers_play_exactly(awg):
    rng = np.random.default_rng(7)
    codes = rng.integers(0, 4096, size=5000).astype(np.int16)
    codes[:2] = [0, 4095]
    # The AWG620 keeps one marker value per memory word of 4 samples.
    markers = np.repeat(rng.integers(0, 8, size=1250), 4).astype(np.uint8)
    awg.user_samples(codes, markers)
    assert awg.code == kavex.Waveform_Code.USER_DEFINED and awg.data_length == 5000
    awg.download()
    assert_played(kavex.sim.read_awg_memory(awg), codes.astype(np.uint16), markers)


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_reals_map_to_twelve_bit_codes(awg, dtype):
    # (x + 1) * 4095 / 2, rounded half away from zero.
    values = np.array([-1.0, 1.0, 0.0, 0.5, -0.5, 0.25, -0.25, 0.75, -0.75, 0.125, -0.125, 1.0], dtype=dtype)
    want = np.array([math.floor((float(x) + 1.0) * 4095.0 / 2.0 + 0.5) for x in values], dtype=np.uint16)
    awg.user_samples(values)
    awg.download()
    assert_played(kavex.sim.read_awg_memory(awg), want, np.zeros(len(want), dtype=np.uint8))


def test_strided_view_is_taken_as_its_values(awg):
    base = np.arange(0, 4000, dtype=np.int16)
    view = base[::2]
    awg.user_samples(view)
    awg.download()
    assert_played(kavex.sim.read_awg_memory(awg), view.astype(np.uint16), np.zeros(len(view), dtype=np.uint8))


I16 = np.int16
WRONG = [
    ("list", [1, 2, 3], None, TypeError, "numpy array"),
    ("int32", np.array([1, 2], dtype=np.int32), None, TypeError, "int32"),
    ("uint16", np.array([1, 2], dtype=np.uint16), None, TypeError, "uint16"),
    ("big-endian int16", np.array([1, 2], dtype=">i2"), None, TypeError, "int16"),
    ("bool", np.array([True]), None, TypeError, "bool"),
    ("2-D", np.zeros((2, 2), dtype=I16), None, ValueError, "one-dimensional"),
    ("0-D", np.array(1.0), None, ValueError, "one-dimensional"),
    ("empty", np.array([], dtype=I16), None, ValueError, "no samples"),
    ("code 4096", np.array([0, 4096], dtype=I16), None, ValueError, "sample 1 is 4096"),
    ("code -1", np.array([-1], dtype=I16), None, ValueError, "sample 0 is -1"),
    ("1.5", np.array([0.0, 1.5]), None, ValueError, "sample 1 is 1.5"),
    ("NaN", np.array([np.nan]), None, ValueError, "not a number"),
    ("-inf", np.array([-np.inf], dtype=np.float32), None, ValueError, "-inf"),
    ("markers list", np.array([1, 2], dtype=I16), [0, 1], TypeError, "numpy array"),
    ("markers int8", np.array([1, 2], dtype=I16), np.array([0, 1], dtype=np.int8), TypeError, "uint8"),
    ("markers short", np.array([1, 2, 3], dtype=I16), np.array([0, 1], dtype=np.uint8), ValueError, "2 marker"),
    ("marker 8", np.array([1, 2], dtype=I16), np.array([0, 8], dtype=np.uint8), ValueError, "marker value 8"),
]


@pytest.mark.parametrize("what,samples,markers,error,message", WRONG, ids=[w[0] for w in WRONG])
def test_a_wrong_array_is_refused_and_loads_nothing(awg, what, samples, markers, error, message):
    awg.code = kavex.Waveform_Code.SINE
    awg.data_length = 1024
    with pytest.raises(error, match=message):
        awg.user_samples(samples, markers)
    assert (awg.code, awg.data_length) == (kavex.Waveform_Code.SINE, 1024)


def test_too_many_samples_raise_bad_argument(awg):
    n = awg.user_sample_capacity + 1
    with pytest.raises(kavex.BadArgument, match="exceed the memory"):
        awg.user_samples(np.zeros(n, dtype=np.int16))


def test_a_waveform_that_does_not_fit_raises_out_of_pages(awg):
    awg.code = kavex.Waveform_Code.RAMP
    awg.data_length = awg.user_sample_capacity + 64
    with pytest.raises(kavex.OutOfPages) as e:
        awg.download()
    assert e.value.code is kavex.Outcome_Code.out_of_pages


def test_a_module_that_vanishes_mid_download_raises_module_gone(bus):
    bus(AWG620 + " vanish_at=5 fault_ep=0x02\n")
    with kavex.AWG_API(1) as awg:
        awg.data_length = 0x4000
        with pytest.raises(kavex.ModuleGone, match="left the bus after 5 of"):
            awg.download()
        assert [m.present for m in kavex.sim.modules()] == [False]
        with pytest.raises(kavex.ModuleGone):
            awg.arm()


def test_progress_reports_every_phase_in_order(awg):
    awg.code = kavex.Waveform_Code.SINE
    awg.data_length = 0x8000
    reports = []
    awg.download(progress=reports.append)
    # One data pass and one wait per RAM, 3 RAMs.
    P = kavex.Progress_Phase
    phases = [p for p, _ in itertools.groupby(r.phase for r in reports)]
    assert phases == [P.prelude, P.pages] + [P.data, P.waiting] * 3 + [P.finale, P.done]
    assert [r.pass_ for r in reports if r.phase is P.waiting] == [1, 2, 3]
    done = [r.bytes_done for r in reports]
    assert done == sorted(done)
    # 0x8000 samples, 4 a word, in 3 RAMs of 3 bytes a word.
    assert reports[-1].bytes_done == reports[-1].bytes_total == 0x8000 // 4 * 3 * 3
    # The observer was for that download only.
    reports.clear()
    awg.download()
    assert reports == []


def test_an_observer_that_raises_fails_the_download_after_it_ends(awg):
    awg.data_length = 0x1000
    calls = []

    def observer(report):
        calls.append(report)
        raise ZeroDivisionError("stop")

    awg.set_progress_observer(observer)
    with pytest.raises(ZeroDivisionError):
        awg.download()
    assert len(calls) == 1
    awg.set_progress_observer(None)
    awg.download()
    assert len(calls) == 1
    with pytest.raises(TypeError):
        awg.set_progress_observer(42)


def test_the_gil_is_released_during_a_download(bus):
    # Every transfer takes 2 ms of wall time, so the download lasts long
    # enough for this thread to be seen running in its middle.
    bus(AWG620 + " wall_us=2000\n")
    with kavex.AWG_API(1) as awg:
        awg.data_length = 0x4000
        span = {}

        def run():
            span["start"] = time.monotonic()
            awg.download()
            span["end"] = time.monotonic()

        t = threading.Thread(target=run)
        ticks = []
        t.start()
        while t.is_alive():
            ticks.append(time.monotonic())
        t.join()
        start, end = span["start"], span["end"]
        middle = [x for x in ticks if start + (end - start) * 0.25 < x < end - (end - start) * 0.25]
        assert len(middle) > 10
        assert kavex.sim.read_awg_memory(awg).codes.size == 0x4000


def test_calls_from_two_threads_on_one_object_are_serialised(bus):
    bus(AWG620 + " wall_us=500\n")
    with kavex.AWG_API(1) as awg:
        awg.data_length = 0x2000
        errors = []

        def work():
            try:
                for _ in range(3):
                    awg.download()
            except Exception as e:  # reported below
                errors.append(e)

        threads = [threading.Thread(target=work) for _ in range(2)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            assert awg.data_length == 0x2000
        for t in threads:
            t.join()
        assert errors == []
        assert kavex.sim.read_awg_memory(awg).codes.size == 0x2000


def test_an_observer_that_calls_its_own_object_is_refused_not_deadlocked(awg):
    awg.data_length = 0x1000
    with pytest.raises(kavex.Error, match="progress observer cannot call it"):
        awg.download(progress=lambda r: awg.data_length)
    assert kavex.sim.read_awg_memory(awg).codes.size == 0x1000
    with pytest.raises(kavex.Error, match="progress observer cannot call it"):
        awg.download(progress=lambda r: kavex.sim.read_awg_memory(awg))
