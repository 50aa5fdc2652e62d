#!/usr/bin/env python3
"""serve started as systemd starts it, without systemd: a listening socket on the loopback
interface handed over as descriptor 3 with LISTEN_FDS, LISTEN_PID and LISTEN_FDNAMES, and a
NOTIFY_SOCKET this test listens on. The server serves the socket it is handed (not --listen's),
with the settings and aliases of its --config file, says READY=1 once it serves and STOPPING=1
on SIGTERM; each door takes the socket of its name (vxi11-core, portmapper, portmapper-udp, http,
or one name for all of a unit's sockets as systemd gives them: portmapper's TCP and UDP, vxi11's
portmapper and core) and READY=1 comes once all are open; a name no door knows and a socket of the wrong type are refused
before anything is served.

Usage: socket_activation_test.py PATH/TO/dravix-cli-sim
"""
import fcntl
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile

CONFIG = """\
idle_timeout = 60
[aliases]
rx = "SIM0002"
"""


def listener(kind):
    """A socket as ListenStream= ("tcp") or ListenDatagram= ("udp") makes it, on loopback."""
    if kind == "udp":
        made = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        made.bind(("127.0.0.1", 0))
    else:
        made = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        made.bind(("127.0.0.1", 0))
        made.listen()
    return made


def spawn(program, args, handed, notify_path):
    """`handed`: (socket, FileDescriptorName) pairs, given from descriptor 3 on."""
    def hand_over():
        # As systemd does it: the sockets from SD_LISTEN_FDS_START on and the variables naming
        # them for this very process. Moved out of the way first, so that no dup2 closes a
        # socket still to be handed.
        high = [fcntl.fcntl(given.fileno(), fcntl.F_DUPFD, 100) for given, _ in handed]
        for index, descriptor in enumerate(high):
            os.dup2(descriptor, 3 + index)
        os.environ["LISTEN_FDS"] = str(len(handed))
        os.environ["LISTEN_FDNAMES"] = ":".join(name for _, name in handed)
        os.environ["LISTEN_PID"] = str(os.getpid())
        os.environ["NOTIFY_SOCKET"] = notify_path

    return subprocess.Popen([program] + args, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True,
                            pass_fds=tuple(range(3, 3 + len(handed))), preexec_fn=hand_over)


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

# Sets handed over and served, each door on its own socket: (type, name, door) of each socket, and
# the options beside them (the doors not handed over bind their own ports, chosen by the system
# where that can be said). Named one by one as a drop-in may name them, and as systemd hands over
# the packaged units, which name every socket of a unit alike: the portmapper's TCP and UDP
# sockets told apart by type, and in the VXI-11 unit the portmapper's TCP socket by sharing its
# port with the UDP one.
SERVED = [
    ([("tcp", "scpi-raw", "scpi"), ("tcp", "http", "http")], ["--no-vxi11"]),
    ([("tcp", "scpi-raw", "scpi"), ("tcp", "portmapper", "portmapper"),
      ("udp", "portmapper-udp", "portmapper-udp")], ["--http-port", "0"]),
    ([("tcp", "scpi-raw", "scpi"), ("tcp", "vxi11-core", "core"),
      ("tcp", "portmapper", "portmapper"), ("udp", "portmapper-udp", "portmapper-udp"),
      ("tcp", "http", "http")], []),
    ([("tcp", "scpi-raw", "scpi"), ("tcp", "portmapper", "portmapper"),
      ("udp", "portmapper", "portmapper-udp")], ["--http-port", "0"]),
    ([("tcp", "scpi-raw", "scpi"), ("tcp", "vxi11", "core"), ("tcp", "vxi11", "portmapper"),
      ("udp", "vxi11", "portmapper-udp"), ("tcp", "http", "http")], []),
    ([("udp", "vxi11", "portmapper-udp"), ("tcp", "vxi11", "portmapper"),
      ("tcp", "scpi-raw", "scpi")], ["--http-port", "0"]),
]

# Sets refused before anything is served: exit status and what standard error says.
REFUSED = [
    ([("tcp", "scpi-raw"), ("tcp", "telnet")], [], 1,
     "a socket was handed over as telnet, which no door of serve takes (FileDescriptorName= "
     "scpi-raw, vxi11, vxi11-core, portmapper, portmapper-udp, http)"),
    ([("tcp", "scpi-raw"), ("tcp", "portmapper-udp")], [], 1,
     "the socket handed over as portmapper-udp is a stream (TCP) socket, where portmapper-udp "
     "wants a datagram socket (ListenDatagram=)"),
    ([("udp", "http")], [], 1,
     "the socket handed over as http is a datagram (UDP) socket, where http wants a listening "
     "stream socket (ListenStream=)"),
    ([("tcp", "scpi-raw"), ("tcp", "scpi-raw")], [], 1,
     "two stream sockets were handed over as scpi-raw for one door"),
    ([("tcp", "scpi-raw"), ("tcp", "portmapper"), ("tcp", "portmapper")], [], 1,
     "two stream sockets were handed over as portmapper for one door"),
    ([("tcp", "scpi-raw"), ("udp", "vxi11"), ("tcp", "vxi11"), ("udp", "vxi11")], [], 1,
     "two datagram sockets were handed over as vxi11 for one door"),
    ([("tcp", "scpi-raw"), ("tcp", "http")], ["--no-http"], 2,
     "a socket was handed over as http, but the HTTP door is off"),
]

VXI11_CORE = (0x0607AF, 1)


def getport_call(xid):
    # PMAPPROC_GETPORT of program 100000 version 2, AUTH_NULL, for the core channel over TCP.
    return struct.pack(">10I", xid, 0, 2, 100000, 2, 3, 0, 0, 0, 0) + \
        struct.pack(">4I", VXI11_CORE[0], VXI11_CORE[1], 6, 0)


def getport_answer(reply, xid):
    words = struct.unpack(">7I", reply[:28])
    assert words[:6] == (xid, 1, 0, 0, 0, 0), words
    return words[6]


def getport_tcp(port):
    call = getport_call(7)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(struct.pack(">I", 0x80000000 | len(call)) + call)
        reply = b""
        while len(reply) < 4 + 28:
            chunk = connection.recv(4096)
            assert chunk, "the portmapper closed the connection"
            reply += chunk
    return getport_answer(reply[4:], 7)


def getport_udp(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as client:
        client.settimeout(10)
        client.sendto(getport_call(8), ("127.0.0.1", port))
        return getport_answer(client.recv(4096), 8)


def identification(port):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(b"GET /lxi/identification HTTP/1.1\r\nHost: localhost\r\n"
                           b"Connection: close\r\n\r\n")
        answer = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                break
            answer += chunk
    head, _, body = answer.decode().partition("\r\n\r\n")
    assert head.startswith("HTTP/1.1 200"), head
    return body


def door_lines(stderr):
    """Standard error up to the last door's line: the port of each door that says one."""
    ports = {}
    patterns = {
        "scpi": r"listening on 127\.0\.0\.1:(\d+) ",
        "core": r"VXI-11 core on 127\.0\.0\.1:(\d+) ",
        "portmapper": r"portmapper on 127\.0\.0\.1:(\d+) \(TCP, and UDP on 127\.0\.0\.1:(\d+)\)",
        "http": r"HTTP on 127\.0\.0\.1:(\d+) ",
    }
    while "http" not in ports:
        line = stderr.readline()
        assert line, "standard error ended before the HTTP door's line: %r" % ports
        for door, pattern in patterns.items():
            found = re.match(pattern, line)
            if found:
                ports[door] = tuple(int(group) for group in found.groups())
    return ports


def stop_cleanly(server, notify, context):
    """SIGTERM: the server says STOPPING=1 and exits with status 0."""
    server.send_signal(signal.SIGTERM)
    stopping = receive(notify)
    assert stopping.get("STOPPING") == "1", (context, stopping)
    server.wait(timeout=30)
    assert server.returncode == 0, (context, server.returncode, server.stderr.read())


def reap(server):
    if server.poll() is None:
        server.kill()
        server.wait()
    server.stderr.close()


def check_served(program, config, notify, notify_path, handed, extra):
    sockets = []
    for kind, name, door in handed:
        if door == "portmapper-udp" and name == "vxi11":
            # A VXI-11 unit's portmapper listens on one port for both: 111 by the protocol, here
            # the TCP socket's, bound first or last.
            tcp = [made for (made, _), (_, _, d) in zip(sockets, handed) if d == "portmapper"]
            made = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            made.bind(("127.0.0.1", tcp[0].getsockname()[1] if tcp else 0))
            sockets.append((made, name))
        elif door == "portmapper" and name == "vxi11" and sockets and \
                handed[len(sockets) - 1][2] == "portmapper-udp":
            made = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            made.bind(("127.0.0.1", sockets[-1][0].getsockname()[1]))
            made.listen()
            sockets.append((made, name))
        else:
            sockets.append((listener(kind), name))
    at = {door: made.getsockname()[1] for (made, _), (_, _, door) in zip(sockets, handed)}
    server = spawn(program, ["serve", "--config", config, "--no-mdns"] + extra, sockets,
                   notify_path)
    try:
        ready = receive(notify)
        assert ready.get("READY") == "1", (handed, ready)
        ports = door_lines(server.stderr)
        assert ports["scpi"] == (at["scpi"],), (handed, ports)
        if "http" in at:
            assert ports["http"] == (at["http"],), (handed, ports)
        if "core" in at:
            assert ports["core"] == (at["core"],), (handed, ports)
        vxi11 = "--no-vxi11" not in extra
        if "portmapper" in at:
            assert ports["portmapper"] == (at["portmapper"], at["portmapper-udp"]), \
                (handed, ports)
            # Asked on the sockets handed over, the portmapper leads to this server's core.
            assert getport_tcp(at["portmapper"]) == ports["core"][0], handed
            assert getport_udp(at["portmapper-udp"]) == ports["core"][0], handed
        body = identification(ports["http"][0])
        assert "::%d::SOCKET" % at["scpi"] in body, (handed, body)
        assert ("::INSTR" in body) == vxi11, (handed, body)
        stop_cleanly(server, notify, handed)
    finally:
        reap(server)
        for made, _ in sockets:
            made.close()


def check_refused(program, config, notify, notify_path, handed, extra, status, message):
    sockets = [(listener(kind), name) for kind, name in handed]
    try:
        refused = spawn(program, ["serve", "--config", config, "--no-mdns"] + extra, sockets,
                        notify_path)
        _, err = refused.communicate(timeout=30)
    finally:
        for made, _ in sockets:
            made.close()
    assert refused.returncode == status, (handed, refused.returncode, err)
    assert message in err, (handed, err)
    notify.setblocking(False)
    try:
        stray = notify.recv(4096)
        raise AssertionError("notified although it did not serve: %r" % stray)
    except BlockingIOError:
        pass
    finally:
        notify.setblocking(True)
        notify.settimeout(30)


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
        raw = listener("tcp")
        port = raw.getsockname()[1]

        # Served: the handed socket, the file's alias as the initial choice, READY=1 and
        # STOPPING=1. --listen names another port, which must stay unbound.
        server = spawn(program, ["serve", "--config", config, "--serial", "rx", "--listen",
                                 "127.0.0.1:1"], [(raw, "scpi-raw")], notify_path)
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
            stop_cleanly(server, notify, "served")
        finally:
            reap(server)

        for handed, extra in SERVED:
            check_served(program, config, notify, notify_path, handed, extra)
        for handed, extra, status, message in REFUSED:
            check_refused(program, config, notify, notify_path, handed, extra, status, message)
        raw.close()
        notify.close()
    print("socket activation: ok")


if __name__ == "__main__":
    main()
