"""kavex-tango through python3-tango, without a database, on simulated buses."""
import os
import sys

import numpy as np
import pytest
import tango

from conftest import wait_while

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "common"))
import invalid_settings as invalid  # noqa: E402

AWG = {"test/awg/1": "KavexAWG"}
AWG_LINE = "module pid=0x100 cat=2 subcat=2 aux=0 sn={sn} name=AWG620 alias=AWG {extra}\n"


def reason(excinfo):
    return excinfo.value.args[0].reason


def download(dev):
    dev.Download()
    return wait_while(dev, tango.DevState.MOVING)


def test_awg_attributes_are_its_settings_table_and_the_run_states(start_server):
    dev = start_server(AWG).proxy("test/awg/1")
    assert dev.State() == tango.DevState.ON
    assert dev.ModuleName == "AWG620"
    assert dev.SerialNumber == 1
    config = dev.get_attribute_config("SineFreq")
    assert (config.label, config.unit) == ("Sine frequency", "Hz")
    assert "range: Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)" in config.description
    assert dev.get_attribute_config("Code").data_type == tango.CmdArgType.DevString
    assert dev.get_attribute_config("DataLength").data_type == tango.CmdArgType.DevLong64

    dev.Code = "sine"
    for name, value in [("DataLength", 1024), ("Delay", 8), ("Clock", 1.0e9), ("SineFreq", 3.0e6),
                        ("Marker1Start", 4), ("Marker1Width", 8), ("Marker1Enabled", True)]:
        dev.write_attribute(name, value)
        assert dev.read_attribute(name).value == value, name
    assert dev.Code == "sine"

    # Refused as the table refuses, with its range; the setting unchanged.
    for name, value, words in [("Clock", 10.0, "Hz, 1 MHz..12.799 GHz"),
                               ("SineFreq", 6e8, "500 MHz at a clock of 1 GHz"),
                               ("DataLength", 0, "1..16777216"),
                               ("RampDivA", 3, "ramp.div_a is a parameter of style ramp; the style is sine")]:
        with pytest.raises(tango.DevFailed) as e:
            dev.write_attribute(name, value)
        assert reason(e) == "KAVEX_bad_argument", name
        assert words in e.value.args[0].desc, name
    assert dev.Clock == 1.0e9 and dev.DataLength == 1024

    dev.Arm()
    assert dev.State() == tango.DevState.STANDBY
    dev.Trigger()
    assert dev.State() == tango.DevState.RUNNING
    dev.Stop()
    assert dev.State() == tango.DevState.ON
    dev.Run()
    assert dev.State() == tango.DevState.RUNNING


def test_awg_download_plays_the_generator_codes_and_the_user_samples(start_server):
    dev = start_server(AWG).proxy("test/awg/1")
    dev.Code = "sine"
    dev.DataLength = 2048
    dev.SineFreq = 5 * dev.Clock / 2048
    assert download(dev) == tango.DevState.ON
    assert dev.Progress == 100
    codes = dev.GeneratorCodes
    assert len(codes) == 2048
    np.testing.assert_array_equal(dev.SimulatedMemory(), codes)

    samples = np.random.default_rng(7).integers(0, 4096, size=3000).astype(np.int16)
    dev.UserSamples = samples
    assert dev.Code == "user_defined" and dev.DataLength == 3000
    assert download(dev) == tango.DevState.ON
    # The memory is read in whole words: the samples, then the rest of the last word.
    memory = dev.SimulatedMemory()
    assert len(memory) >= len(samples)
    np.testing.assert_array_equal(memory[:len(samples)], samples)

    # A code outside 12 bits: refused whole, the samples loaded before stay.
    with pytest.raises(tango.DevFailed) as e:
        dev.UserSamples = np.array([0, 4096], dtype=np.int16)
    assert reason(e) == "KAVEX_bad_argument"
    np.testing.assert_array_equal(dev.UserSamples, samples)


@pytest.mark.parametrize("line, why", [
    ("%eprom_set 0", "KAVEX_refused"),      # a lasting change of the module
    ("!arm\n!stop", "KAVEX_bad_argument"),  # two lines in one
    ("x" * 300, "KAVEX_bad_argument"),
])
def test_command_lines_from_the_network_are_checked(start_server, line, why):
    dev = start_server(AWG).proxy("test/awg/1")
    with pytest.raises(tango.DevFailed) as e:
        dev.Command(line)
    assert reason(e) == why
    assert dev.State() == tango.DevState.ON


def test_download_on_a_slow_bus_is_moving_and_busy_while_the_admin_device_answers(start_server):
    server = start_server(AWG, AWG_LINE.format(sn=1, extra="wall_us=10000"))
    dev = server.proxy("test/awg/1")
    samples = np.random.default_rng(3).integers(0, 4096, size=60000).astype(np.int16)
    dev.UserSamples = samples
    dev.Download()
    assert dev.State() == tango.DevState.MOVING
    with pytest.raises(tango.DevFailed) as e:
        dev.Arm()
    assert reason(e) == "KAVEX_busy"
    with pytest.raises(tango.DevFailed) as e:
        dev.Download()
    assert reason(e) == "KAVEX_busy"
    assert 0 <= dev.Progress <= 100
    server.admin().ping()
    assert "downloading" in dev.Status()
    assert dev.State() == tango.DevState.MOVING
    assert wait_while(dev, tango.DevState.MOVING) == tango.DevState.ON
    assert dev.Progress == 100
    np.testing.assert_array_equal(dev.SimulatedMemory()[:len(samples)], samples)


def test_module_that_vanishes_during_the_download_is_a_fault(start_server):
    # The module leaves the bus at its third bulk data transfer.
    dev = start_server(AWG, AWG_LINE.format(sn=1, extra="vanish_at=2 fault_ep=0x02")).proxy("test/awg/1")
    dev.DataLength = 4096
    assert download(dev) == tango.DevState.FAULT
    assert "module_gone" in dev.Status() and "left the bus" in dev.Status()
    with pytest.raises(tango.DevFailed) as e:
        dev.Arm()
    assert reason(e) == "KAVEX_module_gone"
    assert dev.State() == tango.DevState.FAULT


FAMILIES = {"test/awg/1": "KavexAWG", "test/dsm/2": "KavexDSM", "test/dsm2/3": "KavexDSM2",
            "test/syn/4": "KavexSYN", "test/wm/5": "KavexWM"}


def test_one_device_per_family_on_the_built_in_bus(start_server):
    server = start_server(FAMILIES)
    devs = {name: server.proxy(name) for name in FAMILIES}
    for name, dev in devs.items():
        assert dev.State() == tango.DevState.ON, (name, dev.Status())
        assert dev.SerialNumber == int(name[-1])

    dsm, dsm2, syn, wm = devs["test/dsm/2"], devs["test/dsm2/3"], devs["test/syn/4"], devs["test/wm/5"]
    # Settings written and read back; the DSM2's come back from the module.
    for dev, name, value in [(dsm, "Chirp1", 0x1234567), (dsm, "ResetT2", 2), (dsm, "MarkerWidth", 3),
                             (dsm, "Code", "triangle"), (dsm2, "Chirp1", 0x1000000), (dsm2, "Chirp2", 0x2000000),
                             (dsm2, "ResetT1", 200), (syn, "PhaseCodeA", 0xBEE), (wm, "FreqB", 7),
                             (wm, "Style", "ramp")]:
        dev.write_attribute(name, value)
        assert dev.read_attribute(name).value == value, name
    # A setting the module cannot report, never written here, has no value.
    assert syn.read_attribute("FreqCodeA").quality == tango.AttrQuality.ATTR_INVALID
    assert wm.read_attribute("Rz").quality == tango.AttrQuality.ATTR_INVALID

    dsm.DataLength = 12
    for name, dev in devs.items():
        assert download(dev) == tango.DevState.ON, (name, dev.Status())
    assert wm.Status() == "module 5: table downloaded, running"

    # The verbs the family has; a SYN and a WM take no arm or trigger, a DSM2 no trigger.
    dsm2.Arm()
    assert dsm2.State() == tango.DevState.STANDBY
    for dev in (dsm2, syn, wm):
        with pytest.raises(tango.DevFailed) as e:
            dev.Trigger()
        assert reason(e) == "KAVEX_not_supported"
    assert dsm2.State() == tango.DevState.STANDBY
    syn.Run()
    assert syn.State() == tango.DevState.RUNNING
    for dev in (syn, wm):
        with pytest.raises(tango.DevFailed) as e:
            dev.Arm()
        assert reason(e) == "KAVEX_not_supported"
    wm.Stop()
    assert wm.State() == tango.DevState.ON


def test_a_device_of_another_familys_module_is_a_fault(start_server):
    dev = start_server({"test/dsm/3": "KavexDSM"}).proxy("test/dsm/3")
    assert dev.State() == tango.DevState.FAULT
    assert "module 3 is a DSM2 module, not DSM" in dev.Status()


@pytest.fixture(scope="module")
def every_family(tmp_path_factory):
    """One server with a device per module of the invalid table's bus."""
    from conftest import Server
    folder = tmp_path_factory.mktemp("families")
    (folder / "bus.txt").write_text(invalid.BUS_TEXT)
    devices = {"test/%s/%d" % (family.lower(), sn): "Kavex" + family for sn, family in invalid.FAMILIES.items()}
    server = Server(folder, devices, str(folder / "bus.txt"))
    server.start()
    yield server
    assert server.stop() == 0, server.output()[-4000:]


@pytest.mark.parametrize("row", invalid.ROWS, ids=invalid.row_id)
def test_invalid_settings_are_refused_with_their_range_and_the_module_receives_nothing(every_family, row):
    sn, _, _, attribute, value, words = row
    dev = every_family.proxy("test/%s/%d" % (invalid.FAMILIES[sn].lower(), sn))
    before = dev.SimulatedTransfers
    with pytest.raises(tango.DevFailed) as e:
        dev.write_attribute(attribute, value)
    assert reason(e) == "KAVEX_bad_argument"
    for w in words:
        assert w in e.value.args[0].desc
    assert dev.SimulatedTransfers == before


@pytest.mark.skipif(not invalid.TEST_FAMILY, reason="the build has no test-only family")
def test_the_sixth_family_is_a_class_made_from_its_table(every_family):
    dev = every_family.proxy("test/tst/6")
    assert dev.State() == tango.DevState.ON and dev.ModuleName == "TST100"
    assert dev.get_attribute_config("Rate").unit == "Hz"
    assert dev.read_attribute("Gain").quality == tango.AttrQuality.ATTR_INVALID
    for name, value in [("Shape", "square"), ("Level", 100), ("Period", 4), ("Length", 8), ("Gain", 3)]:
        dev.write_attribute(name, value)
        assert dev.read_attribute(name).value == value, name
    assert download(dev) == tango.DevState.ON, dev.Status()
    assert dev.Status() == "module 6: 8 samples downloaded, running"
    np.testing.assert_array_equal(dev.SimulatedMemory(), [100, 100, 0, 0] * 2)
    np.testing.assert_array_equal(dev.GeneratorCodes, [100, 100, 0, 0] * 2)
    with pytest.raises(tango.DevFailed) as e:
        dev.Arm()
    assert reason(e) == "KAVEX_not_supported"


def test_two_devices_in_one_server_keep_their_logs_apart(start_server, tmp_path):
    bus = AWG_LINE.format(sn=1, extra="") + AWG_LINE.format(sn=7, extra="")
    server = start_server({"test/awg/1": "KavexAWG", "lab/awg/7": "KavexAWG"}, bus)
    one, seven = server.proxy("test/awg/1"), server.proxy("lab/awg/7")
    folders = {"SN001": tmp_path / one.OutputFolder, "SN007": tmp_path / seven.OutputFolder}
    assert folders["SN001"] != folders["SN007"]
    for sn, folder in folders.items():
        logs = [p.name for p in folder.iterdir()]
        assert any(sn in n for n in logs), logs
        other = "SN007" if sn == "SN001" else "SN001"
        assert not any(other in n for n in logs), logs

    def sizes(folder):
        return {p.name: p.stat().st_size for p in folder.iterdir()}

    before = {sn: sizes(folder) for sn, folder in folders.items()}
    seven.DataLength = 512
    assert download(seven) == tango.DevState.ON
    # The download wrote to the downloading module's logs only.
    assert sizes(folders["SN001"]) == before["SN001"]
    assert sizes(folders["SN007"]) != before["SN007"]
    assert one.State() == tango.DevState.ON


def test_properties_from_a_file_database_bind_the_device(start_server, tmp_path):
    bus = AWG_LINE.format(sn=1, extra="") + AWG_LINE.format(sn=7, extra="")
    (tmp_path / "bus.txt").write_text(bus)
    server = start_server({"lab/awg/main": "KavexAWG"}, properties={"lab/awg/main": {
        "SerialNumber": 7, "Bus": tmp_path / "bus.txt", "OutputFolder": tmp_path / "logs" / "main"}})
    dev = server.proxy("lab/awg/main")
    assert dev.State() == tango.DevState.ON
    assert dev.SerialNumber == 7
    assert dev.OutputFolder == str(tmp_path / "logs" / "main")
    assert any("SN007" in p.name for p in (tmp_path / "logs" / "main").iterdir())


def test_a_download_that_does_not_fit_is_a_fault_until_init(start_server):
    dev = start_server({"test/dsm/2": "KavexDSM"}).proxy("test/dsm/2")
    dev.DataLength = 16777216
    assert download(dev) == tango.DevState.FAULT
    assert "out_of_pages" in dev.Status()
    dev.Init()
    assert wait_while(dev, tango.DevState.INIT) == tango.DevState.ON, dev.Status()
    dev.DataLength = 12
    assert download(dev) == tango.DevState.ON


def test_a_device_restarted_during_its_download_does_not_hold_the_admin_device(start_server):
    # A download of several seconds (longer than a client's 3 s timeout).
    server = start_server({"test/dsm/2": "KavexDSM"},
                          "module pid=0x101 cat=3 subcat=1 sn=2 name=DSM737 alias=DSM wall_us=40000\n")
    dev = server.proxy("test/dsm/2")
    dev.DataLength = 20000
    dev.Download()
    admin = server.admin()
    admin.set_timeout_millis(3000)
    admin.command_inout("DevRestart", "test/dsm/2")
    admin.ping()
    # The new device opens the module once the old download has ended.
    dev = server.proxy("test/dsm/2")
    assert wait_while(dev, tango.DevState.INIT) == tango.DevState.ON, dev.Status()


def test_library_traces_go_to_the_device_log_never_to_standard_output(start_server, tmp_path):
    # Opening a module walks the bus, which the library traces ("Walk 0 device, VID:...").
    server = start_server({"test/awg/1": "KavexAWG", "test/wm/5": "KavexWM"})
    log = tmp_path / "awg-traces.log"
    admin = server.admin()
    admin.command_inout("AddLoggingTarget", ["test/awg/1", f"file::{log}"])
    admin.command_inout("SetLoggingLevel", [[5], ["test/awg/1"]])  # DEBUG
    awg, wm = server.proxy("test/awg/1"), server.proxy("test/wm/5")
    for dev in (awg, wm):
        dev.Init()
        assert wait_while(dev, tango.DevState.INIT) == tango.DevState.ON, dev.Status()
    traces = log.read_text()
    assert "Walk 0 device, VID:5168 PID:0100" in traces
    assert "PID:0002" not in traces  # the WM device's traces are its own
    assert "Walk" not in server.output() and "Totally" not in server.output()


def test_help_is_ours_on_standard_output_with_status_0():
    import subprocess
    from conftest import SERVER

    r = subprocess.run([SERVER, "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Usage: kavex-tango INSTANCE")
    assert "KavexAWG, KavexDSM, KavexDSM2, KavexSYN, KavexWM" in r.stdout
    assert r.stderr == ""
