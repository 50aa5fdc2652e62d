#!/usr/bin/env python3
"""dravix-cli-sim's timed runs stopped by real signals from outside, as timeout, kill, a
dropped ssh session or a cancelled CI job send them: each stops at once in the middle of a
minute's dwell, writes the at-end level, prints the summary and exits 128 + the signal; the
state record follows every write while the run goes on, so that even SIGKILL leaves it true; a
second Ctrl+C while a stalled at-end write is under way leaves at once; and on a terminal the
progress line's clock keeps running through a long dwell. The tests wait for what the programs
show (the record, a line on standard error), never for a fixed time, within bounds.

Usage: stop_signal_test.py DIRECTORY_OF_dravix-cli-sim PATH_OF_stalling_cli
"""
import json
import os
import re
import selectors
import signal
import subprocess
import sys
import tempfile
import time

CLI_SIM = os.path.join(sys.argv[1], "dravix-cli-sim")
STALLING = sys.argv[2]
# Its first argument is the write that stalls; `last` writes nothing.
STALLING_LAST = [STALLING, "0"]
BOUND = 30  # seconds: far beyond what any of these needs, far below a minute's dwell
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def recorded_level(program, environment, serial):
    """The level the state record holds for `serial`, as `last --json` shows it; `program` is
    the command line before the command."""
    shown = subprocess.run(program + ["last", "--json"], env=environment, capture_output=True,
                           text=True, timeout=BOUND)
    if shown.returncode != 0:
        return None
    for one in json.loads(shown.stdout)["attenuators"]:
        if one["serial"] == serial:
            return one["level"]
    return None


def wait_for_record(program, environment, serial, level):
    until = time.monotonic() + BOUND
    while time.monotonic() < until:
        if recorded_level(program, environment, serial) == level:
            return True
        time.sleep(0.02)
    return False


def bench_levels(stderr):
    """The level of each report 3 the simulated bench received, from its "bench:" lines."""
    return [int(line.split()[3] + line.split()[4], 16)
            for line in stderr.splitlines() if line.startswith("bench: ")]


def stop_by(name, number, status, environment):
    process = subprocess.Popen(
        [CLI_SIM, "hop", "5", "6", "7", "--dwell", "60000", "--serial", "SIM0002", "--at-end",
         "0"], env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(wait_for_record([CLI_SIM], environment, "SIM0002", 5),
          name + ": the record shows the first step while the run goes on")
    process.send_signal(number)
    try:
        out, err = process.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        check(False, name + ": the run went on after the signal")
    check(process.returncode == status, "%s: exit status %s, not %d" % (name, process.returncode,
                                                                         status))
    cause = "Ctrl+C" if number == signal.SIGINT else name
    check(out.startswith("Stopped by %s mid-step, after 1 step (1 run) on 1 attenuator: 2 writes"
                         % cause), name + ": the summary: " + out)
    check(bench_levels(err) == [5, 0], name + ": the levels written: %s" % bench_levels(err))
    check(recorded_level([CLI_SIM], environment, "SIM0002") == 0,
          name + ": the record shows the at-end level")


def killed(environment):
    process = subprocess.Popen(
        [CLI_SIM, "hop", "9", "10", "--dwell", "60000", "--serial", "SIM0001"], env=environment,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_for_record([CLI_SIM], environment, "SIM0001", 9),
          "SIGKILL: the record shows the first step while the run goes on")
    process.kill()
    process.wait(timeout=BOUND)
    check(recorded_level([CLI_SIM], environment, "SIM0001") == 9,
          "SIGKILL: the record still shows the last write")


def second_stop(environment):
    # The attenuator stalls from its second write on: the at-end write hangs for a minute.
    process = subprocess.Popen(
        [STALLING, "2", "hop", "5", "6", "--dwell", "60000", "--at-end", "0"], env=environment,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(wait_for_record(STALLING_LAST, environment, "SIM0001", 5),
          "second stop: the record shows the first step")
    process.send_signal(signal.SIGINT)
    first = process.stderr.readline()
    check(first == "stalling_cli: hop: Ctrl+C: stopping, writing the --at-end level (0 dB); "
                   "again to leave at once.\n", "second stop: the first notice: " + first)
    process.send_signal(signal.SIGINT)
    try:
        out, err = process.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        check(False, "second stop: the program waited for the stalled write")
    check(process.returncode == 130, "second stop: exit status %s" % process.returncode)
    check(err == "stalling_cli: hop: Ctrl+C again: leaving at once; the --at-end level (0 dB) may "
                 "not have been written.\n", "second stop: the notice: " + err)
    check(out == "", "second stop: no summary: " + out)
    check(recorded_level(STALLING_LAST, environment, "SIM0001") == 5,
          "second stop: the record keeps the last acknowledged write")


def progress_on_a_terminal(environment):
    main, secondary = os.openpty()
    process = subprocess.Popen(
        [CLI_SIM, "hop", "5", "6", "--dwell", "1500", "--serial", "SIM0002"], env=environment,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=secondary)
    os.close(secondary)
    output = b""
    with selectors.DefaultSelector() as selector:
        selector.register(main, selectors.EVENT_READ)
        until = time.monotonic() + BOUND
        while time.monotonic() < until and selector.select(timeout=until - time.monotonic()):
            try:
                chunk = os.read(main, 4096)
            except OSError:  # the terminal is gone once the program has closed it
                break
            if not chunk:
                break
            output += chunk
    os.close(main)
    process.wait(timeout=BOUND)
    clocks = set(re.findall(r"step 1 of 2, (\d+\.\d) s, 0 steps late", output.decode()))
    # Drawn every 100 ms through the 1.5 s dwell: far more than the few a loaded machine allows.
    check(len(clocks) >= 4, "progress: the clock during the dwell read only %s" % sorted(clocks))


def main():
    with tempfile.TemporaryDirectory() as home:
        environment = dict(os.environ, XDG_STATE_HOME=home)
        for name, number in (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP),
                             ("SIGINT", signal.SIGINT)):
            stop_by(name, number, 128 + number, environment)
        killed(environment)
        second_stop(environment)
        progress_on_a_terminal(environment)
    if failures:
        sys.exit(1)
    print("all stops behave")


main()
