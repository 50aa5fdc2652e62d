#!/usr/bin/env python3
"""A real VISA client against the simulated build's server: PyVISA with its pure-Python backend
opens the raw-socket resource, identifies the instrument, sets a level, reads the error a
bad value leaves, and runs a list sequence that it waits for with *OPC?. The report the virtual attenuator received is checked on the program's
standard output, where the simulated build prints every delivered report.

Usage: pyvisa_client_test.py [RUNNER ...] PATH/TO/dravix-cli-sim

RUNNER is what runs the program when it is not native (wine64 for the Windows build).
"""
import re
import signal
import subprocess
import sys

import pyvisa


def main():
    command = sys.argv[1:]
    # A Windows program knows no SIGTERM; Ctrl+C reaches it as SIGINT, which wine passes on.
    stop = signal.SIGINT if len(command) > 1 else signal.SIGTERM
    server = subprocess.Popen(
        command + ["serve", "--listen", "127.0.0.1:0", "--path", "sim://attenuator-1"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        listening = server.stderr.readline()
        found = re.match(r"listening on 127\.0\.0\.1:(\d+) for loopback clients$", listening)
        assert found, "unexpected first line: %r" % listening
        port = found.group(1)

        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource("TCPIP::127.0.0.1::%s::SOCKET" % port,
                                read_termination="\n", write_termination="\n", timeout=10000)
        idn = inst.query("*IDN?")
        assert re.fullmatch(r"Dravix,Simulated step attenuator,SIM0001,\d+\.\d+\.\d+", idn), idn

        assert inst.query("ATT?") == "9.91E37"
        inst.write("ATT 12")
        assert inst.query("ATT?") == "12"
        assert inst.query("SYST:ERR?") == '0,"No error"'

        inst.write("ATT 31")
        assert inst.query("SYST:ERR?") == '-222,"Data out of range"'
        assert inst.query("ATT?") == "12"

        # A list sequence, its end waited for as a VISA client does: *OPC? answers only then.
        inst.write("LIST:LEV 3,20,7;DWEL 50 MS;:ATT:MODE LIST")
        assert inst.query("INIT;STAT:OPER:COND?") == "8"
        assert inst.query("*OPC?") == "1"
        assert inst.query("STAT:OPER:COND?;ATT?") == "0;7"
        summary = inst.query("SEQ:SUMM?").split(",")
        assert summary[:3] == ["3", "3", "0"], summary
        assert inst.query("SYST:ERR?") == '0,"No error"'
        inst.close()
        rm.close()

        server.send_signal(stop)
        out, err = server.communicate(timeout=30)
        assert server.returncode == 0, (server.returncode, err)
        levels = [12, 3, 20, 7]
        reports = ["sim://attenuator-1 03 00 %02X" % level + " 00" * 62 for level in levels]
        assert out.splitlines() == reports, out
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    print("pyvisa client: ok")


if __name__ == "__main__":
    main()
