#!/usr/bin/env python3
"""The shipped program's server over the real HID library and the system's device events, with
no attenuator attached, and a plain socket client on the loopback interface: it listens where
it says, answers, reports the missing device as an SCPI error, and stops on Ctrl+C.

Usage: serve_program_test.py [--device-events] [RUNNER ...] PATH/TO/dravix-cli
--device-events: the system's device notifications must be available to the server.
"""
import re
import signal
import socket
import subprocess
import sys


def ask(connection, line):
    connection.sendall(line.encode() + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = connection.recv(4096)
        assert chunk, "the server closed the connection after %r" % line
        answer += chunk
    return answer.decode().rstrip("\n")


def main():
    args = sys.argv[1:]
    device_events = args[:1] == ["--device-events"]
    command = args[1:] if device_events else args
    server = subprocess.Popen(command + ["serve", "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        listening = server.stderr.readline()
        found = re.match(r"listening on 127\.0\.0\.1:(\d+) for loopback clients$", listening)
        assert found, "unexpected first line: %r" % listening
        port = int(found.group(1))

        with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
            assert re.fullmatch(r"Dravix,Step attenuator,0,\d+\.\d+\.\d+",
                                ask(connection, "*IDN?"))
            assert ask(connection, "DEV:LIST?") == '""'
            errors = ask(connection, "ATT 12;SYST:ERR?;:SYST:ERR?")
            assert re.fullmatch(r'-241,"Hardware missing;[^"]*";0,"No error"', errors), errors
            # A query without a device answers nothing and queues why.
            errors = ask(connection, "ATT?;SYST:ERR?")
            assert re.fullmatch(r'-241,"Hardware missing;[^"]*"', errors), errors

        server.send_signal(signal.SIGINT)
        out, err = server.communicate(timeout=30)
        assert server.returncode == 0, (server.returncode, err)
        assert out == "", out
        if device_events:
            assert "device notifications unavailable" not in err, err
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    print("serve program: ok")


if __name__ == "__main__":
    main()
