"""Arguments of the wrong type or range raise BadArgument naming the argument
and its range (never pybind11's "incompatible function arguments"), and
nothing reaches the module; command lines are checked as every front end
checks them."""
import numpy as np
import pytest

import kavex
import kavex.sim

U32 = "0..4294967295"


@pytest.fixture
def modules(bus):
    with kavex.AWG_API(1) as awg, kavex.WM_API(5) as wm:
        yield awg, wm


REFUSED = [
    # (what, call on (awg, wm), the message)
    ("negative length", lambda a, w: setattr(a, "data_length", -1), f"data_length takes an integer {U32}, not -1"),
    ("length past 32 bits", lambda a, w: setattr(a, "data_length", 2**40),
     f"data_length takes an integer {U32}, not 1099511627776"),
    ("float length", lambda a, w: setattr(a, "data_length", 1.5), f"data_length takes an integer {U32}, not 1.5"),
    ("whole float length", lambda a, w: setattr(a, "data_length", 4096.0), "not 4096.0"),
    ("text length", lambda a, w: setattr(a, "data_length", "3"), f"data_length takes an integer {U32}, not '3'"),
    ("no length", lambda a, w: setattr(a, "data_length", None), "not None"),
    ("8-bit channel", lambda a, w: setattr(a, "channel_select", 256), "channel_select takes an integer 0..255, not 256"),
    ("16-bit page", lambda a, w: setattr(a, "user_page", 2**15), "user_page takes an integer -32768..32767"),
    ("64-bit parameter", lambda a, w: a.set_para_u(0, -1), "set_para_u: x takes an integer 0..18446744073709551615"),
    ("32-bit index", lambda a, w: a.set_para_u(2**31, 1), "set_para_u: i takes an integer -2147483648..2147483647"),
    ("address", lambda a, w: a.memory_data(-1), f"memory_data: address takes an integer {U32}, not -1"),
    ("set-only value", lambda a, w: w.set_freq_B(2**32), f"set_freq_B takes an integer {U32}, not 4294967296"),
    ("flag of 5", lambda a, w: setattr(a, "auto_armed", 5), "auto_armed takes True or False (or 1, 0), not 5"),
    ("text flag", lambda a, w: setattr(a, "auto_armed", "yes"), "not 'yes'"),
    ("text clock", lambda a, w: setattr(a, "Clock_Frequency", "fast"), "Clock_Frequency takes a number, not 'fast'"),
    ("negative serial number", lambda a, w: kavex.AWG_API(-1), "sn takes a serial number 0..255, not -1"),
    ("serial number past a byte", lambda a, w: kavex.WM_API(256), "sn takes a serial number 0..255, not 256"),
    ("text serial number", lambda a, w: kavex.AWG_API("1"), "sn takes a serial number 0..255, not '1'"),
    ("ini serial number", lambda a, w: kavex.AWG_API().ini(-1), "ini: sn takes a serial number 0..255, not -1"),
    ("folder", lambda a, w: kavex.AWG_API(output_folder=5), "output_folder takes a folder (a str or os.PathLike)"),
    ("firmware folder", lambda a, w: setattr(a, "firmware_directory", 5), "firmware_directory takes text (a str)"),
    ("unencodable text", lambda a, w: a.command("!arm \ud800"), "command: line takes text that UTF-8 can encode"),
    ("group index", lambda a, w: kavex.AWG_Group_API().get_sn(-1), "get_sn: i takes an integer 0..65535, not -1"),
    ("list flag", lambda a, w: kavex.list_modules(firmware="no"), "list_modules: firmware takes True or False"),
    ("simulated serial number", lambda a, w: kavex.sim.control(-1), "sn takes a serial number 0..255, not -1"),
    ("simulated product id", lambda a, w: kavex.sim.control(1, 0x10000), "product_id takes a product id 0..65535"),
]


@pytest.mark.parametrize("what, call, message", REFUSED, ids=[c[0] for c in REFUSED])
def test_a_wrong_argument_raises_bad_argument_with_the_range(modules, what, call, message):
    awg, wm = modules
    before = awg.data_length
    with pytest.raises(kavex.BadArgument) as e:
        call(awg, wm)
    assert message in str(e.value)
    assert e.value.code is kavex.Outcome_Code.bad_argument
    assert awg.data_length == before


COMMANDS = [
    # (line, the message); the tool takes trigger counts 1..1000, the command language 0 too
    ("!trigger -1", "!trigger takes a count 0..1000 (not -1)"),
    ("!trigger 1001", "!trigger takes a count 0..1000 (not 1001)"),
    ("!trigger 99999999999", "!trigger takes a count 0..1000 (not 99999999999)"),
    (b"!trigger \xff\xfe", "a command line is UTF-8 text: byte 10 (0xFF) is not"),
    ("!trigger \udcff", "a command line is UTF-8 text: byte 10 (0xFF) is not"),  # bytes as text() escapes them
    ("!" + "x" * 9999, "a command line is at most 255 characters (this one has 10000)"),
    ("!arm\n!trigger", "a command is one line, without line ends or NUL characters"),
    ("!arm\0!trigger", "a command is one line, without line ends or NUL characters"),
    (7, "command: line takes text (a str), not 7"),
]


@pytest.mark.parametrize("line, message", COMMANDS, ids=[str(c[0])[:20] for c in COMMANDS])
def test_a_command_line_the_interpreter_cannot_take_whole_is_refused_unsent(modules, line, message):
    awg, _ = modules
    with pytest.raises(kavex.BadArgument) as e:
        awg.command(line)
    assert str(e.value) == message
    control = kavex.sim.control(1)
    assert (control.armed, control.triggers) == (False, 0)


def test_values_in_range_of_every_kind_are_taken(modules):
    awg, wm = modules
    awg.data_length = np.int64(0x2000)
    assert awg.data_length == 0x2000
    awg.data_length = 0xFFFFFFFF
    assert awg.data_length == 0xFFFFFFFF
    awg.code = kavex.Waveform_Code.RAMP
    assert awg.code == kavex.Waveform_Code.RAMP
    for flag, want in [(True, True), (np.bool_(False), False), (1, True), (0, False)]:
        awg.auto_armed = flag
        assert awg.auto_armed is want
    awg.wv_scaling_factor = np.float32(0.5)
    awg.wv_scaling_factor = 1
    assert awg.wv_scaling_factor == 1.0
    wm.set_freq_B(np.uint32(3))
    # Trigger counts the command language takes: none (once), a word (once), 0 (none), up to 1000.
    awg.arm()
    for line, triggers in [("!trigger", 1), ("!trigger x", 2), ("!trigger 0", 2), ("!trigger 3", 5)]:
        awg.command(line)
        assert kavex.sim.control(1).triggers == triggers, line
    awg.command(b"!stop")
    assert not kavex.sim.control(1).armed
