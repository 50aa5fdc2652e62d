#!/usr/bin/env python3
"""Real VXI-11 clients against the simulated build's server: PyVISA-py opens
TCPIP::127.0.0.1::INSTR and TCPIP::127.0.0.1::SIM0002::INSTR through the portmapper on port 111,
identifies the instrument and sets and reads a level; lxi-tools' `lxi scpi` asks *IDN?, and `lxi
discover` finds the server by its UDP broadcast on a veth pair between two network namespaces.
With rpcbind installed, the server registers with it instead (in a namespace of its own with a
private /run), and its registration is gone once it stops.

Everything runs in network namespaces this test creates, so that port 111 and the broadcasts stay
inside them. Without the rights to create them (not root), the server runs on the machine's own
loopback, and the test is skipped (status 77) only when port 111 is taken there and no rpcbind
registers it either. As a user who may not bind port 111, the server must say so.

Usage: vxi11_peers_test.py PATH/TO/dravix-cli-sim
"""
import os
import re
import shutil
import signal
import subprocess
import sys

import pyvisa

SKIP = 77
TAG = "dravix-vxi11-%d" % os.getpid()


def run(*args, check=True, timeout=30):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout,
                          check=check)


class Namespaces:
    """Network namespaces made for this run, each with its loopback up, removed at the end."""

    def __init__(self):
        self.names = []

    def add(self, suffix):
        name = "%s-%s" % (TAG, suffix)
        run("ip", "netns", "add", name)
        self.names.append(name)
        run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def close(self):
        for name in reversed(self.names):
            run("ip", "netns", "del", name, check=False)


def start_server(prefix, program, *args):
    server = subprocess.Popen(prefix + [program, "serve"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    lines = [server.stderr.readline() for _ in range(3)]
    assert re.match(r"listening on \S+ for ", lines[0]), lines
    assert re.match(r"VXI-11 core on \S+:\d+ \(abort channel \S+:\d+\) for ", lines[1]), lines
    return server, lines


def stop_server(server):
    server.send_signal(signal.SIGTERM)
    out, err = server.communicate(timeout=30)
    assert server.returncode == 0, (server.returncode, err)
    return out, err


def check_pyvisa(prefix):
    """PyVISA-py in the server's namespace: both resource forms, *IDN?, ATT."""
    script = r"""
import pyvisa
rm = pyvisa.ResourceManager("@py")
for resource, serial, level in [("TCPIP::127.0.0.1::INSTR", "SIM0001", 12),
                                ("TCPIP::127.0.0.1::SIM0002::INSTR", "SIM0002", 21)]:
    inst = rm.open_resource(resource, timeout=10000)
    idn = inst.query("*IDN?").strip()
    assert idn.split(",")[:3] == ["Dravix", "Simulated step attenuator", serial], idn
    inst.write("ATT %d" % level)
    assert inst.query("ATT?").strip() == str(level), resource
    assert inst.query("SYST:ERR?").strip() == '0,"No error"'
    inst.close()
rm.close()
print("ok")
"""
    result = subprocess.run(prefix + [sys.executable, "-c", script], capture_output=True,
                            text=True, timeout=60)
    assert result.stdout.strip() == "ok", (result.stdout, result.stderr)


def check_reports(out):
    reports = [line.split()[:4] for line in out.splitlines()]
    assert reports == [["sim://attenuator-1", "03", "00", "0C"],
                       ["sim://attenuator-2", "03", "00", "15"]], out


def portmapper_case(namespaces, program):
    ns = namespaces.add("pm")
    prefix = ["ip", "netns", "exec", ns]
    server, lines = start_server(prefix, program, "--listen", "127.0.0.1:0", "--serial",
                                 "SIM0001")
    try:
        assert lines[2] == ("portmapper on 127.0.0.1:111 (TCP, and UDP on 127.0.0.1:111) for "
                            "loopback clients\n"), lines
        check_pyvisa(prefix)
        # rpcinfo with a version and without one (it asks the portmapper for version 0, then
        # probes the versions the core names), as against rpcbind.
        for version in (["1"], []):
            probe = run(*(prefix + ["rpcinfo", "-T", "tcp", "127.0.0.1", "395183"] + version),
                        check=False)
            assert probe.stdout == "program 395183 version 1 ready and waiting\n", (
                version, probe.stdout, probe.stderr)
        lxi = subprocess.run(prefix + ["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"],
                             capture_output=True, text=True, timeout=30)
        assert lxi.stdout.startswith("Dravix,Simulated step attenuator,SIM0001,"), (
            lxi.stdout, lxi.stderr)
        # The core port taken: a second server says so and which options help, exit status 1.
        core_port = re.search(r"VXI-11 core on 127\.0\.0\.1:(\d+) ", lines[1]).group(1)
        rival = subprocess.run(prefix + [program, "serve", "--listen", "127.0.0.1:0",
                                         "--vxi11-port", core_port],
                               capture_output=True, text=True, timeout=30)
        assert rival.returncode == 1, (rival.returncode, rival.stderr)
        assert ("dravix-cli-sim: serve: cannot listen for VXI-11 on 127.0.0.1:%s: Address "
                "already in use (choose another port with --vxi11-port, or serve without it "
                "with --no-vxi11)\n" % core_port) in rival.stderr, rival.stderr
    finally:
        out, err = stop_server(server)
    check_reports(out)
    print("pyvisa and lxi scpi over our portmapper: ok")


def discover_case(namespaces, program):
    server_ns = namespaces.add("srv")
    client_ns = namespaces.add("cli")
    veth = "dvx%d" % (os.getpid() % 100000)
    run("ip", "link", "add", veth + "a", "netns", server_ns, "type", "veth", "peer", "name",
        veth + "b", "netns", client_ns)
    run("ip", "-n", server_ns, "addr", "add", "10.231.7.1/24", "broadcast", "10.231.7.255",
        "dev", veth + "a")
    run("ip", "-n", client_ns, "addr", "add", "10.231.7.2/24", "broadcast", "10.231.7.255",
        "dev", veth + "b")
    run("ip", "-n", server_ns, "link", "set", veth + "a", "up")
    run("ip", "-n", client_ns, "link", "set", veth + "b", "up")
    server, lines = start_server(["ip", "netns", "exec", server_ns], program, "--listen",
                                 "10.231.7.1:0", "--allow", "10.231.7.0/24", "--serial",
                                 "SIM0002")
    try:
        assert lines[2].startswith("portmapper on 10.231.7.1:111 (TCP, and UDP on 0.0.0.0:111)"), \
            lines
        found = subprocess.run(["ip", "netns", "exec", client_ns, "lxi", "discover", "-t", "2"],
                               capture_output=True, text=True, timeout=60)
        assert re.search(r"10\.231\.7\.1\b", found.stdout), (found.stdout, found.stderr)
        assert "Dravix" in found.stdout, found.stdout
    finally:
        stop_server(server)
    print("lxi discover over a veth pair: ok")


def rpcbind_case(namespaces, program):
    rpcbind = shutil.which("rpcbind") or ("/usr/sbin/rpcbind"
                                          if os.path.exists("/usr/sbin/rpcbind") else None)
    if rpcbind is None:
        print("rpcbind not installed: its registration is not tried")
        return
    ns = namespaces.add("rb")
    # rpcbind keeps its socket and lock under /run: a private /run keeps the machine's apart.
    script = r"""
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/rpcbind
%(rpcbind)s -f -w &
rpcbind_pid=$!
trap 'kill $rpcbind_pid; wait $rpcbind_pid 2>/dev/null || true' EXIT
for i in $(seq 50); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
%(python)s %(self)s --inside-rpcbind %(program)s
rpcinfo -p 127.0.0.1 > /run/after.txt
if grep -qi '395183' /run/after.txt; then echo "still registered after stop"; exit 1; fi
""" % {"rpcbind": rpcbind, "python": sys.executable, "self": os.path.abspath(__file__),
       "program": program}
    result = subprocess.run(["ip", "netns", "exec", ns, "unshare", "-m", "sh", "-c", script],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, (result.stdout, result.stderr)
    print(result.stdout.strip())


def inside_rpcbind(program):
    server, lines = start_server([], program, "--listen", "127.0.0.1:0", "--serial", "SIM0001")
    try:
        assert lines[2] == "VXI-11 core registered with rpcbind on 127.0.0.1:111\n", lines
        listed = run("rpcinfo", "-p", "127.0.0.1").stdout
        port = re.search(r"395183\s+1\s+tcp\s+(\d+)", listed)
        assert port and lines[1].startswith("VXI-11 core on 127.0.0.1:%s " % port.group(1)), (
            listed, lines)
        check_pyvisa([])
    finally:
        out, err = stop_server(server)
    check_reports(out)
    print("pyvisa through rpcbind, unregistered on stop: ok")


def unprivileged_case(namespaces, program):
    """As a user who may not bind port 111, with no rpcbind: the server says why INSTR
    resources will not be found, and serves all the same."""
    if shutil.which("setpriv") is None:
        print("setpriv not installed: the unprivileged start is not tried")
        return
    ns = namespaces.add("np")
    server, lines = start_server(["ip", "netns", "exec", ns, "setpriv", "--reuid=65534",
                                  "--regid=65534", "--clear-groups"], program, "--listen",
                                 "127.0.0.1:0")
    try:
        assert lines[2] == (
            "dravix-cli-sim: serve: no portmapper: rpcbind does not answer on 127.0.0.1:111 and "
            "port 111 cannot be bound (Permission denied; it needs root or "
            "CAP_NET_BIND_SERVICE): VISA's TCPIP::<host>::INSTR and lxi discover will not find "
            "this server; start rpcbind, or give clients the core port\n"), lines
    finally:
        stop_server(server)
    print("unprivileged start without a portmapper, said so: ok")


def loopback_only(program):
    """No namespaces: the machine's own loopback, skipped when port 111 is not ours to serve."""
    server, lines = start_server([], program, "--listen", "127.0.0.1:0", "--serial", "SIM0001")
    try:
        if "no portmapper" in lines[2]:
            print("skipped: " + lines[2].strip())
            return SKIP
        check_pyvisa([])
    finally:
        out, _ = stop_server(server)
    check_reports(out)
    print("pyvisa on the machine's loopback: ok")
    return 0


def main():
    if sys.argv[1] == "--inside-rpcbind":
        inside_rpcbind(sys.argv[2])
        return 0
    program = sys.argv[1]
    if os.geteuid() != 0 or run("ip", "netns", "list", check=False).returncode != 0:
        return loopback_only(program)
    namespaces = Namespaces()
    try:
        portmapper_case(namespaces, program)
        discover_case(namespaces, program)
        rpcbind_case(namespaces, program)
        unprivileged_case(namespaces, program)
    finally:
        namespaces.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
