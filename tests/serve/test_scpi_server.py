"""kavex serve through PyVISA (pyvisa-py sockets) and raw sockets, on the
simulated bus, ports picked by the system on 127.0.0.1."""
import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time

import json
import sys
import urllib.request

import numpy as np
import pytest
import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import invalid_settings as invalid  # noqa: E402

KAVEX = os.environ["KAVEX_TOOL"]


class Server:
    def __init__(self, *extra, bus_text=None):
        self.logs = tempfile.TemporaryDirectory()
        bus = []
        if bus_text is not None:
            with open(os.path.join(self.logs.name, "bus.txt"), "w") as f:
                f.write(bus_text)
            bus = ["--sim-bus", os.path.join(self.logs.name, "bus.txt")]
        self.proc = subprocess.Popen(
            [KAVEX, "--sim", *bus, "--log-dir", self.logs.name, "serve", "--port", "0", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.ports = {}
        self.http = None
        for line in self.proc.stdout:
            line = line.strip()
            if line == "ready":
                break
            m = re.fullmatch(r"http=\d+ url=(\S+)", line)
            if m:
                self.http = m.group(1)
                continue
            m = re.fullmatch(r"SN=(\d+) family=(\w+) port=(\d+)", line)
            assert m, line
            self.ports[m.group(2)] = int(m.group(3))
        assert self.ports, self.proc.stderr.read()

    def transfers(self, sn):
        """The transfers module sn took, through the web panel (after its status read)."""
        base, token = self.http.split("/?token=")
        req = urllib.request.Request(base + "/api/modules", headers={"X-Kavex-Token": token})
        with urllib.request.urlopen(req, timeout=30) as r:
            modules = json.loads(r.read())["modules"]
        return next(m for m in modules if m["sn"] == sn)["simulated"]["transfers"]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(timeout=30)
        err = self.proc.stderr.read()
        self.logs.cleanup()
        return rc, err


@pytest.fixture(scope="module")
def server():
    s = Server()
    yield s
    rc, _ = s.stop()
    assert rc == 0


@pytest.fixture(scope="module")
def rm():
    return pyvisa.ResourceManager("@py")


def open_awg(rm, server):
    inst = rm.open_resource(f"TCPIP::127.0.0.1::{server.ports['AWG']}::SOCKET",
                            read_termination="\n", write_termination="\n")
    inst.timeout = 20000
    return inst


@pytest.fixture
def awg(rm, server):
    inst = open_awg(rm, server)
    inst.write("*CLS")
    yield inst
    # Every test leaves the error queue empty.
    assert inst.query("SYST:ERR?") == '0,"No error"'
    inst.close()


def raw(server, family="AWG"):
    s = socket.create_connection(("127.0.0.1", server.ports[family]), timeout=20)
    return s


def read_line(s):
    buf = b""
    while not buf.endswith(b"\n"):
        chunk = s.recv(65536)
        if not chunk:
            break
        buf += chunk
    return buf


def test_idn_names_every_module(rm, server):
    assert set(server.ports) == {"AWG", "DSM", "DSM2", "SYN", "WM"}
    sns = {"AWG": "1", "DSM": "2", "DSM2": "3", "SYN": "4", "WM": "5"}
    for family, port in server.ports.items():
        inst = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n", write_termination="\n")
        fields = inst.query("*IDN?").split(",")
        assert len(fields) == 4 and fields[0] == "Kavex" and fields[2] == sns[family], fields
        inst.close()


def test_reset_and_operation_complete(awg):
    assert awg.query("*RST;*OPC?") == "1"
    assert awg.query("*ESR?") in ("0", "128")  # power-on bit on the first read only
    awg.write("*OPC")
    assert int(awg.query("*ESR?")) & 1 == 1


def test_waveform_settings_round_trip(awg):
    awg.write("CODE SINE;SINE:FREQ 2.5MHZ;:DATA:LENG 4096;:DEL 32")
    assert awg.query("CODE?;SINE:FREQ?;:DATA:LENG?;:DEL?") == "SINE;2500000;4096;32"
    awg.write("SOURCE:SINE:FREQ 1.5e6;:SOUR:DATA:LENGTH 2048")  # long forms, below SOURce
    assert awg.query("SINE:FREQ?;:DATA:LENG?") == "1500000;2048"
    awg.write("MARK2:STAR 16;WIDT 8")  # the second unit lies below MARK2
    assert awg.query("MARK2:STAR?;:MARK2:WIDT?") == "16;8"
    awg.write("DATA:LENG 0")  # out of range
    assert awg.query("SYST:ERR?").startswith("-222,")
    assert awg.query("DATA:LENG?") == "2048"


def test_upload_100000_codes_and_read_back(awg):
    rng = np.random.default_rng(7)
    codes = rng.integers(0, 4096, 100_000).astype(np.int16)
    codes[:64] = 0x0A0A  # LF bytes inside the block
    codes[64:128] = 0x000A
    awg.write("DEL 0")
    awg.write_binary_values("DATA ", codes, datatype="h", is_big_endian=False)
    assert awg.query("*OPC?") == "1"
    assert awg.query("DATA:LENG?;:CODE?") == "100000;USER_DEFINED"
    back = awg.query_binary_values("DATA?", datatype="H", is_big_endian=False, container=np.array)
    np.testing.assert_array_equal(back, codes.astype(np.uint16) & 0xFFF)
    assert (codes.astype(np.uint16) & 0xFFF == codes.astype(np.uint16)).all()


def test_bad_header_then_drained(awg):
    awg.write("SOUR:NOSUCH 1")
    assert awg.query("SYST:ERR?") == '-113,"Undefined header;SOUR:NOSUCH"'
    assert awg.query("SYST:ERR?") == '0,"No error"'


def test_queue_overflow(awg):
    for _ in range(40):
        awg.write("BOGUS")
    errors = [awg.query("SYST:ERR?") for _ in range(17)]
    assert all(e.startswith("-113,") for e in errors[:15])
    assert errors[15] == '-350,"Queue overflow"'
    assert errors[16] == '0,"No error"'


def test_block_sent_byte_by_byte(server, awg):
    codes = np.array([0, 10, 2570, 4095, 1, 2048], dtype="<i2")
    data = b"DEL 0;:DATA #212" + codes.tobytes() + b"\n*OPC?\n"
    s = raw(server)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for b in data:
        s.sendall(bytes([b]))
    assert read_line(s) == b"1\n"
    s.sendall(b"DATA?\n")
    got = read_line(s)
    assert got == b"#212" + codes.tobytes() + b"\n"
    s.close()


def test_block_errors(server, awg):
    s = raw(server)
    s.sendall(b"DATA #0abc\nDATA #3x12\nDATA #15abcde\nSYST:ERR?;ERR?;ERR?\n")
    assert read_line(s) == (b'-161,"Invalid block data;indefinite-length blocks (#0) are not accepted";'
                            b'-161,"Invalid block data;the block length is not 3 digits";'
                            b'-161,"Invalid block data;the block holds an odd number of bytes (int16 codes are two each)"\n')
    s.close()


def test_client_leaving_inside_a_block(rm, server, awg):
    other = open_awg(rm, server)
    s = raw(server)
    s.sendall(b"DATA #6200000" + b"\x01\x00" * 1000)
    s.close()
    # The server and the other clients go on.
    assert other.query("*IDN?").startswith("Kavex,")
    assert awg.query("*OPC?") == "1"
    dsm = rm.open_resource(f"TCPIP::127.0.0.1::{server.ports['DSM']}::SOCKET",
                           read_termination="\n", write_termination="\n")
    assert dsm.query("*OPC?") == "1"
    dsm.close()
    other.close()


def test_file_keyword_refused(awg):
    awg.write('SYST:COMM "!user_file /etc/passwd 1e9"')
    assert awg.query("SYST:ERR?").startswith('201,"Device-specific error;!user_file reads a user data file')
    awg.write('SYST:COMM "%eprom_id_set"')
    assert awg.query("SYST:ERR?").startswith("203,")
    assert awg.query('SYST:COMM? "!arm"') == '""'


def test_http_request_closed(server, awg):
    s = raw(server)
    s.sendall(b"GET /?cmd=ARM HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    assert s.recv(100) == b""
    s.close()
    s = raw(server)
    # A header line later in the same burst closes it before anything runs.
    s.sendall(b"*IDN?\nHost: evil.example\n")
    assert s.recv(100) == b""
    s.close()


def test_half_sent_block_closes_its_connection_only(rm):
    srv = Server("--block-timeout", "1")
    try:
        inst = rm.open_resource(f"TCPIP::127.0.0.1::{srv.ports['AWG']}::SOCKET",
                                read_termination="\n", write_termination="\n")
        s = raw(srv)
        s.sendall(b"DATA #41000" + b"\x01\x00" * 10)
        assert s.recv(100) == b""  # closed by the server, not by the 20 s socket timeout
        s.close()
        assert inst.query("*OPC?") == "1"
        inst.close()
    finally:
        rc, err = srv.stop()
        assert rc == 0
    assert "did not finish in time" in err


def test_data_folder_confines_file_keywords(rm):
    with tempfile.TemporaryDirectory() as data:
        srv = Server("--data-dir", data)
        try:
            inst = rm.open_resource(f"TCPIP::127.0.0.1::{srv.ports['AWG']}::SOCKET",
                                    read_termination="\n", write_termination="\n")
            inst.write('SYST:COMM "!user_file ../outside.txt 1e9"')
            assert inst.query("SYST:ERR?").startswith("202,")
            inst.write('SYST:COMM "!logon"')
            assert inst.query("SYST:ERR?") == '0,"No error"'
            inst.close()
        finally:
            assert srv.stop()[0] == 0


def test_many_clients_none_lost(rm, server):
    """8 clients x 1000 queries on one module; a watchdog fails the test on a deadlock."""
    clients, queries = 8, 1000
    results = [None] * clients

    def client(k):
        try:
            inst = rm.open_resource(f"TCPIP::127.0.0.1::{server.ports['AWG']}::SOCKET",
                                    read_termination="\n", write_termination="\n")
            inst.timeout = 60000
            ok = 0
            for i in range(queries):
                if i % 2:
                    if inst.query("*IDN?").startswith("Kavex,AWG") and True:
                        ok += 1
                else:
                    if inst.query("SYST:VERS?;*OPC?") == "1999.0;1":
                        ok += 1
            inst.close()
            results[k] = ok
        except Exception as e:  # noqa: BLE001 - reported below
            results[k] = e

    threads = [threading.Thread(target=client, args=(k,), daemon=True) for k in range(clients)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 240
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()))
    assert not any(t.is_alive() for t in threads), "clients still waiting: the server is stuck"
    assert results == [queries] * clients


def test_bytes_that_are_not_utf8_reach_other_clients_as_ascii(rm, server, awg):
    """One client's non-UTF-8 and NUL bytes: its own error text quotes them as
    printable ASCII; another client's queue holds nothing of them."""
    s = raw(server)
    s.sendall(b"\xd3\xb3FOO\nA\x00B\nSYST:ERR?;ERR?\n")
    assert read_line(s) == b'-102,"Syntax error;\\xD3\\xB3FOO";-102,"Syntax error;A\\x00B"\n'
    s.close()
    assert awg.query("SYST:ERR?") == '0,"No error"'
    # A VISA client sending such bytes itself decodes its error as text.
    awg.write_raw(b"\xd3\xb3FOO\n")
    assert awg.query("SYST:ERR?") == '-102,"Syntax error;\\xD3\\xB3FOO"'


def test_error_queues_and_status_of_clients_kept_apart(rm, server):
    """8 clients of one module, each making its own error and reading it back
    while the others do the same: every answer is the client's own."""
    clients, rounds = 8, 150
    results = [None] * clients

    def client(k):
        try:
            inst = open_awg(rm, server)
            inst.write("*CLS")
            wrong = 0
            for _ in range(rounds):
                inst.write(f"BOGUS{k}")
                if inst.query("SYST:ERR?") != f'-113,"Undefined header;BOGUS{k}"':
                    wrong += 1
                if inst.query("SYST:ERR?;*ESR?") != '0,"No error";32':
                    wrong += 1
            inst.close()
            results[k] = wrong
        except Exception as e:  # noqa: BLE001 - reported below
            results[k] = e

    threads = [threading.Thread(target=client, args=(k,), daemon=True) for k in range(clients)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 240
    for t in threads:
        t.join(max(0.0, deadline - time.monotonic()))
    assert not any(t.is_alive() for t in threads), "clients still waiting: the server is stuck"
    assert results == [0] * clients


@pytest.fixture(scope="module")
def every_family():
    s = Server("--http", "0", bus_text=invalid.BUS_TEXT)
    yield s
    rc, err = s.stop()
    assert rc == 0, err


@pytest.mark.parametrize("row", invalid.ROWS, ids=invalid.row_id)
def test_invalid_settings_are_refused_with_their_range_and_the_module_receives_nothing(every_family, row):
    sn, _, header, _, value, words = row
    s = socket.create_connection(("127.0.0.1", every_family.ports[invalid.FAMILIES[sn]]), timeout=20)
    try:
        s.sendall(b"*CLS;*OPC?\n")
        assert read_line(s) == b"1\n"
        # What one status read of the web panel's list takes; the refusal adds nothing to it.
        first, second = every_family.transfers(sn), every_family.transfers(sn)
        s.sendall(("%s %s\n*OPC?\n" % (header, value)).encode())
        assert read_line(s) == b"1\n"
        assert every_family.transfers(sn) - second == second - first
        s.sendall(b"SYST:ERR?\n")
        error = read_line(s).decode()
        assert error.startswith('-222,"Data out of range;bad_argument: '), error
        for w in words:
            assert w in error
        s.sendall(b"SYST:ERR?\n")
        assert read_line(s) == b'0,"No error"\n'
    finally:
        s.close()


@pytest.mark.skipif(not invalid.TEST_FAMILY, reason="the build has no test-only family")
def test_the_sixth_family_has_its_tree_from_its_table(rm, every_family):
    inst = rm.open_resource(f"TCPIP::127.0.0.1::{every_family.ports['TST']}::SOCKET",
                            read_termination="\n", write_termination="\n")
    try:
        assert inst.query("*IDN?").startswith("Kavex,TST100,6,")
        inst.write("SHAP SQUARE;LEV 100;PER 4;:LENG 8;:RATE 2.5 MHZ;:DOWN")
        assert inst.query("*OPC?;SYST:ERR?") == '1;0,"No error"'
        back = inst.query_binary_values("DATA?", datatype="H", is_big_endian=False, container=np.array)
        assert back.tolist() == [100, 100, 0, 0] * 2
        assert inst.query("RATE?;RATE? MAX;LEV? DEF") == "2500000;10000000;200"
        assert inst.query("*RST;SHAP?;LEV?;LENG?;PER?") == "RAMP;200;64;16"
        assert inst.query("ARM;:SYST:ERR?").startswith('-113,"Undefined header;ARM (not a command of a TST module)')
    finally:
        inst.close()
