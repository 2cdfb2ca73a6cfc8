"""Starts kavex-tango without a database on 127.0.0.1 and a free port, on a
simulated bus, and always stops it at the end of the test."""
import os
import socket
import subprocess
import sys
import time

import pytest
import tango

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "common"))
import invalid_settings  # noqa: E402

SERVER = os.environ.get("KAVEX_TANGO_SERVER", "kavex-tango")
START_WAIT = 90.0  # omniORB and Tango can be slow to come up on a loaded machine


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, folder, devices, bus, properties=None):
        self.folder = folder
        self.properties = properties  # {device: {name: value}}: a file database in place of -nodb
        self.devices = devices  # {device name: class name}
        self.bus = bus
        self.proc = None
        self.port = None
        self.log = None

    def start(self):
        if self.properties is None:
            dlist = ",".join(f"{cls}::{name}" for name, cls in self.devices.items())
            where = ["-nodb", "-dlist", dlist]
        else:
            where = [f"-file={self.write_file_database()}"]
        for _ in range(3):  # the port may be taken between the probe and the bind
            self.port = free_port()
            self.log = open(self.folder / f"server-{self.port}.log", "w")
            self.proc = subprocess.Popen(
                [SERVER, "test", *where, "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.port}", f"--kavex-bus={self.bus}"],
                cwd=self.folder, stdout=self.log, stderr=subprocess.STDOUT)
            if self._wait_ready():
                return
            self.stop()
            self.proc = None
        raise RuntimeError("kavex-tango did not come up:\n" + self.output())

    def write_file_database(self):
        path = self.folder / "kavex.db"
        lines = []
        for cls in ["Kavex" + f for f in invalid_settings.FAMILIES.values()]:
            names = [n for n, c in self.devices.items() if c == cls]
            lines.append(f"kavex-tango/test/DEVICE/{cls}: " + (", ".join(names) if names else '""'))
        for dev, props in self.properties.items():
            lines += [f"{dev}->{k}: {v}" for k, v in props.items()]
        path.write_text("\n".join(lines) + "\n")
        return path

    def _wait_ready(self):
        deadline = time.monotonic() + START_WAIT
        pending = set(self.devices)
        while time.monotonic() < deadline and pending:
            if self.proc.poll() is not None:
                return False
            for name in list(pending):
                try:
                    if self.proxy(name).state() != tango.DevState.INIT:
                        pending.discard(name)
                except tango.DevFailed:
                    pass
            time.sleep(0.2)
        return not pending

    def proxy(self, name):
        p = tango.DeviceProxy(f"tango://127.0.0.1:{self.port}/{name}#dbase=no")
        p.set_timeout_millis(10000)
        return p

    def admin(self):
        return self.proxy("dserver/kavex-tango/test")

    def output(self):
        if self.log:
            self.log.flush()
        files = sorted(self.folder.glob("server-*.log"))
        return files[-1].read_text(errors="replace") if files else ""

    def stop(self):
        """Stops the server through its admin device (a clean exit, so the
        devices release their modules and a sanitizer build reports at exit);
        killed when it does not exit in time. Returns its exit status."""
        rc = None
        if self.proc and self.proc.poll() is None:
            try:
                self.admin().command_inout("Kill")
            except tango.DevFailed:
                pass
            try:
                rc = self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        elif self.proc:
            rc = self.proc.returncode
        if self.log:
            self.log.close()
            self.log = None
        return rc


@pytest.fixture
def start_server(tmp_path):
    """start_server({device: class}, bus_text=None, properties=None) -> Server.

    bus_text None is the built-in bus; with properties, the devices and their
    properties come from a Tango file database (the server's -file= option)."""
    started = []

    def start(devices, bus_text=None, properties=None):
        bus = "sim"
        if bus_text is not None:
            bus = str(tmp_path / "bus.txt")
            (tmp_path / "bus.txt").write_text(bus_text)
        s = Server(tmp_path, devices, bus, properties)
        started.append(s)
        s.start()
        return s

    yield start
    problems = []
    for s in started:
        rc = s.stop()
        out = s.output()
        if rc != 0 or "Sanitizer" in out or "runtime error" in out:
            problems.append(f"kavex-tango exit status {rc}:\n{out[-4000:]}")
    if problems:
        pytest.fail("\n".join(problems))


def wait_while(proxy, state, limit=120.0):
    """Polls State until it leaves `state`; returns the new state."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        s = proxy.State()
        if s != state:
            return s
        time.sleep(0.05)
    raise AssertionError(f"still {state} after {limit} s")
