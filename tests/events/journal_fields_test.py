#!/usr/bin/env python3
"""The server's journal entries as journald receives them: the simulated build's server is run
with standard error as its journal stream ($JOURNAL_STREAM names the file's device and inode),
in a mount namespace of its own whose /run holds a journal socket this test reads. A client on
the loopback interface writes a level; the entries of the start, the door, the client and the
write must carry their fields. Skipped (77) where no mount namespace can be made.

Usage: journal_fields_test.py PATH_OF_dravix-cli-sim
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

INNER = "DRAVIX_JOURNAL_TEST_INNER"


def entries(sock, until):
    found = []
    while time.monotonic() < until:
        try:
            data = sock.recv(65536)
        except socket.timeout:
            break
        fields = {}
        for line in data.split(b"\n"):
            if b"=" in line:
                name, value = line.split(b"=", 1)
                fields[name.decode()] = value.decode()
        found.append(fields)
    return found


def inner(program):
    subprocess.run(["mount", "-t", "tmpfs", "none", "/run"], check=True)
    os.makedirs("/run/systemd/journal")
    journal = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    journal.bind("/run/systemd/journal/socket")
    journal.settimeout(2)
    with tempfile.TemporaryDirectory() as work:
        err_path = os.path.join(work, "stderr")
        err = open(err_path, "wb")
        status = os.fstat(err.fileno())
        env = dict(os.environ, JOURNAL_STREAM="%d:%d" % (status.st_dev, status.st_ino))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = subprocess.Popen([program, "serve", "--listen", "127.0.0.1:%d" % port,
                                   "--state-dir", os.path.join(work, "state")],
                                  stdout=subprocess.DEVNULL, stderr=err, env=env)
        try:
            deadline = time.monotonic() + 20
            while True:
                try:
                    client = socket.create_connection(("127.0.0.1", port), timeout=5)
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.05)
            with client:
                client.sendall(b'DEV:SEL:SER "SIM0002";:ATT 9;*OPC?\n')
                assert client.recv(100) == b"1\n"
            time.sleep(0.2)
        finally:
            server.send_signal(signal.SIGINT)
            server.wait(timeout=20)
        err.close()
        found = entries(journal, time.monotonic() + 5)
        stderr_text = open(err_path, encoding="utf-8", errors="replace").read()
    assert stderr_text == "", "standard error is the journal's: %r" % stderr_text
    kinds = [e.get("DRAVIX_EVENT") for e in found]
    assert kinds[:2] == ["start", "door"], kinds
    door = found[1]
    assert door["DRAVIX_ADDRESS"] == "127.0.0.1:%d" % port, door
    assert door["MESSAGE"] == "listening on 127.0.0.1:%d for loopback clients" % port, door
    clients = [e for e in found if e.get("DRAVIX_EVENT") == "client"]
    assert [c["DRAVIX_CLIENT"] for c in clients] == ["accepted", "closed"], clients
    writes = [e for e in found if e.get("DRAVIX_EVENT") == "write"]
    assert len(writes) == 1, writes
    write = writes[0]
    expected = {"DRAVIX_SERIAL": "SIM0002", "DRAVIX_PATH": "sim://attenuator-2",
                "DRAVIX_COMMAND": "level", "DRAVIX_VALUE": "9", "DRAVIX_RESULT": "ok",
                "DRAVIX_ORIGIN": clients[0]["DRAVIX_PEER"], "PRIORITY": "6"}
    for name, value in expected.items():
        assert write.get(name) == value, (name, write)
    assert write["MESSAGE"].startswith("write level 9 to SIM0002"), write
    return 0


def main():
    program = sys.argv[1]
    if os.environ.get(INNER):
        return inner(program)
    if os.geteuid() != 0:
        print("skipped: a mount namespace needs root")
        return 77
    try:
        run = subprocess.run(["unshare", "-m", sys.executable, __file__, program],
                             env=dict(os.environ, **{INNER: "1"}), timeout=120)
    except FileNotFoundError:
        print("skipped: no unshare")
        return 77
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
