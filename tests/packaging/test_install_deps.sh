#!/bin/sh
# scripts/install-deps against a fake apt: it waits while another apt holds the package lists'
# lock (as unattended upgrades do on a fresh machine), asks apt to wait for dpkg's lock, and
# stops at once on any other failure of apt-get update.
# Usage: test_install_deps.sh INSTALL_DEPS
set -eu

install_deps=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Nothing is installed, sudo runs the command, sleep only counts, and apt-get fails its first
# LOCKED updates with apt's lock message (or with OTHER's message), then succeeds.
cat >"$work/bin/dpkg-query" <<'END'
#!/bin/sh
exit 1
END
cat >"$work/bin/sudo" <<'END'
#!/bin/sh
exec "$@"
END
cat >"$work/bin/sleep" <<'END'
#!/bin/sh
echo "$1" >>"$WORK/sleeps"
END
cat >"$work/bin/apt-get" <<'END'
#!/bin/sh
echo "$*" >>"$WORK/calls"
case " $* " in
    *" update "*)
        tries=$(grep -cw update "$WORK/calls")
        if [ -n "$OTHER" ]; then
            echo "E: $OTHER" >&2
            exit 100
        fi
        if [ "$tries" -le "$LOCKED" ]; then
            echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 2770 (apt-get)" >&2
            echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
            exit 100
        fi ;;
esac
exit 0
END
chmod +x "$work/bin/"*

# locked updates | other failure | exit | updates tried | installs
while IFS='|' read -r locked other want_status want_updates want_installs; do
    rm -f "$work/calls" "$work/sleeps"
    status=0
    WORK=$work LOCKED=$locked OTHER=$other PATH="$work/bin:$PATH" \
        sh "$install_deps" >"$work/out" 2>&1 || status=$?
    updates=$(grep -cw update "$work/calls" || true)
    installs=$(grep -cw install "$work/calls" || true)
    if [ "$status" != "$want_status" ] || [ "$updates" != "$want_updates" ] ||
       [ "$installs" != "$want_installs" ]; then
        fail "locked=$locked other='$other': exit $status, $updates updates, $installs installs" \
             "(want $want_status, $want_updates, $want_installs): $(cat "$work/out")"
    fi
    if [ "$installs" = 1 ]; then
        grep -w install "$work/calls" | grep -q -- '-o DPkg::Lock::Timeout=600' ||
            fail "install does not wait for dpkg's lock: $(cat "$work/calls")"
    fi
done <<'CASES'
0||0|1|1
3||0|4|1
0|Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease|100|1|0
200||100|121|0
CASES
echo "install-deps waits for apt's locks"
