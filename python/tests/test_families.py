"""Opening every family on the built-in bus, the module list, the group
classes, the context-manager protocol and the exceptions."""
import pytest

import kavex
import kavex.sim
from conftest import BUILT_IN


@pytest.mark.parametrize("cls,sn,pid,family", BUILT_IN, ids=[f for *_, f in BUILT_IN])
def test_open_every_family_by_serial_number(bus, cls, sn, pid, family):
    with cls(sn) as api:
        assert api.outcome.ok
        assert api.outcome.code is kavex.Outcome_Code.ok
        assert api.device_sn == sn
        assert api.module_name not in ("", "Unknown")
        assert repr(api) == f"<kavex.{cls.__name__} sn={sn}>"
    assert api.is_disposed
    with pytest.raises(kavex.NotOpen, match="disposed"):
        api.arm()


def test_list_modules_gives_plain_data_in_bus_order(bus):
    got = [(m.sn, m.product_id, m.family) for m in kavex.list_modules()]
    assert got == [(sn, pid, family) for _, sn, pid, family in BUILT_IN]
    awg = kavex.list_modules()[0]
    assert (awg.name, awg.families, awg.boot_firmware) == ("AWG620", "AWG", False)
    assert awg.firmware != "" and awg.firmware_version != ""
    assert kavex.list_modules(firmware=False)[0].firmware == ""


def test_group_classes_list_serial_numbers_per_product_id(bus):
    groups = {
        kavex.AWG_Group_API: [1],
        kavex.DSM_Group_API: [2, 3, 4],
        kavex.DSM2_Group_API: [2, 3, 4],
        kavex.SYN_Group_API: [2, 3, 4],
        kavex.WM_Group_API: [5],
    }
    for cls, sns in groups.items():
        with cls() as g:
            assert (g.number, len(g), list(g)) == (len(sns), len(sns), sns), cls.__name__
            assert g.get_sn(len(sns)) == 0
        assert (g.number, list(g)) == (0, [])


def test_a_missing_module_raises_not_found(bus):
    with pytest.raises(kavex.NotFound) as e:
        kavex.AWG_API(9)
    assert e.value.code is kavex.Outcome_Code.not_found
    assert "9" in e.value.message and str(e.value) == e.value.message
    # A module of another product id is not found under this class either.
    with pytest.raises(kavex.NotFound):
        kavex.WM_API(1)
    # The two-step form raises the same way.
    w = kavex.WM_API()
    with pytest.raises(kavex.NotFound):
        w.ini(7)
    w.close()


def test_operations_before_opening_raise_not_open(bus):
    with kavex.AWG_API() as awg:
        with pytest.raises(kavex.NotOpen):
            awg.arm()
        with pytest.raises(kavex.NotOpen):
            awg.download()


def test_exception_hierarchy():
    names = {
        "not_open": "NotOpen", "not_found": "NotFound", "out_of_pages": "OutOfPages",
        "ram_not_written": "RamNotWritten", "transfer_failed": "TransferFailed",
        "module_gone": "ModuleGone", "image_refused": "ImageRefused", "no_fpga": "NoFpga",
        "not_supported": "NotSupported", "boot_firmware_running": "BootFirmwareRunning",
        "file_error": "FileError", "bad_argument": "BadArgument", "busy": "Busy",
    }
    assert issubclass(kavex.Error, RuntimeError)
    assert {c.name for c in kavex.Outcome_Code} == set(names) | {"ok"}
    for code, cls in names.items():
        assert issubclass(getattr(kavex, cls), kavex.Error), cls
    assert issubclass(kavex.BadArgument, ValueError)
    assert not issubclass(kavex.NotFound, ValueError)


def test_failure_of_a_setter_raises_and_the_next_operation_starts_afresh(bus):
    with kavex.WM_API(5) as wm:
        with pytest.raises(kavex.BadArgument, match="freq_B 0"):
            wm.set_freq_B(0)
        assert wm.outcome.code is kavex.Outcome_Code.bad_argument
        wm.set_freq_B(3)  # does not raise for the earlier failure
        assert wm.outcome.ok


def test_output_folder_keeps_the_modules_files(bus, tmp_path):
    folder = tmp_path / "awg_files"
    folder.mkdir()
    with kavex.AWG_API(1, output_folder=folder) as awg:
        assert awg.output_folder == folder
        awg.arm()
    assert any(p.name.endswith(".log") for p in folder.iterdir())


def test_command_lines_reach_the_module(bus):
    with kavex.AWG_API(1) as awg:
        awg.command("!arm")
        assert kavex.sim.control(1).armed
        awg.stop()
        assert not kavex.sim.control(1).armed
        awg.arm()
        awg.set_trigger(True)
        assert kavex.sim.control(1).triggers == 1
