"""The web panel's JSON API over a running `kavex --sim serve --http 0`."""
import json
import os
import socket
import sys
import threading
import time
import urllib.request

import pytest

from conftest import start_panel, stop_panel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import invalid_settings as invalid  # noqa: E402

BUILT_IN = [(1, "AWG", "AWG620"), (2, "DSM", "DSM737"), (3, "DSM2", "DSM526"), (4, "SYN", "SYN841"), (5, "WM", "WM455")]


def setting(module, key):
    return next(f for f in module["settings"] if f["key"] == key)


def test_module_list_is_the_bus(panel):
    status, body, _ = panel.get("/api/modules")
    assert status == 200
    assert [(m["sn"], m["family"], m["model"]) for m in body["modules"]] == BUILT_IN
    for m in body["modules"]:
        assert m["present"] is True
        assert m["firmware"] == "KMF 1.0"
        assert isinstance(m["status"], int) and m["status_text"]
    # The verbs each family has, from the module interface.
    assert [m["actions"] for m in body["modules"]] == [
        ["download", "arm", "run", "stop", "trigger"], ["download", "arm", "run", "stop", "trigger"],
        ["download", "arm", "run", "stop"], ["download", "run", "stop"], ["download", "stop"]]


def test_the_settings_are_the_modules_table(panel):
    _, awg, _ = panel.get("/api/modules/1")
    freq = setting(awg, "sine.freq")
    assert (freq["label"], freq["unit"], freq["kind"], freq["style"]) == ("Sine frequency", "Hz", "real", "sine")
    assert freq["range"] == "Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)"
    assert (freq["min"], freq["max"], freq["min_exclusive"]) == (0, 1000000000, True)
    assert freq["default"] == 7812500 and freq["default_text"].startswith("7.8125 MHz")
    assert freq["value"] == 7812500 and freq["text"] == "7.8125 MHz"
    assert setting(awg, "code")["choices"][:3] == ["sine", "sin_ab", "two_tone"]
    assert any(r["keys"] == ["clock", "sine.freq", "para_d0"] for r in awg["rules"])
    # A range that depends on another setting follows it.
    assert panel.post("/api/modules/1/settings", {"clock": "1 GHz"})[0] == 200
    _, awg, _ = panel.get("/api/modules/1")
    assert setting(awg, "sine.freq")["range"] == "Hz, 0 < f <= clock/2 (500 MHz at a clock of 1 GHz)"
    assert panel.post("/api/modules/1/settings", {"clock": "2 GHz"})[0] == 200
    # Read back from the module, or remembered by the library: unknown until written.
    _, dsm2, _ = panel.get("/api/modules/3")
    assert setting(dsm2, "chirp1")["source"] == "module" and setting(dsm2, "chirp1")["value"] == 0x1000000
    _, syn, _ = panel.get("/api/modules/4")
    code = setting(syn, "freq_code_a")
    assert code["source"] == "remembered" and code["value"] is None and code["default"] is None


@pytest.mark.parametrize(
    "sn, values, expect",
    [
        (1, {"code": "sine", "sine.freq": "1 MHz", "data_length": "4096"},
         {"code": "sine", "sine.freq": 1e6, "data_length": 4096}),
        (1, {"code": "ramp"}, {"code": "ramp"}),
        (2, {"code": "triangle", "chirp1": "0x2000000", "reset_t2": 17},
         {"code": "triangle", "chirp1": 0x2000000, "reset_t2": 17}),
        (3, {"chirp3": "0x100", "reset_t1": 7}, {"chirp3": 0x100, "reset_t1": 7}),
        (4, {"freq_code_a": "0x1234", "phase_code_b": 99}, {"freq_code_a": 0x1234, "phase_code_b": 99}),
        (5, {"style": "ramp", "freq_b": 3, "rz": True}, {"style": "ramp", "freq_b": 3, "rz": True}),
    ],
)
def test_settings_round_trip(panel, sn, values, expect):
    status, body, _ = panel.post("/api/modules/%d/settings" % sn, values)
    assert status == 200, body
    assert body["outcome"]["code"] == "ok"
    status, module, _ = panel.get("/api/modules/%d" % sn)
    assert status == 200
    for name, value in expect.items():
        assert setting(module, name)["value"] == value, name


@pytest.fixture(scope="module")
def bus_panel():
    p = start_panel(bus_text=invalid.BUS_TEXT)
    try:
        yield p
    finally:
        stop_panel(p)


def transfers(panel, sn):
    """The transfers module sn has taken, after the status read of the list."""
    _, body, _ = panel.get("/api/modules")
    return next(m for m in body["modules"] if m["sn"] == sn)["simulated"]["transfers"]


@pytest.mark.parametrize("row", invalid.ROWS, ids=invalid.row_id)
def test_invalid_settings_are_refused_with_their_range_and_the_module_receives_nothing(bus_panel, row):
    sn, key, _, _, value, words = row
    _, before, _ = bus_panel.get("/api/modules/%d" % sn)
    # What one status read of the list takes; the refusal adds nothing to it.
    first, second = transfers(bus_panel, sn), transfers(bus_panel, sn)
    status, body, _ = bus_panel.post("/api/modules/%d/settings" % sn, {key: value})
    assert transfers(bus_panel, sn) - second == second - first
    assert status == 400, body
    for w in words:
        assert w in body["error"]
    _, after, _ = bus_panel.get("/api/modules/%d" % sn)
    assert after["settings"] == before["settings"]


@pytest.mark.skipif(not invalid.TEST_FAMILY, reason="the build has no test-only family")
def test_the_sixth_family_is_served_from_its_table(bus_panel):
    _, body, _ = bus_panel.get("/api/modules")
    tst = next(m for m in body["modules"] if m["sn"] == 6)
    assert (tst["family"], tst["model"], tst["actions"], tst["preview"]) == ("TST", "TST100", ["download", "run", "stop"], True)
    _, module, _ = bus_panel.get("/api/modules/6")
    assert [f["key"] for f in module["settings"]] == ["shape", "level", "length", "period", "rate", "gain"]
    assert setting(module, "rate")["range"] == "Hz, 1 kHz..10 MHz"
    assert setting(module, "gain")["value"] is None and setting(module, "gain")["source"] == "remembered"
    assert module["rules"][0]["keys"] == ["period", "length"]
    status, body, _ = bus_panel.post("/api/modules/6/settings", {"shape": "square", "level": 100, "period": 4,
                                                                 "length": 8, "gain": 3})
    assert status == 200, body
    status, body, _ = bus_panel.post("/api/modules/6/download")
    assert status == 200 and body["done"] == "8 samples downloaded, running", body
    status, svg, headers = bus_panel.get("/api/modules/6/preview.svg")
    assert status == 200 and headers["X-Preview-Source"] == "memory" and b"<svg" in svg


def read_events(panel, stop, out):
    req = urllib.request.Request(panel.base + "/api/events", headers={"X-Kavex-Token": panel.token})
    with urllib.request.urlopen(req, timeout=30) as r:
        event = {}
        for raw in r:
            line = raw.decode().rstrip("\n")
            if line.startswith("event: "):
                event["type"] = line[7:]
            elif line.startswith("data: "):
                event["data"] = json.loads(line[6:])
            elif not line and event:
                out.append(event)
                event = {}
                if stop(out):
                    return


def test_download_reports_progress_and_outcome_and_memory_preview(panel):
    assert panel.post("/api/modules/1/settings", {"code": "sine", "sine.freq": "1M", "data_length": 16384})[0] == 200
    status, before, headers = panel.get("/api/modules/1/preview.svg?source=generator")
    assert status == 200 and headers["X-Preview-Source"] == "generator"
    assert before.startswith(b"<?xml") and b"<svg" in before
    status, body, _ = panel.get("/api/modules/1/preview.svg?source=memory")
    assert status == 409 and "nothing downloaded" in body["error"]

    events = []
    done = lambda ev: any(e["type"] == "outcome" and e["data"]["sn"] == 1 for e in ev)
    reader = threading.Thread(target=read_events, args=(panel, done, events), daemon=True)
    reader.start()
    deadline = time.time() + 10
    while not events and time.time() < deadline:  # the stream's first event: the module list
        time.sleep(0.05)
    status, body, _ = panel.post("/api/modules/1/download")
    reader.join(timeout=20)
    assert status == 200, body
    assert body["outcome"]["code"] == "ok" and body["outcome"]["operation"] == "download"
    assert body["module"]["progress"] == {"percent": 100, "phase": "done"}
    assert body["module"]["downloaded"] is True

    assert events[0]["type"] == "modules"
    percents = [e["data"]["percent"] for e in events if e["type"] == "progress" and e["data"]["sn"] == 1]
    assert percents and percents[-1] == 100
    assert percents == sorted(percents), "the bar moved back"
    assert any(0 < p < 100 for p in percents), "no step between start and end"
    assert [e["data"]["outcome"]["code"] for e in events if e["type"] == "outcome"] == ["ok"]

    status, after, headers = panel.get("/api/modules/1/preview.svg")
    assert status == 200 and headers["X-Preview-Source"] == "memory" and b"<svg" in after


# Codes of this sinc go below 0 (counted from the style's formula); a 1 MHz sine stays inside.
SINC_PAST_FULL_SCALE = {"code": "sinc", "sinc.amp": 0.5, "sinc.x_scaling_factor": 0.05, "data_length": 4096}
SINE_INSIDE = {"code": "sine", "sine.freq": "1M", "data_length": 4096}
RED = "rgb(80%,10%,10%)"  # the picture's mark of a sample that wraps


@pytest.mark.parametrize("values, wrapped, first", [(SINC_PAST_FULL_SCALE, 76, 1932), (SINE_INSIDE, 0, None)],
                         ids=["sinc past full scale", "sine inside"])
def test_samples_that_wrap_are_counted_and_marked_in_the_preview_and_the_download(panel, values, wrapped, first):
    assert panel.post("/api/modules/1/settings", values)[0] == 200
    status, p, _ = panel.get("/api/modules/1/preview?source=generator")
    assert status == 200, p
    assert (p["sn"], p["source"], p["samples"], p["upages"]) == (1, "generator", 4096, 1)
    assert (p["wrapped"], p["first_wrapped"]) == (wrapped, first)
    assert p["svg"].startswith("<?xml") and (RED in p["svg"]) == bool(wrapped)
    status, body, _ = panel.post("/api/modules/1/download")
    assert status == 200 and body["outcome"]["code"] == "ok", body
    assert (body["wrapped"], body["first_wrapped"]) == (wrapped, first)
    # The memory read back: what the generator made, so the same samples.
    status, p, _ = panel.get("/api/modules/1/preview")
    assert status == 200 and p["source"] == "memory"
    assert (p["wrapped"], p["first_wrapped"]) == (wrapped, first) and (RED in p["svg"]) == bool(wrapped)


def test_wm_table_is_drawn_before_and_after_its_download(panel):
    status, svg, headers = panel.get("/api/modules/5/preview.svg")
    assert status == 200 and headers["X-Preview-Source"] == "generator" and b"<svg" in svg
    status, body, _ = panel.get("/api/modules/5/preview.svg?source=memory")
    assert status == 409 and "nothing downloaded" in body["error"]
    status, body, _ = panel.post("/api/modules/5/download")
    assert status == 200 and body["outcome"]["code"] == "ok" and body["done"] == "table downloaded, running"
    status, svg, headers = panel.get("/api/modules/5/preview.svg")
    assert status == 200 and headers["X-Preview-Source"] == "memory" and b"<svg" in svg


def test_a_family_whose_settings_act_when_set_downloads_nothing_and_draws_nothing(panel):
    status, body, _ = panel.post("/api/modules/4/download")
    assert status == 200 and body["done"] == "settings written" and "wrapped" not in body
    for path in ("/api/modules/4/preview.svg", "/api/modules/4/preview"):
        status, body, _ = panel.get(path)
        assert status == 404 and "act when they are set" in body["error"]


def test_arm_and_trigger_show_in_the_status(panel):
    assert panel.post("/api/modules/1/stop")[0] == 200
    status, body, _ = panel.post("/api/modules/1/arm")
    assert status == 200 and "ARMED" in body["module"]["status_bits"]
    assert body["module"]["simulated"]["armed"] is True
    triggers = body["module"]["simulated"]["triggers"]
    status, body, _ = panel.post("/api/modules/1/trigger")
    assert status == 200 and body["outcome"]["code"] == "ok"
    assert body["module"]["simulated"]["triggers"] == triggers + 1
    # A family without the action says which ones it has.
    status, body, _ = panel.post("/api/modules/4/trigger")
    assert status == 400 and "run" in body["error"]


def test_console_applies_the_refusal_list(panel):
    status, body, _ = panel.post("/api/modules/1/command", {"line": "!user_file /etc/passwd"})
    assert status == 403 and "data folder" in body["error"]
    status, body, _ = panel.post("/api/modules/1/command", {"line": "!stop"})
    assert status == 200 and body["outcome"]["code"] == "ok"
    assert panel.post("/api/modules/1/command", {"line": "!arm\n!stop"})[0] == 400


def test_log_lines_come_by_file_name_only(panel):
    # The newest file in the folder is empty: it must not take a written log's place.
    open(os.path.join(panel.folder, "AWG-SN1", "zz_newest_empty.log"), "w").close()
    status, body, _ = panel.get("/api/modules/1/log")
    assert status == 200 and body["files"]
    for f in body["files"]:
        assert "/" not in f["name"] and f["lines"]
    assert "zz_newest_empty.log" not in [f["name"] for f in body["files"]]


@pytest.mark.parametrize("path", ["/api/modules", "/api/modules/1", "/api/events", "/"])
def test_token_is_always_needed(panel, path):
    assert panel.get(path, token=None)[0] == 401
    assert panel.get(path, token="0" * 64)[0] == 403
    assert panel.get(path, token=panel.token[:-1])[0] == 403


def test_page_takes_the_token_from_its_address_once(panel):
    status, page, headers = panel.get("/?token=" + panel.token, token=None)
    assert status == 200 and b"Kavex front panel" in page
    assert "script-src 'nonce-" in headers["Content-Security-Policy"]
    assert headers["Referrer-Policy"] == "no-referrer"
    # The address carries it for the page only, not for the API.
    assert panel.get("/api/modules?token=" + panel.token, token=None)[0] == 401


@pytest.mark.parametrize(
    "headers, status",
    [
        ({"Host": "evil.example:{port}"}, 403),
        ({"Host": "127.0.0.1:1"}, 403),
        ({"Host": "localhost:{port}"}, 200),
        ({"Origin": "http://evil.example"}, 403),
        ({"Origin": "null"}, 403),
        ({"Origin": "http://127.0.0.1:{port}"}, 200),
    ],
)
def test_host_and_origin_must_name_this_server(panel, headers, status):
    h = {k: v.format(port=panel.port) for k, v in headers.items()}
    assert panel.get("/api/modules", headers=h)[0] == status
    assert panel.post("/api/modules/1/stop", headers=h)[0] == status


@pytest.mark.parametrize("path", ["/api/modules/1/arm", "/api/modules/1/download", "/api/modules/1/settings"])
def test_a_get_that_would_change_state_is_refused(panel, path):
    panel.post("/api/modules/1/stop")
    status, body, headers = panel.get(path)
    assert status == 405 and headers["Allow"] == "POST"
    _, module, _ = panel.get("/api/modules/1")
    assert "ARMED" not in module["status_bits"] and module["outcome"]["operation"] == "stop"


def test_body_size_is_limited(panel):
    status, _, _ = panel.request("POST", "/api/modules/1/settings", raw=b"{" + b" " * 100000 + b"}",
                                 headers={"Content-Type": "application/json"})
    assert status == 413


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


# What one request may make the server hold: 64 KiB of body (chunked or not)
# and 16 KiB of request line and headers; past that the connection closes.
# Each case sends up to 200 MB; the server's peak memory must not follow.
FLOODS = {
    "chunked body": ("POST /api/modules/1/settings HTTP/1.1\r\nHost: {host}\r\nX-Kavex-Token: {token}\r\n"
                     "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n",
                     b"10000\r\n" + b" " * 0x10000 + b"\r\n"),
    "announced body": ("POST /api/modules/1/settings HTTP/1.1\r\nHost: {host}\r\nX-Kavex-Token: {token}\r\n"
                       "Content-Length: 1000000000\r\nContent-Type: application/json\r\n\r\n", b" " * 0x10000),
    "request line": ("GET /", b"a" * 0x10000),
    "one header": ("GET / HTTP/1.1\r\nHost: {host}\r\nX-Long: ", b"b" * 0x10000),
    "many headers": ("GET / HTTP/1.1\r\nHost: {host}\r\n", b"X-A: b\r\n" * 8192),
}


@pytest.mark.parametrize("what", list(FLOODS))
def test_a_request_past_its_limits_closes_with_the_servers_memory_bounded(panel, what):
    head, piece = FLOODS[what]
    before = peak_kb(panel.proc.pid)
    s = socket.create_connection(("127.0.0.1", panel.port), timeout=30)
    sent = 0
    with pytest.raises(OSError):  # the server closes the connection at the limit
        s.sendall(head.format(host="127.0.0.1:%d" % panel.port, token=panel.token).encode())
        while sent < 200 * 1024 * 1024:
            s.sendall(piece)
            sent += len(piece)
    s.close()
    assert sent < 32 * 1024 * 1024
    assert peak_kb(panel.proc.pid) - before < 64 * 1024
    # A body past the limit is answered before the connection goes; the server goes on.
    status, _, _ = panel.post("/api/modules/1/settings", raw=b" " * (64 * 1024 + 1),
                              headers={"Content-Type": "application/json"})
    assert status == 413
    assert panel.get("/api/modules")[0] == 200


def test_a_chunked_body_within_the_limit_is_taken(panel):
    body = json.dumps({"delay": 3}).encode()
    s = socket.create_connection(("127.0.0.1", panel.port), timeout=30)
    s.sendall(("POST /api/modules/1/settings HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Kavex-Token: %s\r\n"
               "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" % (panel.port, panel.token)).encode()
              + b"".join(b"%x\r\n%s\r\n" % (1, body[i:i + 1]) for i in range(len(body))) + b"0\r\n\r\n")
    answer = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        answer += chunk
    s.close()
    assert answer.startswith(b"HTTP/1.1 200"), answer[:200]
    assert panel.get("/api/modules/1")[1]["settings"] and setting(panel.get("/api/modules/1")[1], "delay")["value"] == 3


def test_the_page_address_without_a_token_is_a_page_that_says_how_to_open_the_panel(panel):
    for token, status, why in [(None, 401, b"This address has no access token."),
                               ("0" * 64, 403, b"This token is not the server's")]:
        path = "/" if token is None else "/?token=" + token
        got, page, headers = panel.get(path, token=None)
        assert got == status
        assert headers["Content-Type"].startswith("text/html")
        assert why in page and b"?token=" in page and panel.token.encode() not in page
        nonce = headers["Content-Security-Policy"].split("script-src 'nonce-")[1].split("'")[0]
        assert b'<script nonce="%s">' % nonce.encode() in page
    # The API's answers stay JSON.
    status, body, _ = panel.get("/api/modules", token=None)
    assert status == 401 and "token is needed" in body["error"]


def test_streams_are_bounded_and_leave_the_api_workers(panel):
    # A stream an earlier test closed may hold its place until the server's
    # next write to it: up to 8 are taken here, then the next is refused.
    socks, taken = [], 0
    try:
        for _ in range(9):
            s = socket.create_connection(("127.0.0.1", panel.port), timeout=10)
            s.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Kavex-Token: %s\r\n\r\n"
                       % (panel.port, panel.token)).encode())
            socks.append(s)
            answer = s.recv(64)
            if not answer.startswith(b"HTTP/1.1 200"):
                assert answer.startswith(b"HTTP/1.1 503")
                break
            taken += 1
        assert 7 <= taken <= 8
        status, body, _ = panel.get("/api/events")
        assert status == 503 and "at most 8" in body["error"]
        assert panel.get("/api/modules")[0] == 200
    finally:
        for s in socks:
            s.close()


def test_the_token_is_never_logged(panel):
    import os
    for root, _, files in os.walk(panel.folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                assert panel.token.encode() not in f.read(), name


def test_a_vanished_module_shows_as_gone():
    # The module leaves the bus at its 40th transfer: after opening, during
    # the status reads.
    p = start_panel(bus_text="module vid=0x5168 pid=0x101 cat=6 subcat=0 aux=0 sn=4 name=SYN841 alias=SYN "
                             "fw=running fw_version=1 fw_alias=KMF vanish_at=40\n")
    try:
        for _ in range(60):
            _, body, _ = p.get("/api/modules")
            if not body["modules"][0]["present"]:
                break
        m = body["modules"][0]
        assert m["present"] is False and m["status_text"] == "gone from the bus" and m["status"] is None
        status, body, _ = p.post("/api/modules/4/run")
        assert status == 502 and body["outcome"]["code"] == "module_gone"
    finally:
        stop_panel(p)


@pytest.mark.parametrize(
    "bus_line, sn, values, taken, lost",
    [
        # Each SYN code is a write of its own (the start-up takes transfers
        # 0..23, each code about 12): the second of the four fails, and the
        # batch ends there.
        ("pid=0x101 cat=6 subcat=0 sn=4 name=SYN841 fail_at=40", 4,
         {"freq_code_a": 5, "freq_code_b": 6, "phase_code_a": 7, "phase_code_b": 8},
         {"freq_code_a": 5}, ["freq_code_b", "phase_code_a", "phase_code_b"]),
        # A DSM2 chirp word is written, then read back for the data length:
        # the read-back fails, and the settings read after it go through.
        ("pid=0x101 cat=4 subcat=1 sn=3 name=DSM526 fail_at=150", 3, {"chirp3": "0x100"}, {}, []),
    ],
)
def test_a_failed_write_among_the_settings_fails_them(bus_line, sn, values, taken, lost):
    p = start_panel(bus_text="module " + bus_line + "\n")
    try:
        status, body, _ = p.post("/api/modules/%d/settings" % sn, values)
        assert status == 502, body
        assert body["outcome"]["code"] == "transfer_failed"
        assert body["error"].startswith("settings failed: transfer_failed")
        _, module, _ = p.get("/api/modules/%d" % sn)
        assert module["outcome"]["code"] == "transfer_failed"
        # Only what the module took shows as its setting.
        for name, value in taken.items():
            assert setting(module, name)["value"] == value, name
        for name in lost:
            assert setting(module, name)["value"] is None, name
    finally:
        stop_panel(p)
