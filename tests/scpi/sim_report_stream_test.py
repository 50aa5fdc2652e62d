#!/usr/bin/env python3
"""The simulated build's report lines on standard output under a hostile reader.

- A slow reader of a small, non-blocking pipe, and SIGTERM while the server waits for it: every
  report acknowledged by *OPC? is printed, the lines after them are whole and in order, and the
  server stops with status 0.
- A reader that has gone (`serve | head -1`): the server says so and ends with status 1, not by
  SIGPIPE.
- A reader that takes nothing, and SIGTERM while the server waits for it: the server stops all the
  same (status 0), tells the client nothing more, and says how many reports it did not print.

Usage: sim_report_stream_test.py PATH/TO/dravix-cli-sim
"""
import fcntl
import os
import re
import select
import signal
import socket
import subprocess
import sys
import termios
import threading
import time

LEVEL_REPORT = "sim://attenuator-1 03 00 %02X" + " 00" * 62


def start(program, stdout):
    server = subprocess.Popen(
        [program, "serve", "--listen", "127.0.0.1:0", "--path", "sim://attenuator-1"],
        stdout=stdout, stderr=subprocess.PIPE, text=True)
    found = re.match(r"listening on 127\.0\.0\.1:(\d+) ", server.stderr.readline())
    assert found, "the server did not say where it listens"
    return server, int(found.group(1))


def read_line(connection):
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = connection.recv(4096)
        if not chunk:
            return None
        answer += chunk
    return answer.decode().rstrip("\n")


def levels_script(levels):
    return "".join("ATT %d\n" % level for level in levels).encode()


def check_slow_reader_and_sigterm(program):
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
    server, port = start(program, write_end)
    os.close(write_end)

    received = []
    reading = threading.Event()

    def read_slowly():
        while True:
            reading.wait()
            chunk = os.read(read_end, 512)
            if not chunk:
                return
            received.append(chunk)
            time.sleep(0.001)

    reader = threading.Thread(target=read_slowly)
    reader.start()
    try:
        acknowledged = [i % 31 for i in range(300)]
        later = [(i + 7) % 31 for i in range(200)]
        with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
            connection.sendall(levels_script(acknowledged) + b"*OPC?\n")
            time.sleep(0.3)  # the pipe is full now and the server waits for its reader
            reading.set()
            assert read_line(connection) == "1"
            reading.clear()
            connection.sendall(levels_script(later))
            time.sleep(0.3)
            server.send_signal(signal.SIGTERM)
            time.sleep(0.1)
            reading.set()
            server.wait(timeout=60)
    finally:
        reading.set()
        if server.poll() is None:
            server.kill()
            server.wait()
        reader.join(timeout=60)
        os.close(read_end)
    assert server.returncode == 0, (server.returncode, server.stderr.read())

    text = b"".join(received).decode()
    assert text.endswith("\n"), "a line was cut: %r" % text[-80:]
    lines = text.splitlines()
    expected = [LEVEL_REPORT % level for level in acknowledged + later]
    assert len(lines) >= len(acknowledged), "%d of the %d acknowledged lines" % (
        len(lines), len(acknowledged))
    assert lines == expected[:len(lines)], "lines lost or out of order"


def check_gone_reader(program):
    read_end, write_end = os.pipe()
    server, port = start(program, write_end)
    os.close(write_end)
    os.close(read_end)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
            connection.sendall(b"ATT 1;*OPC?\n")
            read_line(connection)  # answered or closed: the server is stopping either way
        server.wait(timeout=60)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    err = server.stderr.read()
    assert server.returncode == 1, (server.returncode, err)
    assert ("dravix-cli-sim: standard output: Broken pipe; stopping, as report lines can no "
            "longer be printed\n") in err, err


def pipe_is_full(read_end, size):
    """Whether the pipe holds `size` bytes, looked at every 10 ms for at most 30 s."""
    for _ in range(3000):
        held = fcntl.ioctl(read_end, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(held, sys.byteorder) >= size:
            return True
        time.sleep(0.01)
    return False


def check_reader_taking_nothing_and_sigterm(program):
    read_end, write_end = os.pipe()
    size = fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    server, port = start(program, write_end)
    os.close(write_end)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
            connection.sendall(levels_script([i % 31 for i in range(100)]) + b"*OPC?\n")
            assert pipe_is_full(read_end, size - 256), "the report lines did not fill the pipe"
            server.send_signal(signal.SIGTERM)
            # Bounded: before it stopped on SIGTERM, the server waited here for a reader forever.
            server.wait(timeout=30)
            answered = b""
            while select.select([connection], [], [], 10)[0]:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                answered += chunk
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    err = server.stderr.read()
    printed = b""
    fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
    while True:
        try:
            chunk = os.read(read_end, 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        printed += chunk
    os.close(read_end)
    assert server.returncode == 0, (server.returncode, err)
    assert answered == b"", "the stopping server answered %r" % answered
    found = re.search(r"dravix-cli-sim: (\d+) reports? received by the bench not printed: "
                      r"standard output took no more\n", err)
    assert found and int(found.group(1)) >= 1, err
    lines = printed.decode().splitlines()
    assert printed.endswith(b"\n") and lines, printed[-80:]
    assert lines == [LEVEL_REPORT % (i % 31) for i in range(len(lines))], "lines lost or out of order"


def main():
    program = sys.argv[1]
    check_slow_reader_and_sigterm(program)
    check_gone_reader(program)
    check_reader_taking_nothing_and_sigterm(program)
    print("sim report stream: ok")


if __name__ == "__main__":
    main()
