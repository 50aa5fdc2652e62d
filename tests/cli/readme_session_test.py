#!/usr/bin/env python3
"""The README's dravix-cli-sim sessions, every console block of it run command by command from
the top of the source tree: each prints exactly what the README shows under it. Standard output
and error share one terminal, as in the README, so that their lines interleave as a user sees
them, and a line that is redrawn (a sequence's progress line) as the terminal leaves it. Only
what the machine's timing decides may differ: a sequence's times in milliseconds or seconds
(the summary prints them with three decimals) and its counts of late steps and writes.

Usage: readme_session_test.py README.md DIRECTORY_OF_dravix-cli-sim
"""
import os
import re
import subprocess
import sys


def sessions(readme):
    """The commands of the README's console blocks and the lines shown under each."""
    text = open(readme, encoding="utf-8").read()
    commands = []
    for block in text.split("```console\n")[1:]:
        for line in block.split("\n```", 1)[0].split("\n"):
            if line.startswith("$ "):
                commands.append((line[2:], []))
            else:
                commands[-1][1].append(line)
    return commands


TIMED = re.compile(r"\b\d+\.\d{3}\b")
LATE = re.compile(r"\b\d+ (step|write)s? late\b")


def untimed(text):
    return LATE.sub(r"# \1s late", TIMED.sub("#", text))


ERASE_TO_END = "\x1b[K"


def as_shown(line):
    """A line as a terminal leaves it: a carriage return goes back to its start, ESC [ K erases
    from there to its end, and what follows overwrites it."""
    shown, column = "", 0
    for part in re.split("(\r|\x1b\\[K)", line):
        if part == "\r":
            column = 0
        elif part == ERASE_TO_END:
            shown = shown[:column]
        else:
            shown = shown[:column] + part + shown[column + len(part):]
            column += len(part)
    return shown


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
    lines = output.decode().replace("\r\n", "\n").rstrip("\n").split("\n")
    return "\n".join(as_shown(line) for line in lines)


def main():
    readme, directory = sys.argv[1:3]
    environment = dict(os.environ, PATH=directory + os.pathsep + os.environ["PATH"])
    failed = False
    for command, shown in sessions(readme):
        # The README puts the build tree's program on PATH; here the tree is the one tested.
        if command.startswith("export PATH="):
            continue
        printed = on_a_terminal(command, environment)
        if untimed(printed) != untimed("\n".join(shown)):
            failed = True
            print("$ %s\nREADME shows:\n%s\nprinted:\n%s\n" % (command, "\n".join(shown), printed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
