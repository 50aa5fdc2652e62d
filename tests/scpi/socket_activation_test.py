#!/usr/bin/env python3
"""serve started as systemd starts it, without systemd: a listening socket on the loopback
interface handed over as descriptor 3 with LISTEN_FDS, LISTEN_PID and LISTEN_FDNAMES, and a
NOTIFY_SOCKET this test listens on. The server serves the socket it is handed (not --listen's),
with the settings and aliases of its --config file, says READY=1 once it serves and STOPPING=1
on SIGTERM; sockets handed over under other names only are refused before anything is served.

Usage: socket_activation_test.py PATH/TO/dravix-cli-sim
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile

CONFIG = """\
idle_timeout = 60
[aliases]
rx = "SIM0002"
"""


def spawn(program, args, listener, name, notify_path):
    def hand_over():
        # As systemd does it: the socket at SD_LISTEN_FDS_START and the variables naming it for
        # this very process.
        os.dup2(listener.fileno(), 3)
        os.environ["LISTEN_FDS"] = "1"
        os.environ["LISTEN_FDNAMES"] = name
        os.environ["LISTEN_PID"] = str(os.getpid())
        os.environ["NOTIFY_SOCKET"] = notify_path

    return subprocess.Popen([program] + args, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, pass_fds=(3,),
                            preexec_fn=hand_over)


def receive(notify):
    data = notify.recv(4096).decode()
    return dict(line.split("=", 1) for line in data.splitlines() if "=" in line)


def ask(connection, line):
    connection.sendall(line.encode() + b"\n")
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = connection.recv(4096)
        assert chunk, "the server closed the connection after %r" % line
        answer += chunk
    return answer.decode().rstrip("\n")


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as directory:
        config = os.path.join(directory, "serve.toml")
        with open(config, "w") as file:
            file.write(CONFIG)
        notify_path = os.path.join(directory, "notify")
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(notify_path)
        notify.settimeout(30)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        port = listener.getsockname()[1]

        # Served: the handed socket, the file's alias as the initial choice, READY=1 and
        # STOPPING=1. --listen names another port, which must stay unbound.
        server = spawn(program, ["serve", "--config", config, "--serial", "rx", "--listen",
                                 "127.0.0.1:1"], listener, "scpi-raw", notify_path)
        try:
            ready = receive(notify)
            assert ready.get("READY") == "1", ready
            assert ready.get("STATUS") == \
                "serving SCPI on 127.0.0.1:%d, 2 attenuators attached" % port, ready
            first = server.stderr.readline()
            assert first == "listening on 127.0.0.1:%d for loopback clients\n" % port, first
            with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
                identity = ask(connection, "*IDN?")
                assert re.fullmatch(r"Dravix,Simulated step attenuator,SIM0002,\d+\.\d+\.\d+",
                                    identity), identity
                assert ask(connection, 'DEV:SEL "rx";DEV:SEL:SER?') == '"SIM0002"'
            server.send_signal(signal.SIGTERM)
            stopping = receive(notify)
            assert stopping.get("STOPPING") == "1", stopping
            server.wait(timeout=30)
            assert server.returncode == 0, (server.returncode, server.stderr.read())
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            server.stderr.close()

        # Handed over under another name only: refused, exit status 1, nothing announced.
        other = spawn(program, ["serve", "--config", config], listener, "http", notify_path)
        _, err = other.communicate(timeout=30)
        assert other.returncode == 1, (other.returncode, err)
        assert "sockets were handed over (http) but none named scpi-raw" in err, err
        notify.setblocking(False)
        try:
            stray = notify.recv(4096)
            raise AssertionError("notified although it did not serve: %r" % stray)
        except BlockingIOError:
            pass
        listener.close()
        notify.close()
    print("socket activation: ok")


if __name__ == "__main__":
    main()
