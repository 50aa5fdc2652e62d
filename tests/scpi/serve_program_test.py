#!/usr/bin/env python3
"""The shipped program's server over the real HID library and the system's device events, with
no attenuator attached, and plain socket clients on the loopback interface: it listens where
it says, answers every known query, reports the missing device as an SCPI error, logs its
clients, says so when its port is taken or its device choice finds nothing, refuses bad command
lines, and stops on Ctrl+C. Each case checks the exit status that the README and the man page
give.

Usage: serve_program_test.py [--device-events] [RUNNER ...] PATH/TO/dravix-cli
--device-events: the system's device notifications must be available to the server.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile

# Command lines that never listen: exit status 2 and what the message starts with.
USAGE_CASES = [
    (["--listen", "localhost:5025"], "dravix-cli: serve: --listen wants ADDR:PORT"),
    (["--listen", "0.0.0.0:0"], "dravix-cli: serve: listening on 0.0.0.0:0 lets other machines in"),
    (["--allow", "10.0.0.1/8"], "dravix-cli: serve: --allow wants an address range"),
    (["--idle-timeout", "0"], "dravix-cli: "),
    (["--max-clients", "0"], "dravix-cli: "),
    (["--path", "/dev/hidraw0", "--index", "0"], "dravix-cli: "),
]


def ask(connection, line):
    connection.sendall(line.encode() + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = connection.recv(4096)
        assert chunk, "the server closed the connection after %r" % line
        answer += chunk
    return answer.decode().rstrip("\n")


def start(command, *args):
    # The raw socket alone: the VXI-11 doors have tests of their own.
    server = subprocess.Popen(command + ["serve", "--listen", "127.0.0.1:0", "--no-vxi11"] +
                              list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    listening = server.stderr.readline()
    found = re.match(r"listening on 127\.0\.0\.1:(\d+) for loopback clients$", listening)
    assert found, "unexpected first line: %r" % listening
    return server, int(found.group(1))


def stop(server):
    server.send_signal(signal.SIGINT)
    out, err = server.communicate(timeout=30)
    assert server.returncode == 0, (server.returncode, err)
    assert out == "", out
    return err


def check_usage_errors(command):
    for args, message in USAGE_CASES:
        run = subprocess.run(command + ["serve"] + args, capture_output=True, text=True,
                             timeout=30)
        assert run.returncode == 2, (args, run.returncode, run.stderr)
        assert run.stderr.startswith(message), (args, run.stderr)
        assert run.stdout == "", (args, run.stdout)


def check_serving(command, device_events, native):
    server, port = start(command)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
            first = "127.0.0.1:%d" % connection.getsockname()[1]
            assert re.fullmatch(r"Dravix,Step attenuator,0,\d+\.\d+\.\d+",
                                ask(connection, "*IDN?"))
            assert ask(connection, "DEV:LIST?") == '""'
            errors = ask(connection, "ATT 12;SYST:ERR?;:SYST:ERR?")
            assert re.fullmatch(r'-241,"Hardware missing;[^"]*";0,"No error"', errors), errors
            # A known query answers even without a device, and queues why it knows nothing.
            answer = ask(connection, "ATT?;STEP:COUN?;SWIT?;DEV:SEL?;SYST:ERR?")
            assert re.fullmatch(r'9\.91E37;9\.91E37;9\.91E37;"";-241,"Hardware missing;[^"]*"',
                                answer), answer

            # The port is taken: a second server says so and which option helps, exit status 1.
            rival = subprocess.run(command + ["serve", "--listen", "127.0.0.1:%d" % port],
                                   capture_output=True, text=True, timeout=30)
            assert rival.returncode == 1, (rival.returncode, rival.stderr)
            reason = "Address already in use" if native else ".+"
            assert re.fullmatch(r"dravix-cli: serve: cannot listen on 127\.0\.0\.1:%d: %s "
                                r"\(choose another with --listen\)\n" % (port, reason),
                                rival.stderr), rival.stderr
        # The first client's end has reached the server once a later client got its answer.
        second_connection = socket.create_connection(("127.0.0.1", port), timeout=30)
        second = "127.0.0.1:%d" % second_connection.getsockname()[1]
        assert ask(second_connection, "*OPC?") == "1"
        err = stop(server)
        second_connection.close()
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    lines = err.splitlines()
    expected = ["client %s accepted (1 of 64 connections)" % first,
                "client %s closed: peer gone" % first,
                "client %s accepted (1 of 64 connections)" % second,
                "client %s closed: server stopping" % second]
    assert [line for line in lines if line.startswith("client ")] == expected, err
    if device_events:
        assert "device notifications unavailable" not in err, err


def check_choice_notice(command):
    # A choice that names nothing attached: the server starts, and says so at once.
    server, _ = start(command, "--path", "/dev/no-such-attenuator")
    try:
        notice = server.stderr.readline()
        if notice.startswith("dravix-cli: serve: device notifications unavailable"):
            notice = server.stderr.readline()
        assert notice == ("dravix-cli: serve: no attached attenuator has the path "
                          "/dev/no-such-attenuator; serving all the same: it is used once "
                          "attached, and until then commands that need it queue -241 "
                          "\"Hardware missing\"\n"), notice
    finally:
        stop(server)
    # An alias is named with its serial number and the file it comes from.
    with tempfile.TemporaryDirectory() as directory:
        config = os.path.join(directory, "serve.toml")
        with open(config, "w") as file:
            file.write("[aliases]\nrx = \"NOSUCH9\"\n")
        server, _ = start(command, "--serial", "rx", "--config", config)
        try:
            notice = server.stderr.readline()
            if notice.startswith("dravix-cli: serve: device notifications unavailable"):
                notice = server.stderr.readline()
            assert notice == ("dravix-cli: serve: alias rx (serial NOSUCH9, from %s) is not "
                              "attached; serving all the same: it is used once attached, and "
                              "until then commands that need it queue -241 \"Hardware "
                              "missing\"\n" % config), notice
        finally:
            stop(server)


def main():
    args = sys.argv[1:]
    device_events = args[:1] == ["--device-events"]
    command = args[1:] if device_events else args
    native = len(command) == 1
    check_usage_errors(command)
    check_serving(command, device_events, native)
    check_choice_notice(command)
    print("serve program: ok")


if __name__ == "__main__":
    main()
