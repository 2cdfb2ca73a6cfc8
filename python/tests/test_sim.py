"""The simulated bus from Python: installing it from a file or text,
unplugging and plugging modules, the controller view, the state file."""
import pytest

import kavex
import kavex.sim
from conftest import AWG620


def test_built_in_bus_holds_one_module_of_each_family(bus):
    assert kavex.sim.installed()
    got = [(m.sn, m.product_id, m.name, m.firmware, m.present) for m in kavex.sim.modules()]
    assert [g[:2] for g in got] == [(1, 0x100), (2, 0x101), (3, 0x101), (4, 0x101), (5, 2)]
    assert all(fw == "running" and present for *_, fw, present in got)


def test_install_from_a_bus_file(bus, tmp_path):
    f = tmp_path / "two.bus"
    f.write_text("# two AWGs\n" + AWG620 + " count=2\n")
    kavex.sim.install(bus_file=str(f))
    assert [m.sn for m in kavex.sim.modules()] == [1, 2]
    with kavex.AWG_API(2) as awg:
        assert awg.device_sn == 2


def test_a_name_that_is_not_utf8_reads_and_prints_with_surrogate_escapes(bus, tmp_path):
    # An EEPROM name can hold any byte: it is kept, never a decoding error.
    raw = b"AWG\xe9620"
    f = tmp_path / "latin.bus"
    f.write_bytes(AWG620.encode().replace(b"AWG620", b"AWG\\xE9620") + b"\n")  # the bus file escapes it
    kavex.sim.install(bus_file=str(f))
    name = raw.decode("utf-8", "surrogateescape")
    for entry in (kavex.sim.modules()[0], kavex.list_modules()[0]):
        assert entry.name == name
        assert name in repr(entry)
    with kavex.AWG_API(1) as awg:
        assert awg.device_name == name


BAD = [
    ("unknown key", AWG620 + " colour=blue\n", "colour"),
    ("bad number", "module pid=0x100 sn=x\n", "line 1"),
]


@pytest.mark.parametrize("what,text,message", BAD, ids=[b[0] for b in BAD])
def test_a_bad_bus_text_raises_and_keeps_the_bus(bus, what, text, message):
    with pytest.raises(ValueError, match=message):
        kavex.sim.install(bus_text=text)
    assert len(kavex.sim.modules()) == 5


def test_bus_file_and_text_together_are_refused(bus):
    with pytest.raises(ValueError):
        kavex.sim.install(bus_file="x.bus", bus_text=AWG620)


def test_unplug_and_plug(bus):
    kavex.sim.unplug(5)
    assert not kavex.sim.modules()[4].present
    with pytest.raises(kavex.NotFound):
        kavex.WM_API(5)
    kavex.sim.plug(5)
    with kavex.WM_API(5) as wm:
        assert wm.outcome.ok
    with pytest.raises(kavex.NotFound):
        kavex.sim.unplug(42)
    with pytest.raises(kavex.NotFound):
        kavex.sim.unplug(1, product_id=2)
    with pytest.raises(ValueError):
        kavex.sim.unplug(300)


def test_a_module_pulled_between_operations_raises_module_gone(bus):
    with kavex.AWG_API(1) as awg:
        kavex.sim.unplug(1)
        with pytest.raises((kavex.ModuleGone, kavex.TransferFailed)):
            awg.download()


def test_controller_view_and_virtual_clock(bus):
    t0 = kavex.sim.time_ms()
    with kavex.AWG_API(1) as awg:
        awg.arm()
        awg.set_trigger(True)
        awg.set_trigger(True)
        view = kavex.sim.control(1)
        assert (view.armed, view.triggers) == (True, 2)
        awg.download()
    assert kavex.sim.time_ms() > t0
    with pytest.raises(kavex.NotFound):
        kavex.sim.control(9)


def test_state_file_keeps_the_memory_between_buses(bus, tmp_path):
    state = tmp_path / "state.txt"
    kavex.sim.install(state_file=str(state))
    with kavex.AWG_API(1) as awg:
        awg.delay = 0
        awg.code = kavex.Waveform_Code.RAMP
        awg.data_length = 0x1000
        awg.set_para_u(0, 1)
        awg.set_para_u(1, 1)
        awg.download()
        codes = kavex.sim.read_awg_memory(awg).codes
    kavex.sim.save_state()
    assert state.exists()
    kavex.sim.install(state_file=str(state))
    with kavex.AWG_API(1) as awg:
        kept = kavex.sim.read_awg_memory(awg, as_kept=True).codes
    assert (kept[: len(codes)] == codes).all()
    kavex.sim.save_state()
