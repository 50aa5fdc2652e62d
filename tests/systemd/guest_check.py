#!/usr/bin/env python3
"""The package on a live systemd, from inside the guest: configured by its postinst, its sockets
enabled, the server started by its first client with the kernel's hid module not loaded at boot,
an attenuator plugged in after it started, writes reaching it, the journal and the state record,
restore on plug, the further doors' socket units, and the hardening in force. One PASS or FAIL
line per check on the console, then a RESULT line.

The test's folder (/dravix-test) holds the package's maintainer scripts (its files were unpacked
into the guest's root before systemd started) and kernel_attenuator; nothing is fetched. The
attenuator is a USB HID gadget on dummy_hcd, which the kernel's usbhid binds as it binds a plugged
attenuator, so that the package's udev rule (which matches the USB ids) gives it to plugdev.
"""
import glob
import json
import os
import pwd
import re
import select
import socket
import subprocess
import time
import urllib.request

TEST = "/dravix-test"
SERIAL = "LIVE0001"
STATE = "/var/lib/dravix/state"
DROP_IN = "/run/systemd/system/dravix-serve.service.d/no-hidraw.conf"
UNITS = ["dravix-serve.socket", "dravix-serve-vxi11.socket", "dravix-serve-http.socket"]
counts = {"passed": 0, "failed": 0}


def check(name, ok, detail=""):
    counts["passed" if ok else "failed"] += 1
    print(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + str(detail)),
          flush=True)
    return ok


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, (done.stdout + done.stderr).strip()


def show(unit, prop):
    return run("systemctl", "show", "-P", prop, unit)[1]


def loaded(module):
    with open("/proc/modules") as modules:
        return any(line.split()[0] == module for line in modules)


def until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.2)


def ask(lines, port=5025):
    """Sends `lines` on one raw-socket connection; returns the answer to the last (a query)."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
        connection.sendall("".join(line + "\n" for line in lines).encode())
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = connection.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.decode().strip()


class Attenuator:
    """kernel_attenuator: a USB gadget while it runs, printing each report it receives."""

    def __init__(self):
        udc = sorted(os.listdir("/sys/class/udc"))[0]
        self.process = subprocess.Popen([TEST + "/kernel_attenuator", "usb", SERIAL, udc],
                                        stdout=subprocess.PIPE, text=True)
        self.ready = self.next_line(30) == "ready"

    def next_line(self, seconds):
        if not select.select([self.process.stdout], [], [], seconds)[0]:
            return None
        return self.process.stdout.readline().strip()

    def wait_for(self, prefix, seconds):
        deadline = time.monotonic() + seconds
        seen = []
        while time.monotonic() < deadline:
            line = self.next_line(max(0.1, deadline - time.monotonic()))
            if line is None:
                break
            seen.append(line)
            if line.startswith(prefix):
                return True, seen
        return False, seen

    def unplug(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def hidraw_node():
    for node in glob.glob("/sys/class/hidraw/hidraw*"):
        with open(node + "/device/uevent") as uevent:
            if "HID_UNIQ=" + SERIAL in uevent.read():
                return "/dev/" + os.path.basename(node)
    return None


def journal_writes(value):
    code, out = run("journalctl", "-u", "dravix-serve", "-o", "json", "--no-pager",
                    "DRAVIX_EVENT=write", "DRAVIX_SERIAL=" + SERIAL)
    entries = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    return [e for e in entries if value in e.get("DRAVIX_VALUE", "")]


def uptime():
    with open("/proc/uptime") as seconds:
        return seconds.read().split()[0]


def main():
    print("INFO guest: checks start %s s after boot" % uptime(), flush=True)
    code, out = run(TEST + "/package-control/postinst", "configure", "")
    if not check("the package's postinst configures it", code == 0, out[-2000:]):
        return
    check("the postinst made the server's user, in plugdev",
          "dravix" in run("id", "-nG", "dravix")[1].split() and
          "plugdev" in run("id", "-nG", "dravix")[1].split(), run("id", "dravix")[1])
    check("hid is not loaded before the service starts", not loaded("hid"))

    # Restore on plug, set before the first start.
    with open("/etc/dravix/serve.toml") as shipped:
        config = shipped.read()
    with open("/etc/dravix/serve.toml", "w") as changed:
        changed.write('restore = "on-plug"\n' + config)

    code, out = run("systemctl", "enable", "--now", *UNITS)
    check("the socket units enable and start", code == 0, out)
    check("the service is not running before its first client",
          show("dravix-serve.service", "ActiveState") == "inactive")

    try:
        identity = ask(["*IDN?"])
    except OSError as error:
        identity = repr(error)
    check("socket activation from cold answers *IDN? on 5025",
          re.match(r"Dravix,[^,]+,[^,]*,\d+\.\d+\.\d+$", identity) is not None, identity)

    service_start = int(show("dravix-serve.service", "ExecMainStartTimestampMonotonic") or 0)
    hid_done = int(show("modprobe@hid.service", "ExecMainExitTimestampMonotonic") or 0)
    check("modprobe@hid loaded hid before the service started",
          loaded("hid") and 0 < hid_done <= service_start, (hid_done, service_start))

    pid = show("dravix-serve.service", "MainPID")
    try:
        with open("/proc/%s/status" % pid) as status_file:
            status = dict(line.split(":\t", 1) for line in status_file.read().splitlines()
                          if ":\t" in line)
    except OSError as error:
        status = {"error": str(error)}
    uid = str(pwd.getpwnam("dravix").pw_uid)
    check("the server runs as dravix", status.get("Uid", "").split()[:1] == [uid], status)
    check("the server runs with NoNewPrivs and a seccomp filter",
          status.get("NoNewPrivs", "").strip() == "1" and status.get("Seccomp", "").strip() == "2",
          (status.get("NoNewPrivs"), status.get("Seccomp")))

    # The attenuator comes after the service: a USB device controller now, and the device on it.
    code, out = run("modprobe", "-a", "dummy_hcd", "usb_f_hid")
    if not os.path.ismount("/sys/kernel/config"):
        run("mount", "-t", "configfs", "configfs", "/sys/kernel/config")
    check("the USB gadget modules load", code == 0 and os.listdir("/sys/class/udc"), out)
    attenuator = Attenuator()
    check("a USB attenuator is plugged in", attenuator.ready)
    node = until(hidraw_node, 30)
    group = ""
    if node and until(lambda: os.path.exists(node), 10):
        # udev gives the node to plugdev a moment after the kernel made it.
        until(lambda: os.stat(node).st_gid == 46, 30)
        group = str(os.stat(node).st_gid)
    check("the udev rule gives its hidraw node to plugdev", group == "46", (node, group))

    # The server hears of the device from udev; a write before that finds nothing attached.
    def written():
        return ask(["ATT 12", "SYST:ERR?"]) == '0,"No error"'
    check("ATT 12 is written without error", until(written, 30), ask(["SYST:ERR?"]))
    got, seen = attenuator.wait_for("03 00 0C", 20)
    check("ATT 12 reaches the attenuator as its level report", got, seen)

    entries = until(lambda: journal_writes("12"), 20)
    check("the journal has the write with its DRAVIX_ fields",
          bool(entries) and entries[-1].get("DRAVIX_RESULT") == "ok"
          and entries[-1].get("DRAVIX_COMMAND", "") != "" and "DRAVIX_ORIGIN" in entries[-1],
          entries[-1:] if entries else run("journalctl", "-u", "dravix-serve", "--no-pager")[1][-2000:])

    def recorded():
        try:
            with open(STATE) as record:
                text = record.read()
        except OSError:
            return ""
        return text if SERIAL in text and re.search(r"\b12\b", text) else ""
    record = until(recorded, 20)
    check("the state record holds the level", bool(record), record)

    # Unplugged and plugged in again: the recorded level comes back without a client.
    attenuator.unplug()
    until(lambda: hidraw_node() is None, 20)
    attenuator = Attenuator()
    got, seen = attenuator.wait_for("03 00 0C", 30)
    check("restore on plug writes the recorded level", attenuator.ready and got, seen)

    # The further doors, each its own socket unit for the same service.
    try:
        import pyvisa
        manager = pyvisa.ResourceManager("@py")
        instrument = manager.open_resource("TCPIP::127.0.0.1::INSTR", timeout=30000)
        vxi11 = instrument.query("*IDN?").strip()
        instrument.close()
        manager.close()
    except Exception as error:  # any failure of the client is the check's result
        vxi11 = repr(error)
    check("PyVISA's TCPIP::127.0.0.1::INSTR answers through the portmapper on 111",
          vxi11.startswith("Dravix,"), vxi11)
    try:
        with urllib.request.urlopen("http://127.0.0.1/", timeout=30) as page:
            http = (page.status, page.read().decode(errors="replace"))
    except Exception as error:
        http = (0, repr(error))
    check("GET / on port 80 answers the welcome page", http[0] == 200 and SERIAL in http[1],
          http[1][:300])
    check("the service runs on, never restarted, with every door's socket handed over",
          show("dravix-serve.service", "NRestarts") == "0"
          and show("dravix-serve.service", "ActiveState") == "active")

    # A device policy without hidraw, as a service started before hid came: the write fails and
    # the journal says why.
    os.makedirs(os.path.dirname(DROP_IN), exist_ok=True)
    with open(DROP_IN, "w") as drop_in:
        drop_in.write("[Service]\nDeviceAllow=\n")
    run("systemctl", "daemon-reload")
    run("systemctl", "restart", "dravix-serve.service")
    error = ask(["ATT 13", "SYST:ERR?"])
    check("a write the device policy keeps out is a hardware error",
          error.startswith("-240,"), error)
    code, out = run("journalctl", "-u", "dravix-serve", "--no-pager", "-o", "cat")
    check("the journal says the device policy may be the cause",
          "device policy (DeviceAllow=)" in out, out[-1500:])
    os.remove(DROP_IN)
    run("systemctl", "daemon-reload")
    run("systemctl", "restart", "dravix-serve.service")
    check("restarted with its own policy, the service writes again",
          until(written, 30), ask(["SYST:ERR?"]))
    attenuator.unplug()


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # an unexpected end is one failure, not a silent guest
        check("the checks ran to their end", False, repr(error))
    print("INFO guest: checks end %s s after boot" % uptime(), flush=True)
    print("RESULT: %d passed, %d failed" % (counts["passed"], counts["failed"]), flush=True)
