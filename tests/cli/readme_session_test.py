#!/usr/bin/env python3
"""The README's dravix-cli-sim session, run command by command: each prints exactly what the
README shows under it. Standard output and error share one terminal, as in the README, so that
their lines interleave as a user sees them.

Usage: readme_session_test.py README.md DIRECTORY_OF_dravix-cli-sim
"""
import os
import subprocess
import sys


def session(readme):
    """The commands of the README's console block and the lines shown under each."""
    text = open(readme, encoding="utf-8").read()
    block = text.split("```console\n", 1)[1].split("\n```", 1)[0]
    commands = []
    for line in block.split("\n"):
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            commands[-1][1].append(line)
    return commands


def on_a_terminal(command, environment):
    main, secondary = os.openpty()
    process = subprocess.Popen(["bash", "-c", command], stdin=subprocess.DEVNULL,
                               stdout=secondary, stderr=secondary, env=environment)
    os.close(secondary)
    output = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:  # the terminal is gone once the last writer has closed it
            break
        if not chunk:
            break
        output += chunk
    os.close(main)
    process.wait(timeout=10)
    return output.decode().replace("\r\n", "\n").rstrip("\n")


def main():
    readme, directory = sys.argv[1:3]
    environment = dict(os.environ, PATH=directory + os.pathsep + os.environ["PATH"])
    failed = False
    for command, shown in session(readme):
        # The README puts the build tree's program on PATH; here the tree is the one tested.
        if command.startswith("export PATH="):
            continue
        printed = on_a_terminal(command, environment)
        if printed != "\n".join(shown):
            failed = True
            print("$ %s\nREADME shows:\n%s\nprinted:\n%s\n" % (command, "\n".join(shown), printed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
