"""kavex.open: a module of any family through the library's module interface,
its settings as its family's table, its verbs raising the outcome's
exception; the family classes below it keep their own behaviour."""
import os
import sys
import warnings

import numpy as np
import pytest

import kavex
import kavex.sim

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "common"))
import invalid_settings as invalid  # noqa: E402


def transfers(sn):
    return next(m.transfers for m in kavex.sim.modules() if m.sn == sn)


@pytest.fixture
def every_family(bus):
    """The invalid table's bus, each module opened once."""
    bus(invalid.BUS_TEXT)
    modules = {sn: kavex.open(sn) for sn in invalid.FAMILIES}
    yield modules
    for m in modules.values():
        m.close()


@pytest.mark.parametrize("row", invalid.ROWS, ids=invalid.row_id)
def test_invalid_settings_are_refused_with_their_range_and_the_module_receives_nothing(every_family, row):
    sn, key, _, _, value, words = row
    m = every_family[sn]
    was = m[key]
    before = transfers(sn)
    with pytest.raises(kavex.BadArgument) as e:
        m[key] = value
    for w in words:
        assert w in str(e.value)
    assert transfers(sn) == before
    assert m[key] == was


def test_a_module_of_each_family_by_its_serial_number(every_family):
    assert {sn: m.family for sn, m in every_family.items()} == invalid.FAMILIES
    assert every_family[1].model == "AWG620" and every_family[1].sn == 1 and every_family[1].product_id == 0x100
    # The verbs its family has; the others raise NotSupported with the module's words.
    assert [v for v in ("download", "arm", "run", "stop", "trigger") if every_family[4].supports(v)] == [
        "download", "run", "stop"]
    with pytest.raises(kavex.NotSupported, match="a SYN module has no arm"):
        every_family[4].arm()


def test_settings_are_the_table_and_values_go_by_item(bus):
    with kavex.open(1) as m:
        assert "sine.freq" in m.settings and "nosuch" not in m.settings
        assert list(m.settings)[:4] == ["clock", "code", "data_length", "delay"] == m.settings.keys()[:4]
        freq = m.settings["sine.freq"]
        assert (freq.label, freq.unit, freq.kind, freq.style, freq.scpi) == (
            "Sine frequency", "Hz", "real", "sine", "SINE:FREQ")
        assert freq.range == "Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)" and freq.min_exclusive
        assert m["code"] == "sine" and m["sine.freq"] == 7812500.0 and m["data_length"] == 1024
        # Units with SI prefixes, numbers, names, switches.
        m["sine.freq"] = "2.5 MHz"
        m["data_length"] = np.int64(4096)
        m["marker1_enabled"] = False
        assert (m["sine.freq"], m["data_length"], m["marker1_enabled"]) == (2.5e6, 4096, False)
        # A range with the module's values now: half the clock set.
        m["clock"] = 1e9
        assert m.settings["sine.freq"].max == 5e8
        with pytest.raises(kavex.BadArgument, match="did you mean MHz"):
            m["sine.freq"] = "1 mHz"
        with pytest.raises(KeyError):
            m["nosuch"] = 1
        with pytest.raises(kavex.BadArgument, match="takes a number, a bool or a str"):
            m["delay"] = [1]
        # A batch is checked whole: nothing of it is set when one value is refused.
        with pytest.raises(kavex.BadArgument, match="reset|data_length 0"):
            m.update({"delay": 16, "data_length": 0})
        assert m["delay"] == 0
        m.update({"delay": 16, "data_length": 2048})
        assert (m["delay"], m["data_length"]) == (16, 2048)
        assert any(keys == ["clock", "sine.freq", "para_d0"] for keys, _ in m.settings.rules())


def test_a_setting_the_module_cannot_report_is_none_until_written(bus):
    with kavex.open(4) as syn:
        assert syn["freq_code_a"] is None and syn.settings["freq_code_a"].reported is False
        syn["freq_code_a"] = "0x1234"
        assert syn["freq_code_a"] == 0x1234
        syn.set_defaults()  # the SYN codes have none: they stay
        assert syn["freq_code_a"] == 0x1234


def test_the_download_plays_what_the_generator_gives(bus):
    with kavex.open(1) as m:
        m.update({"code": "ramp", "data_length": 512})
        m.download()
        memory = kavex.sim.read_awg_memory
        codes = m.generator_codes()
        assert len(codes) == 512 and codes[:3].tolist() == [0, 1, 2]
        m.arm()
        assert m.status()["bits"] == ["ARMED"]
        m.trigger(3)
        assert kavex.sim.control(1).triggers == 3
        with pytest.raises(kavex.BadArgument):
            m.trigger(0)
        assert memory  # the family classes' readers stay for their objects


# Codes of this sinc go below 0 (counted from the style's formula).
SINC_PAST_FULL_SCALE = {"code": "sinc", "sinc.amp": 0.5, "sinc.x_scaling_factor": 0.05, "data_length": 4096}


def test_samples_that_wrap_are_counted_and_the_download_warns_before_it_sends(bus):
    with kavex.open(1) as m:
        m.update(SINC_PAST_FULL_SCALE)
        w = m.wrapped_samples()
        assert (tuple(w), w.count, w.first, w.total, bool(w)) == ((76, 1932), 76, 1932, 4096, True)
        # A filter that makes the warning an error refuses the download: nothing is sent.
        before = transfers(1)
        with warnings.catch_warnings():
            warnings.simplefilter("error", kavex.WrappedWarning)
            with pytest.raises(kavex.WrappedWarning, match="76 of 4096 samples wrap"):
                m.download()
        assert transfers(1) == before
        # By default it is said once, at the caller's line, and the download goes on.
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            m.download()
        assert [type(x.message) for x in seen] == [kavex.WrappedWarning]
        said = seen[0].message
        assert isinstance(said, UserWarning) and seen[0].filename == __file__
        assert (said.count, said.first, said.total) == (76, 1932, 4096)
        assert str(said) == ("76 of 4096 samples wrap (the first at address 1932): past full scale only the low "
                             "12 bits of a value play")
        assert transfers(1) > before and m.outcome.code == kavex.Outcome_Code.ok

        # A sine inside the codes: none, and not a word.
        m.update({"code": "sine", "sine.freq": "1 MHz"})
        w = m.wrapped_samples()
        assert (tuple(w), w.total, bool(w)) == ((0, None), 4096, False)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            m.download()
    # A DSM's words are frequency words, not 12-bit codes.
    with kavex.open(2) as dsm:
        w = dsm.wrapped_samples()
        assert (tuple(w), w.total) == ((0, None), 0)


def test_a_closed_module_raises_not_open(bus):
    with kavex.open(2) as m:
        pass
    assert m.closed
    with pytest.raises(kavex.NotOpen):
        m["chirp1"]
    with pytest.raises(kavex.NotFound, match="no module with serial number 77"):
        kavex.open(77)


def test_a_family_table_without_a_module():
    t = kavex.settings_table("dsm", clock=1e9)
    assert t["start_frequency"].range == "Hz, 0 <= f < clock (1 GHz)"
    assert t["chirp1"].default == 0x1000000 and t["chirp1"].kind == "raw word"
    assert t["code"].default == "linear" and t["auto_armed"].default is True
    with pytest.raises(kavex.BadArgument):
        kavex.settings_table("XYZ")


def test_the_family_classes_keep_their_own_behaviour(bus):
    # The module interface refuses what the family class's setter truncates.
    with kavex.DSMX(2) as d:
        d.chirp1 = 2**33
        assert d.chirp1 == 0
    with kavex.open(2) as m:
        with pytest.raises(kavex.BadArgument, match="0..0xFFFFFFFF"):
            m["chirp1"] = 2**33


@pytest.mark.skipif(not invalid.TEST_FAMILY, reason="the build has no test-only family")
def test_the_sixth_family_by_the_same_interface(every_family):
    m = every_family[6]
    assert (m.family, m.model) == ("TST", "TST100")
    assert list(m.settings) == ["shape", "level", "length", "period", "rate", "gain"]
    assert m["gain"] is None
    m.update({"shape": "square", "level": 100, "period": 4, "length": 8})
    m["rate"] = "2.5 MHz"
    m.download()
    assert m.generator_codes().tolist() == [100, 100, 0, 0] * 2
    with pytest.raises(kavex.BadArgument, match="period 9 is longer than the length 8"):
        m["period"] = 9
