"""A running `kavex serve --http 0` on the simulated bus, for the web tests."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import urllib.error
import urllib.request

import pytest

TOOL = os.environ.get("KAVEX_TOOL", "kavex")


class Panel:
    def __init__(self, proc, port, token, folder):
        self.proc, self.port, self.token, self.folder = proc, port, token, folder
        self.base = "http://127.0.0.1:%d" % port

    def request(self, method, path, body=None, token=True, headers=None, raw=None):
        """(status, decoded JSON or bytes, response headers)."""
        h = dict(headers or {})
        if token is True:
            h["X-Kavex-Token"] = self.token
        elif token:
            h["X-Kavex-Token"] = token
        data = raw
        if body is not None:
            data = json.dumps(body).encode()
            h["Content-Type"] = "application/json"
        if method == "POST" and data is None:
            data = b""
        req = urllib.request.Request(self.base + path, data=data, method=method, headers=h)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                status, payload, rh = r.status, r.read(), r.headers
        except urllib.error.HTTPError as e:
            status, payload, rh = e.code, e.read(), e.headers
        if rh.get("Content-Type", "").startswith("application/json"):
            payload = json.loads(payload)
        return status, payload, rh

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, body=body, **kw)


def start_panel(extra_args=(), bus_text=None):
    folder = tempfile.mkdtemp(prefix="kavex-web-")
    args = [TOOL, "--sim", "--log-dir", folder]
    if bus_text is not None:
        bus = os.path.join(folder, "bus.txt")
        with open(bus, "w") as f:
            f.write(bus_text)
        args += ["--sim-bus", bus]
    args += ["serve", "--port", "0", "--http", "0", *extra_args]
    err = open(os.path.join(folder, "stderr.txt"), "w")
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, text=True, cwd=folder)
    err.close()
    port = token = None
    lines = []
    for line in proc.stdout:
        lines.append(line)
        m = re.match(r"http=(\d+) url=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$", line.strip())
        if m:
            assert m.group(1) == m.group(2)
            port, token = int(m.group(1)), m.group(3)
        if line.strip() == "ready":
            break
    if port is None:
        proc.kill()
        proc.wait()
        with open(os.path.join(folder, "stderr.txt")) as f:
            raise RuntimeError("kavex serve printed no web address: %r %r" % (lines, f.read()))
    return Panel(proc, port, token, folder)


def stop_panel(panel):
    """Ends the server (killed if SIGTERM does not end it in 10 s); it must
    have stopped cleanly, with nothing from the sanitizers."""
    try:
        if panel.proc.poll() is None:
            panel.proc.terminate()
            try:
                panel.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                panel.proc.kill()
                panel.proc.wait()
                raise AssertionError("kavex serve did not stop on SIGTERM")
        with open(os.path.join(panel.folder, "stderr.txt")) as f:
            err = f.read()
        assert panel.proc.returncode == 0, err
        assert "Sanitizer" not in err and "runtime error" not in err, err
    finally:
        shutil.rmtree(panel.folder, ignore_errors=True)


@pytest.fixture(scope="module")
def panel():
    p = start_panel()
    try:
        yield p
    finally:
        stop_panel(p)
