#!/bin/sh
# The server's systemd units: the socket the server looks its SCPI socket up by, the service
# started as the package's own user, its command line starting the server with the defaults when
# the configuration file was deleted (run with dravix-cli-sim in dravix-cli's place, on
# loopback), and the service's exposure as systemd-analyze rates it offline (no systemd
# running), which must stay at 2.0 or below. The further doors' socket units each name their
# sockets once (systemd keeps one FileDescriptorName= per unit, the last) and start the service.
# Usage: test_service_units.sh SERVICE SOCKET SYSUSERS CLI_SIM [DOOR_SOCKET...]
set -eu

service=$1
socket=$2
sysusers=$3
cli_sim=$4
shift 4
fail() { echo "FAIL: $*" >&2; exit 1; }

for door in "$@"; do
    names=$(grep -c '^FileDescriptorName=' "$door" || true)
    [ "$names" -eq 1 ] || fail "$door names its sockets $names times, where systemd keeps one name"
    for line in 'Service=dravix-serve.service' 'Accept=no' 'WantedBy=sockets.target'; do
        grep -qx "$line" "$door" || fail "$door has no line $line"
    done
done

for line in 'ListenStream=127.0.0.1:5025' 'FileDescriptorName=scpi-raw' 'WantedBy=sockets.target'; do
    grep -qx "$line" "$socket" || fail "$socket has no line $line"
done
for line in 'Type=notify' \
            'Restart=on-failure' 'User=dravix' 'StateDirectory=dravix' 'DeviceAllow=char-hidraw rw' \
            'DevicePolicy=closed' 'CapabilityBoundingSet=' \
            'Wants=modprobe@hid.service' 'After=modprobe@hid.service' \
            'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK'; do
    grep -qx "$line" "$service" || fail "$service has no line $line"
done
# The command line reads the default file, whose absence means the defaults; naming it with
# --config would make a deleted file an error that stops the service.
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
case $exec_start in
    /usr/bin/dravix-cli\ serve*) ;;
    *) fail "$service starts '$exec_start', not /usr/bin/dravix-cli serve" ;;
esac
if [ -e /etc/dravix/serve.toml ]; then
    echo "note: /etc/dravix/serve.toml exists here; the start without it is not tried"
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    # shellcheck disable=SC2086 # the unit's arguments are words, as systemd splits them
    "$cli_sim" ${exec_start#/usr/bin/dravix-cli} --listen 127.0.0.1:0 --no-http --no-mdns \
        >"$out/stdout" 2>"$out/stderr" &
    pid=$!
    tries=0
    while ! grep -q 'listening on' "$out/stderr" && kill -0 "$pid" 2>/dev/null &&
          [ "$tries" -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if grep -q 'listening on' "$out/stderr"; then
        kill -TERM "$pid"
        wait "$pid" || true
    else
        kill -TERM "$pid" 2>/dev/null || true
        status=0
        wait "$pid" || status=$?
        fail "the unit's command line did not start without /etc/dravix/serve.toml" \
             "(exit $status): $(cat "$out/stderr")"
    fi
fi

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
