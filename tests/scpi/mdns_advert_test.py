#!/usr/bin/env python3
"""The server's DNS-SD adverts over real multicast DNS, between two network namespaces that the
test makes and joins with a veth pair: namespace A runs a private D-Bus system bus, an
avahi-daemon and the simulated build's server listening on A's veth address; namespace B runs
its own bus and avahi-daemon and browses with avahi-browse. The four service types of the doors
(raw socket, VXI-11, LXI, HTTP) must be found for each virtual attenuator with LXI's TXT keys, and the advertised ports must answer: the
identification document over HTTP and *IDN? over the raw socket, from namespace B. A client
outside --allow is refused. The server starts before A's avahi-daemon, as a socket-activated
one does at boot: its adverts appear once the daemon runs, and come back after the daemon
restarts, and its log says so. Everything is removed at the end; every wait is bounded.

Usage: mdns_advert_test.py PATH/TO/dravix-cli-sim
Exits 77 (skipped) where the machine cannot make network namespaces or has no avahi-daemon.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ET

SKIP = 77
TAG = "%x" % (os.getpid() & 0xFFFFF)
NS_A, NS_B = "dvx-a-" + TAG, "dvx-b-" + TAG
VETH_A, VETH_B = "dvxa" + TAG, "dvxb" + TAG
ADDR_A, ADDR_B, ADDR_C = "10.231.7.1", "10.231.7.2", "10.231.7.3"
NS = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lxi_identification.xsd")


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=20)


def in_ns(ns, *args):
    return ["ip", "netns", "exec", ns, *args]


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name=%s
use-ipv4=yes
use-ipv6=no
allow-interfaces=%s
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


class Namespace:
    """One namespace's bus and avahi-daemon, their files under `work`."""

    def __init__(self, name, veth, address, work, processes, avahi=True):
        self.name = name
        self.veth = veth
        self.work = work
        self.processes = processes
        self.bus = os.path.join(work, name + ".bus")
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + self.bus)
        config = os.path.join(work, name + ".bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % self.bus)
        processes.append(subprocess.Popen(
            in_ns(name, "dbus-daemon", "--nofork", "--config-file=" + config),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(self.bus), "the bus of " + name)
        if avahi:
            self.start_avahi()

    def start_avahi(self):
        config = os.path.join(self.work, self.name + ".avahi.conf")
        with open(config, "w") as f:
            f.write(AVAHI_CONFIG % ("dravix-" + self.name, self.veth))
        # The daemon keeps its pid file and socket under /run/avahi-daemon: a tmpfs of this
        # daemon's own (ip netns exec gives each command a private mount namespace).
        self.processes.append(subprocess.Popen(
            in_ns(self.name, "sh", "-c",
                  "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && exec avahi-daemon "
                  "--no-drop-root --no-chroot --no-rlimits -f " + config),
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
        self.avahi = self.processes[-1]

    def stop_avahi(self):
        self.avahi.terminate()
        self.avahi.wait(timeout=20)

    def browse(self):
        result = subprocess.run(in_ns(self.name, "avahi-browse", "-arptk"), env=self.env,
                                capture_output=True, text=True, timeout=20)
        return result.stdout


def wait_for(condition, what, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def resolved(listing):
    """The resolved services of avahi-browse -p: {(type, name): (address, port, txt)}."""
    services = {}
    for line in listing.splitlines():
        fields = line.split(";")
        if fields[0] != "=" or len(fields) < 10:
            continue
        txt = re.findall(r'"((?:[^"\\]|\\.)*)"', fields[9])
        # avahi-browse -p writes a name's unusual bytes as \DDD, in decimal.
        name = re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), fields[3])
        services[(fields[4], name)] = (fields[7], int(fields[8]), txt, fields[6])
    return services


def main():
    program = sys.argv[1]
    if os.geteuid() != 0 or not shutil.which("ip") or not shutil.which("avahi-daemon") \
            or not shutil.which("avahi-browse") or not shutil.which("dbus-daemon"):
        print("skipped: needs root, ip, avahi-daemon, avahi-browse and dbus-daemon")
        return SKIP
    if run("ip", "netns", "add", NS_A, check=False).returncode != 0:
        print("skipped: this machine cannot make network namespaces")
        return SKIP
    processes = []
    work = tempfile.mkdtemp(prefix="dravix-mdns-")
    try:
        run("ip", "netns", "add", NS_B)
        run("ip", "link", "add", VETH_A, "netns", NS_A, "type", "veth", "peer", "name", VETH_B,
            "netns", NS_B)
        for ns, veth, addr in ((NS_A, VETH_A, ADDR_A), (NS_B, VETH_B, ADDR_B)):
            # A's address has a lifetime, as a DHCP client installs its lease.
            lease = ["valid_lft", "86400", "preferred_lft", "86400"] if ns == NS_A else []
            run(*in_ns(ns, "ip", "addr", "add", addr + "/24", "dev", veth, *lease))
            if ns == NS_B:
                # A second address of B, outside the range the server lets in.
                run(*in_ns(ns, "ip", "addr", "add", ADDR_C + "/32", "dev", veth))
            run(*in_ns(ns, "ip", "link", "set", veth, "up"))
            run(*in_ns(ns, "ip", "link", "set", "lo", "up"))
        # A's default route leads through B: the identification document names it.
        run(*in_ns(NS_A, "ip", "route", "add", "default", "via", ADDR_B))
        # The machine's host name then has an IPv6 link-local address as well, where the doors
        # do not listen: the adverts must not lead there.
        wait_for(lambda: "tentative" not in run(*in_ns(NS_A, "ip", "-6", "addr", "show", "dev",
                                                       VETH_A), check=False).stdout,
                 "the link-local address of " + VETH_A, 10)
        # A's daemon comes after the server.
        a = Namespace(NS_A, VETH_A, ADDR_A, work, processes, avahi=False)
        b = Namespace(NS_B, VETH_B, ADDR_B, work, processes)

        server = subprocess.Popen(
            in_ns(NS_A, program, "serve", "--listen", ADDR_A + ":5025", "--allow",
                  ADDR_B + "/32"),
            env=a.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        processes.append(server)
        lines = [server.stderr.readline()]
        while len(lines) < 10 and not lines[-1].startswith("mDNS adverts"):
            lines.append(server.stderr.readline())
        assert lines[0] == "listening on %s:5025 for clients from %s/32\n" % (ADDR_A, ADDR_B), lines
        # Root in its own namespace may bind ports 80 and 111 (the VXI-11 door's portmapper).
        assert "HTTP on %s:80 for clients from %s/32\n" % (ADDR_A, ADDR_B) in lines, lines
        assert any(line.startswith("portmapper on %s:111 " % ADDR_A) for line in lines), lines
        assert lines[-1] == ("mDNS adverts on %s: _scpi-raw._tcp, _vxi-11._tcp, _lxi._tcp, "
                             "_http._tcp for each attenuator with a serial number\n" % ADDR_A), lines

        assert server.stderr.readline() == (
            "mDNS: waiting for avahi-daemon; the adverts follow once it runs\n")

        kinds = {"_scpi-raw._tcp": 5025, "_vxi-11._tcp": 111, "_lxi._tcp": 80, "_http._tcp": 80}
        wanted = {(kind, "Dravix Simulated step attenuator " + serial)
                  for kind in kinds for serial in ("SIM0001", "SIM0002")}

        def await_adverts(what):
            try:
                return wait_for(lambda: (lambda s: s if wanted <= set(s) else None)(
                    resolved(b.browse())), what, 30)
            except AssertionError:
                print("namespace A lists:\n" + a.browse() + "namespace B lists:\n" + b.browse())
                raise

        # The daemon appears: the adverts follow. It restarts: they go and come back.
        a.start_avahi()
        await_adverts("the adverts once A's daemon runs")
        assert server.stderr.readline() == "mDNS: avahi-daemon is running; adverts published\n"
        a.stop_avahi()
        assert server.stderr.readline() == (
            "mDNS: avahi-daemon went away; the adverts return when it runs again\n")
        wait_for(lambda: not any(k in resolved(b.browse()) for k in wanted),
                 "the adverts to go with A's daemon", 20)
        a.start_avahi()
        services = await_adverts("the adverts after A's daemon restarted")
        assert server.stderr.readline() == "mDNS: avahi-daemon is running; adverts published\n"
        for (kind, name), (address, port, txt, host) in services.items():
            if (kind, name) not in wanted:
                continue
            serial = name.rsplit(" ", 1)[1]
            assert address == ADDR_A, (kind, name, address)
            assert port == kinds[kind], (kind, port)
            for pair in ("txtvers=1", "Manufacturer=Dravix", "Model=Simulated step attenuator",
                         "SerialNumber=" + serial):
                assert pair in txt, (kind, name, txt)
            assert any(re.fullmatch(r"FirmwareVersion=\d+\.\d+\.\d+", t) for t in txt), txt

        # The host the adverts name has the doors' address and no other.
        hosts = {services[key][3] for key in wanted}
        for host in hosts:
            six = subprocess.run(in_ns(NS_B, "avahi-resolve-host-name", "-6", host), env=b.env,
                                 capture_output=True, text=True, timeout=30)
            assert ":" not in six.stdout.partition("\t")[2], (host, six.stdout)

        # The advertised doors answer from namespace B, as a discovery tool would follow them.
        lxi = services[("_lxi._tcp", "Dravix Simulated step attenuator SIM0002")]
        fetch = ("import sys,urllib.request;"
                 "sys.stdout.write(urllib.request.urlopen('http://%s:%d/lxi/identification',"
                 "timeout=10).read().decode())" % (lxi[0], lxi[1]))
        document = run(*in_ns(NS_B, sys.executable, "-c", fetch)).stdout
        valid = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, "-"], input=document,
                               capture_output=True, text=True, timeout=30)
        assert valid.returncode == 0, (valid.stderr, document)
        root = ET.fromstring(document)
        # The interface of the doors' address as the system has it.
        interface = root.find(NS + "Interface")
        mac = run(*in_ns(NS_A, "cat", "/sys/class/net/%s/address" % VETH_A)).stdout.strip()
        facts = {key: interface.findtext(NS + key) for key in
                 ("IPAddress", "SubnetMask", "MACAddress", "Gateway", "DHCPEnabled",
                  "AutoIPEnabled")}
        assert facts == {"IPAddress": ADDR_A, "SubnetMask": "255.255.255.0",
                         "MACAddress": mac.upper().replace(":", "-"), "Gateway": ADDR_B,
                         "DHCPEnabled": "true", "AutoIPEnabled": "false"}, facts
        assert interface.get("InterfaceName") == VETH_A, interface.attrib
        strings = [e.text for e in root.iter(NS + "InstrumentAddressString")]
        assert "TCPIP::%s::5025::SOCKET" % ADDR_A in strings, strings
        for serial in ("SIM0001", "SIM0002"):
            assert "TCPIP::%s::%s::INSTR" % (ADDR_A, serial) in strings, strings
        idn = ("import socket;s=socket.create_connection(('%s',%d),timeout=10);"
               "s.sendall(b'DEV:SEL:SER \"SIM0002\";*IDN?\\n');print(s.recv(200).decode().strip())"
               % (ADDR_A, services[("_scpi-raw._tcp",
                                    "Dravix Simulated step attenuator SIM0002")][1]))
        answer = run(*in_ns(NS_B, sys.executable, "-c", idn)).stdout.strip()
        assert re.fullmatch(r"Dravix,Simulated step attenuator,SIM0002,\d+\.\d+\.\d+", answer), answer

        # From B's other address, outside --allow: the HTTP door closes the connection unanswered.
        refused = ("import socket;s=socket.create_connection(('%s',80),timeout=10,"
                   "source_address=('%s',0));s.sendall(b'GET / HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n');"
                   "print(repr(s.recv(200)))" % (ADDR_A, ADDR_C))
        result = run(*in_ns(NS_B, sys.executable, "-c", refused), check=False)
        assert result.stdout.strip() == "b''" or "ConnectionResetError" in result.stderr, result

        server.terminate()
        _, err = server.communicate(timeout=20)
        assert server.returncode == 0, (server.returncode, err)
        assert "http client %s:" % ADDR_C in err and "refused: outside the allowed ranges" in err, err
        # Gone with the server: the adverts are withdrawn.
        wait_for(lambda: not any(k in resolved(b.browse()) for k in wanted),
                 "the adverts to go", 20)
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        run("ip", "netns", "del", NS_A, check=False)
        run("ip", "netns", "del", NS_B, check=False)
        shutil.rmtree(work, ignore_errors=True)
    print("mdns adverts: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
