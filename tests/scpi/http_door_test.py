#!/usr/bin/env python3
"""The HTTP door of the simulated build's server on the loopback interface: the identification
document parsed as XML with its fields and one document per virtual attenuator, each valid
against the LXI identification schema (xmllint; lxi_identification.xsd beside this file), the
loopback interface's facts in it, the page with
the level written over the raw socket, 404 and 405, an oversized head refused, keep-alive, and
--no-http.

Usage: http_door_test.py [RUNNER ...] PATH/TO/dravix-cli-sim
"""
import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

NS = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lxi_identification.xsd")


def validate(document, what):
    """The document against the LXI identification schema, by xmllint."""
    result = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, "-"], input=document,
                            capture_output=True, timeout=30)
    assert result.returncode == 0, (what, result.stderr.decode(), document.decode())


# The loopback interface as the document gives it: a door on loopback has no gateway, no
# hardware address and no lease.
LOOPBACK = {"SubnetMask": "255.0.0.0", "MACAddress": "00-00-00-00-00-00", "Gateway": "0.0.0.0",
            "DHCPEnabled": "false", "AutoIPEnabled": "false"}


def start(command, *extra):
    server = subprocess.Popen(
        command + ["serve", "--listen", "127.0.0.1:0", *extra],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # The raw socket's line first, then the other doors' (VXI-11's, HTTP's), the adverts' last.
    lines = [server.stderr.readline()]
    while "--no-http" not in extra and len(lines) < 10 and not lines[-1].startswith("mDNS"):
        lines.append(server.stderr.readline())
    return server, lines


def stop(server, signum):
    server.send_signal(signum)
    _, err = server.communicate(timeout=30)
    assert server.returncode == 0, (server.returncode, err)
    return err


def get(port, path, method="GET", headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request(method, path, headers=headers or {})
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response, body


def scpi(port, text):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(text.encode() + b"\n")
        received = b""
        while not received.endswith(b"\n"):
            chunk = s.recv(4096)
            assert chunk, "the raw socket closed"
            received += chunk
        return received.decode().strip()


def check_identification(port, scpi_port, portmapper, windows):
    response, body = get(port, "/lxi/identification")
    assert response.status == 200, response.status
    assert response.getheader("Content-Type").startswith("text/xml"), response.getheaders()
    validate(body, "/lxi/identification")
    root = ET.fromstring(body)
    assert root.tag == NS + "LXIDevice", root.tag
    assert root.findtext(NS + "Manufacturer") == "Dravix"
    assert re.fullmatch(r"\d+\.\d+\.\d+", root.findtext(NS + "FirmwareRevision"))
    for field in ("Model", "SerialNumber", "ManufacturerDescription", "HomepageURL", "DriverURL",
                  "UserDescription", "LXIVersion"):
        assert root.findtext(NS + field), field
    interface = root.find(NS + "Interface")
    assert interface.get("InterfaceType") == "LXI"
    assert interface.findtext(NS + "IPAddress") == "127.0.0.1"
    if not windows:
        assert interface.get("InterfaceName") == "lo", interface.attrib
        assert {key: interface.findtext(NS + key) for key in LOOPBACK} == LOOPBACK
    strings = [e.text for e in interface.findall(NS + "InstrumentAddressString")]
    assert "TCPIP::127.0.0.1::%d::SOCKET" % scpi_port in strings, strings
    uris = [e.text for e in root.find(NS + "ConnectedDevices").findall(NS + "DeviceURI")]
    assert len(uris) == 2, uris
    serials = []
    for uri in uris:
        found = re.fullmatch(r"http://127\.0\.0\.1:%d(/lxi/identification/\w+)" % port, uri)
        assert found, uri
        response, body = get(port, found.group(1))
        assert response.status == 200, (uri, response.status)
        validate(body, uri)
        device = ET.fromstring(body)
        assert device.findtext(NS + "Model") == "Simulated step attenuator"
        serials.append(device.findtext(NS + "SerialNumber"))
        assert uri.endswith("/" + serials[-1]), (uri, serials)
        own = [e.text for e in device.find(NS + "Interface").findall(NS + "InstrumentAddressString")]
        # The VXI-11 door's device name is the serial number; its resource strings are given
        # only while a portmapper lets clients find it.
        instr = ["TCPIP::127.0.0.1::%s::INSTR" % serials[-1]] if portmapper else []
        assert own == instr + ["TCPIP::127.0.0.1::%d::SOCKET" % scpi_port], own
        assert set(instr) <= set(strings), (own, strings)
    assert sorted(serials) == ["SIM0001", "SIM0002"], serials


def check_page(port, scpi_port, portmapper):
    assert scpi(scpi_port, 'DEV:SEL:SER "SIM0002";:ATT 17;ATT?') == "17"
    response, body = get(port, "/")
    assert response.status == 200
    assert response.getheader("Content-Type").startswith("text/html")
    page = body.decode()
    assert re.search(r'<meta http-equiv="refresh" content="\d+">', page), page
    rows = re.findall(r"<tr><td>.*?</tr>", page)
    assert len(rows) == 2, rows
    by_serial = {re.search(r"SIM000\d", row).group(0): row for row in rows}
    assert ">17 dB<" in by_serial["SIM0002"], by_serial
    assert ">unknown<" in by_serial["SIM0001"], by_serial
    for serial, row in by_serial.items():
        # The shared socket with the line that chooses this attenuator on it; its own INSTR
        # name, where there is one, before them.
        socket_string = ("<code>TCPIP::127.0.0.1::%d::SOCKET</code> then "
                         "<code>DEV:SEL:SER &quot;%s&quot;</code>" % (scpi_port, serial))
        assert socket_string in row, row
        instr = row.find("TCPIP::127.0.0.1::%s::INSTR" % serial)
        assert (instr >= 0) == portmapper, row
        assert instr < row.find(socket_string), row


def check_refusals(port):
    assert get(port, "/nothing-here")[0].status == 404
    assert get(port, "/lxi/identification/NOSUCH")[0].status == 404
    for method in ("POST", "PUT", "DELETE"):
        response, _ = get(port, "/", method)
        assert response.status == 405, (method, response.status)
        assert response.getheader("Allow") == "GET, HEAD"
    response, body = get(port, "/", "HEAD")
    assert response.status == 200 and body == b"", (response.status, body)

    # A head over the door's bound is refused, and the connection closed after the answer.
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + b"a" * 9000 + b"\r\n\r\n")
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
        assert answer.startswith(b"HTTP/1.1 431 "), answer[:80]
        assert b"Connection: close" in answer

    # Keep-alive: two requests on one connection, then a malformed one ends it.
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    for _ in range(2):
        connection.request("GET", "/lxi/identification")
        response = connection.getresponse()
        response.read()
        assert response.status == 200 and not response.will_close
    connection.close()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        assert s.recv(4096).startswith(b"HTTP/1.1 400 ")


def main():
    command = sys.argv[1:]
    signum = signal.SIGINT if len(command) > 1 else signal.SIGTERM

    server, lines = start(command, "--http-port", "0")
    try:
        found = re.match(r"listening on 127\.0\.0\.1:(\d+) for loopback clients$", lines[0])
        assert found, lines
        scpi_port = int(found.group(1))
        found = [re.match(r"HTTP on 127\.0\.0\.1:(\d+) for loopback clients$", line)
                 for line in lines]
        found = [f for f in found if f]
        assert len(found) == 1, lines
        port = int(found[0].group(1))
        assert lines[-1] == "mDNS adverts: none, the doors listen on loopback only\n", lines

        # Root may bind port 111; otherwise only a running rpcbind takes the VXI-11 door.
        portmapper = any(line.startswith("portmapper on ") or "registered with rpcbind" in line
                         for line in lines)
        check_identification(port, scpi_port, portmapper, windows=len(command) > 1)
        check_page(port, scpi_port, portmapper)
        check_refusals(port)
        err = stop(server, signum)
        assert "refused: request head over 8192 bytes" in err, err
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()

    # --no-http: no door and no line for it; the raw socket as before.
    server, lines = start(command, "--no-http", "--no-mdns")
    try:
        assert lines[0].startswith("listening on 127.0.0.1:"), lines
        err = stop(server, signum)
        assert "HTTP" not in err and "mDNS" not in err, err
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    # Port 111 held by something that is no portmapper of ours: the VXI-11 door has none, and
    # the documents give no INSTR resource, which would lead to the other program or nowhere.
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        holder.bind(("127.0.0.1", 111))
        holder.listen()
    except OSError:
        holder.close()
        holder = None
        print("port 111 not ours to hold (not root, or taken): the held-port case is skipped")
    if holder is not None:
        server, lines = start(command, "--http-port", "0")
        try:
            assert not any(line.startswith("portmapper on ") for line in lines), lines
            port = int(next(re.match(r"HTTP on 127\.0\.0\.1:(\d+) ", line).group(1)
                            for line in lines if line.startswith("HTTP on ")))
            _, body = get(port, "/lxi/identification")
            assert b"::INSTR" not in body, body
            stop(server, signum)
        finally:
            holder.close()
            if server.poll() is None:
                server.kill()
                server.wait()
    print("http door: ok")


if __name__ == "__main__":
    main()
