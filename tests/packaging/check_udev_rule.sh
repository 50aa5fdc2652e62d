#!/bin/sh
# Checks a udev rule file that gives the seat's user and group plugdev the attenuator's hidraw
# node:
#   check_udev_rule.sh RULES_FILE
# Prints what is wrong and exits 1, or exits 0.
set -eu

rules=$1
fail() {
    echo "$rules: $*" >&2
    exit 1
}

[ -r "$rules" ] || fail "cannot be read"

# systemd's uaccess handling runs in 73-seat-late.rules; a rule that sorts after it tags too late.
number=$(basename "$rules" | sed -n 's/^\([0-9][0-9]\)-[^/]*\.rules$/\1/p')
[ -n "$number" ] || fail "name is not NN-name.rules"
[ "$number" -lt 73 ] || fail "sorts at $number, after 73-seat-late.rules"

if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --resolve-names=never "$rules" || fail "rejected by udevadm verify"
fi

# One rule line that matches the node and tags it. udev compares sysfs values byte for byte and
# sysfs writes the USB ids in lowercase hex, so "10C4" would never match.
awk '
    /^[ \t]*(#|$)/ { next }
    {
        n = split($0, keys, /,[ \t]*/)
        delete seen
        for (i = 1; i <= n; i++) {
            key = keys[i]
            gsub(/^[ \t]+|[ \t]+$/, "", key)
            seen[key] = 1
            if (key ~ /^MODE[ \t]*:?=/) {
                mode = key
                gsub(/[^0-7]/, "", mode)
                if (mode ~ /[2367]$/) {
                    print "MODE grants write to everyone: " keys[i] > "/dev/stderr"
                    bad = 1
                }
            }
        }
        if (("SUBSYSTEM==\"hidraw\"" in seen) && ("ATTRS{idVendor}==\"10c4\"" in seen) &&
            ("ATTRS{idProduct}==\"82cd\"" in seen) && ("TAG+=\"uaccess\"" in seen) &&
            ("GROUP=\"plugdev\"" in seen) && ("MODE=\"0660\"" in seen)) {
            found = 1
        }
    }
    END {
        if (!found) {
            print "no rule with SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"10c4\", " \
                  "ATTRS{idProduct}==\"82cd\", GROUP=\"plugdev\", MODE=\"0660\" and " \
                  "TAG+=\"uaccess\"" > "/dev/stderr"
        }
        exit (found && !bad) ? 0 : 1
    }
' "$rules" || fail "fields are wrong"
