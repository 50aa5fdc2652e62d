#!/usr/bin/env python3
"""The one-shot commands load no library that only the server uses: each runs under the dynamic
loader's LD_DEBUG=files, which names every object it loads, those opened at run time included,
and none may be Avahi's client, D-Bus, libsystemd or the compression and crypto libraries that
libsystemd brings. Run for dravix-cli-sim and, when given, dravix-cli (whose commands fail
without an attenuator, after loading what they load).

Usage: loaded_objects_test.py SOURCE_DIR dravix-cli-sim [dravix-cli]
"""
import os
import re
import subprocess
import sys
import tempfile

SERVER_ONLY = ("libavahi-client", "libavahi-common", "libdbus-1", "libsystemd", "libgcrypt",
               "libgpg-error", "liblzma", "libzstd", "liblz4", "libcap.")

COMMANDS = [
    ["list"],
    ["level", "12", "--serial", "SIM0001"],
    ["steps", "3", "--serial", "SIM0001"],
    ["switching", "on", "--serial", "SIM0001"],
    ["ramp", "0", "2", "--step", "1", "--dwell", "1", "--serial", "SIM0001"],
    ["hop", "5", "10", "--dwell", "1ms", "--serial", "SIM0001"],
    ["play", "docs/examples/profile.csv", "--dry-run"],
    ["last"],
]


def loaded(program, args, env, source):
    run = subprocess.run([program] + args, env=dict(env, LD_DEBUG="files"), cwd=source,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    names = set(re.findall(rb"file=(\S+)\s+\[\d+\];\s+(?:needed by|dynamically loaded by|"
                           rb"generating link map)", run.stderr))
    return run.returncode, {os.path.basename(name.decode()) for name in names}


def main():
    source, programs = sys.argv[1], sys.argv[2:]
    failures = []
    with tempfile.TemporaryDirectory() as state:
        env = dict(os.environ, XDG_STATE_HOME=state)
        for index, program in enumerate(programs):
            simulated = index == 0
            for args in COMMANDS:
                status, names = loaded(program, args, env, source)
                label = "%s %s" % (os.path.basename(program), " ".join(args))
                if simulated and status != 0:
                    failures.append("%s: exit status %d" % (label, status))
                if not any(name.startswith("libc.so") for name in names):
                    failures.append("%s: the loader's list names no libc: %s" % (label, names))
                server = sorted(n for n in names if n.startswith(SERVER_ONLY))
                if server:
                    failures.append("%s loads %s" % (label, ", ".join(server)))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
