"""Quiet as the kavex tool: a script prints nothing and leaves no file in the
current folder; the logs go to a folder per process and module below the
per-user state folder (or where the user names); console traces only when
asked for, one line per call."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

import kavex

# Every family, the AWG and the WM opened in two steps (built first, opened
# with ini later), DSM2 and SYN at once; the module list writes a file of
# the process's own. The script prints nothing; it leaves log_dir() in argv[1].
SCRIPT = """
import pathlib, sys
import kavex, kavex.sim
kavex.sim.install()
kavex.list_modules()
with kavex.AWG_API() as awg:
    awg.ini(1)
    awg.data_length = 4096
    awg.download()
    awg.arm()
    awg.set_trigger(True)
with kavex.DSMX(2) as dsm:
    dsm.download()
for cls, sn in ((kavex.DSMX2, 3), (kavex.SYN, 4)):
    cls(sn).Dispose()
wm = kavex.WM_API()
wm.ini(5)
wm.go()
wm.Dispose()
pathlib.Path(sys.argv[1]).write_text(str(kavex.log_dir()))
"""

MODULES = {"AWG-SN1", "DSM-SN2", "DSM2-SN3", "SYN-SN4", "WM-SN5"}


def run_script(tmp_path, name, extra_env):
    cwd = tmp_path / name
    cwd.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_STATE_HOME", "KAVEX_LOG_DIR")}
    env["HOME"] = str(tmp_path / "home")
    env["PYTHONPATH"] = str(pathlib.Path(kavex.__file__).parent.parent)  # this build's package
    env.update(extra_env)
    out = tmp_path / f"{name}.txt"
    r = subprocess.run([sys.executable, "-c", SCRIPT, str(out)], cwd=cwd, env=env, capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    return r, cwd, pathlib.Path(out.read_text())


def test_a_script_in_a_fresh_folder_prints_nothing_and_logs_per_module_below_the_state_folder(tmp_path):
    r, cwd, log_dir = run_script(tmp_path, "work", {})
    assert (r.stdout, r.stderr) == ("", "")
    assert list(cwd.iterdir()) == []
    root = tmp_path / "home" / ".local" / "state" / "kavex" / "logs"
    runs = [p for p in root.iterdir() if not p.is_symlink()]
    assert len(runs) == 1 and re.fullmatch(r"\d{8}T\d{6}Z-\d+", runs[0].name)
    assert log_dir == runs[0]
    assert os.readlink(root / "latest") == runs[0].name
    # One folder per module, and nothing left of the objects built before
    # they were opened: their first files moved with them.
    assert {p.name for p in log_dir.iterdir() if p.is_dir()} == MODULES
    awg = {p.name for p in (log_dir / "AWG-SN1").iterdir()}
    assert {"AWG_module_API.log", "usb_phy.log", "AWG620_SN001_function.log", "AWG620_SN001_API.log"} <= awg
    assert {"WM455.log", "Waveform_Module_function.log"} <= {p.name for p in (log_dir / "WM-SN5").iterdir()}
    function_log = (log_dir / "AWG-SN1" / "AWG620_SN001_function.log").read_text()
    assert "Size: 00000400\n" in function_log  # 4096 samples, 0x400 words


def test_a_named_folder_takes_every_file_and_an_unwritable_state_folder_warns_once(tmp_path):
    named = tmp_path / "named"
    r, cwd, log_dir = run_script(tmp_path, "named-run", {"KAVEX_LOG_DIR": str(named)})
    assert (r.stdout, r.stderr) == ("", "")
    assert log_dir == named
    assert "AWG620_SN001_function.log" in {p.name for p in named.iterdir()}
    assert not (tmp_path / "home" / ".local").exists() and list(cwd.iterdir()) == []

    (tmp_path / "xdg").write_text("a file, not a folder")
    r, cwd, log_dir = run_script(tmp_path, "unwritable-run", {"XDG_STATE_HOME": str(tmp_path / "xdg")})
    assert r.stdout == ""
    warnings = [line for line in r.stderr.splitlines() if "Warning" in line]
    assert len(warnings) == 1, r.stderr
    assert f"kavex: the log folder {tmp_path / 'xdg' / 'kavex' / 'logs'} cannot be written (" in warnings[0]
    assert "logs go to the current folder" in warnings[0]
    assert log_dir == cwd
    assert "AWG620_SN001_function.log" in {p.name for p in cwd.iterdir()}


def test_console_traces_only_when_asked_one_line_per_call(bus, capfd):
    lines = []
    kavex.set_console(lines.append)
    kavex.AWG_API(1).Dispose()
    assert "Totally 5 Devices" in lines
    assert lines and all("\n" not in line for line in lines)
    kavex.set_console(print)
    kavex.AWG_API(1).Dispose()
    out = capfd.readouterr().out
    assert "Totally 5 Devices\n" in out and "\n\n" not in out
    kavex.set_console(None)
    kavex.AWG_API(1).Dispose()
    assert capfd.readouterr() == ("", "")
    with pytest.raises(TypeError, match="callable"):
        kavex.set_console(5)
