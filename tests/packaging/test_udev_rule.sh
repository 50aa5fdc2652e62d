#!/bin/sh
# The packaged udev rule passes the check, and each of the faults the check is there for fails it.
#   test_udev_rule.sh CHECKER RULES_FILE
set -eu

checker=$1
rules=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$checker" "$rules" || exit 1

status=0
expect_rejected() {
    fault=$1
    name=$2
    script=$3
    mkdir -p "$work/$fault"
    sed "$script" "$rules" >"$work/$fault/$name"
    if sh "$checker" "$work/$fault/$name" >/dev/null 2>&1; then
        echo "check accepted a rule with $fault" >&2
        status=1
    fi
}

expect_rejected "uppercase vendor id" 70-dravix.rules 's/10c4/10C4/'
expect_rejected "uppercase product id" 70-dravix.rules 's/82cd/82CD/'
expect_rejected "another product" 70-dravix.rules 's/82cd/82ce/'
expect_rejected "the usb subsystem" 70-dravix.rules 's/"hidraw"/"usb"/'
expect_rejected "the node's own attributes" 70-dravix.rules 's/ATTRS{idVendor}/ATTR{idVendor}/'
expect_rejected "an assignment for a match" 70-dravix.rules 's/idProduct}==/idProduct}=/'
expect_rejected "tags replaced" 70-dravix.rules 's/TAG+=/TAG=/'
expect_rejected "a world-writable mode" 70-dravix.rules 's/MODE="0660"/MODE="0666"/'
expect_rejected "a world-writable short mode" 70-dravix.rules '/^SUBSYSTEM/s/$/, MODE:="666"/'
expect_rejected "no group" 70-dravix.rules 's/GROUP="plugdev", //'
expect_rejected "another group" 70-dravix.rules 's/GROUP="plugdev"/GROUP="dialout"/'
expect_rejected "no mode" 70-dravix.rules 's/MODE="0660", //'
expect_rejected "a mode the group cannot write" 70-dravix.rules 's/MODE="0660"/MODE="0640"/'
expect_rejected "the rule commented out" 70-dravix.rules 's/^SUBSYSTEM/# SUBSYSTEM/'
expect_rejected "a number after 73" 80-dravix.rules ''
expect_rejected "the number 73" 73-dravix.rules ''
expect_rejected "no number" dravix.rules ''

exit $status
