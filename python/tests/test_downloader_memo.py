"""The memo of buffer downloaders that the module shares with other
processes through the per-user state folder: a module another process left
on its downloader takes the second stage of its boot only."""
import os
import pathlib

import kavex
import kavex.sim

ENTRY = ('downloader backend=sim pid=0x0101 sn=20 version=1 subversion=0 cat=3 aux=0 '
         'name="Buffer Downloader" alias="BDL"\n')


def hex_record(address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, 0]) + bytes(data)
    return ":" + body.hex().upper() + "%02X\n" % (-sum(body) & 0xFF)


def test_a_module_another_process_left_on_its_downloader_takes_the_second_stage(bus, tmp_path):
    memo = pathlib.Path(os.environ["XDG_STATE_HOME"]) / "kavex" / "downloaders"
    memo.parent.mkdir(parents=True, exist_ok=True)
    memo.write_text("kavex-downloaders 1\n" + ENTRY)
    fw = tmp_path / "fw"
    fw.mkdir()
    (fw / "downloader.hex").write_text(hex_record(0, [0x02, 0x00, 0x10]) + ":00000001FF\n")
    (fw / "dsm737.hex").write_text(hex_record(0x100, [0x75, 0x81, 0x30]) + ":00000001FF\n")
    bus("module pid=0x101 cat=3 subcat=1 sn=20 name=DSM737 fw=downloader\n")

    d = kavex.DSMX()
    d.firmware_directory = str(fw)
    d.ini(20)
    assert [m.firmware for m in kavex.sim.modules()] == ["running"]
    assert d.firmware_name == "Kavex Module Firmware"
    # The boot that ended on the firmware forgot the module.
    assert memo.read_text() == "kavex-downloaders 1\n"
