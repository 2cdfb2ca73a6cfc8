"""Fixtures of the kavex suite: a fresh simulated bus in a fresh folder."""
import atexit
import os
import pathlib
import shutil
import tempfile

# The suite's own per-user state folder, set before kavex is imported: the
# logs of objects built outside the bus fixture never reach the user's.
_state = tempfile.mkdtemp(prefix="kavex-pytest-state-")
os.environ["XDG_STATE_HOME"] = _state
atexit.register(shutil.rmtree, _state, True)

import pytest  # noqa: E402

import kavex  # noqa: E402
import kavex.sim  # noqa: E402

# The built-in bus, by family: (class, serial number, product id, family name).
BUILT_IN = [
    (kavex.AWG_API, 1, 0x100, "AWG"),
    (kavex.DSMX, 2, 0x101, "DSM"),
    (kavex.DSMX2, 3, 0x101, "DSM2"),
    (kavex.SYN, 4, 0x101, "SYN"),
    (kavex.WM_API, 5, 2, "WM"),
]

AWG620 = "module pid=0x100 cat=2 subcat=2 aux=0 sn=1 name=AWG620"


@pytest.fixture(autouse=True)
def _quiet_console():
    kavex.set_console(None)
    yield
    kavex.set_console(None)


@pytest.fixture
def bus(tmp_path, monkeypatch):
    """Installs a bus (built-in, or the text given to the returned function) with
    the library's files below tmp_path; uninstalls it afterwards."""
    before = kavex.output_dir()
    kavex.set_output_dir(tmp_path)
    monkeypatch.chdir(tmp_path)

    def install(text=None):
        kavex.sim.install(bus_text=text)
        return tmp_path

    install()
    yield install
    kavex.sim.uninstall()
    kavex.set_output_dir(before)


def files_below(folder: pathlib.Path):
    return sorted(p.name for p in folder.rglob("*") if p.is_file())
