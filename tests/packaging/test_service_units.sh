#!/bin/sh
# The server's systemd units: the socket the server looks its SCPI socket up by, the service
# started as the package's own user with its configuration file, and the service's exposure as
# systemd-analyze rates it offline (no systemd running), which must stay at 2.0 or below.
# Usage: test_service_units.sh SERVICE SOCKET SYSUSERS
set -eu

service=$1
socket=$2
sysusers=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

for line in 'ListenStream=127.0.0.1:5025' 'FileDescriptorName=scpi-raw' 'WantedBy=sockets.target'; do
    grep -qx "$line" "$socket" || fail "$socket has no line $line"
done
for line in 'Type=notify' 'ExecStart=/usr/bin/dravix-cli serve --config /etc/dravix/serve.toml' \
            'Restart=on-failure' 'User=dravix' 'StateDirectory=dravix' 'DeviceAllow=char-hidraw rw' \
            'DevicePolicy=closed' 'CapabilityBoundingSet=' \
            'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK'; do
    grep -qx "$line" "$service" || fail "$service has no line $line"
done
# The user sysusers makes, and its membership of the group the udev rule gives the device to.
grep -qE '^u dravix ' "$sysusers" || fail "$sysusers makes no user dravix"
grep -qx 'm dravix plugdev' "$sysusers" || fail "$sysusers does not put dravix in plugdev"

report=$(systemd-analyze security --offline=true "$service" 2>&1) ||
    fail "systemd-analyze security failed: $report"
rating=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$rating" ] || fail "no overall exposure level in: $report"
awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' ||
    fail "exposure level $rating is above 2.0:
$(printf '%s\n' "$report" | grep '✗')"
echo "exposure level $rating"
