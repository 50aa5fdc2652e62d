#!/bin/sh
# dravix-cli-sim as a user runs it: its writes go into a state record of its own, never the
# one of the real attenuators, and --unplug pulls a virtual attenuator during a run, which the
# run reports as an unplugging.
# Usage: cli_sim_test.sh DRAVIX_CLI_SIM
set -eu

sim=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"

# The bench's record, apart from dravix-cli's.
"$sim" level 12 --serial SIM0001 >"$work/out" 2>&1 || fail "level: $(cat "$work/out")"
[ -f "$XDG_STATE_HOME/dravix-sim/state" ] || fail "no record in $XDG_STATE_HOME/dravix-sim"
[ ! -e "$XDG_STATE_HOME/dravix" ] || fail "dravix-cli-sim wrote to dravix-cli's record"
"$sim" last >"$work/out" 2>&1 || fail "last: $(cat "$work/out")"
grep -q "from $XDG_STATE_HOME/dravix-sim/state:" "$work/out" || fail "last reads: $(cat "$work/out")"
grep -q '^SIM0001 (sim://attenuator-1): level 12 dB; by ' "$work/out" ||
    fail "last shows: $(cat "$work/out")"

# The bench's size: four attenuators in lockstep, and no count outside 1 to 16.
"$sim" --attenuators 4 hop 5 6 --dwell 1 --serial SIM0001 --serial SIM0004 --at-end 0 \
    >"$work/out" 2>"$work/err" || fail "four: $(cat "$work/out" "$work/err")"
grep -q '^Lockstep skew ' "$work/out" || fail "no skew in: $(cat "$work/out")"
[ "$(grep -c '^bench: sim://attenuator-4 ' "$work/err")" = 3 ] ||
    fail "the fourth received: $(cat "$work/err")"
for count in 0 17 x; do
    status=0
    "$sim" --attenuators=$count list >"$work/out" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "--attenuators=$count: exit $status"
    grep -q 'wants a count from 1 to 16' "$work/out" || fail "--attenuators=$count: $(cat "$work/out")"
done

# Unplugged 600 ms into a hop of 400 ms steps: steps 1 and 2 are written, step 3 fails and
# ends the run, with exit status 1.
status=0
"$sim" --unplug SIM0002@600 hop 5 6 7 --dwell 400 --serial SIM0002 --at-end 0 \
    >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "exit $status after the unplugging: $(cat "$work/out" "$work/err")"
grep -qx 'Stopped because sim://attenuator-2 was unplugged.' "$work/out" ||
    fail "no unplugging in: $(cat "$work/out")"
grep -q '^Ran 3 steps (1 run) on 1 attenuator: 3 writes, 1 failed' "$work/out" ||
    fail "summary: $(cat "$work/out")"
[ "$(grep -c '^bench: sim://attenuator-2 ' "$work/err")" = 2 ] ||
    fail "the bench received: $(cat "$work/err")"

# The other attenuator of a lockstep run still gets --at-end.
status=0
"$sim" --unplug=sim://attenuator-1@600 hop 5 6 7 --dwell 400 --serial SIM0001 --serial SIM0002 \
    --at-end 0 >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "lockstep: exit $status"
grep -qx 'Stopped because sim://attenuator-1 was unplugged.' "$work/out" ||
    fail "lockstep: $(cat "$work/out")"
tail -n 1 "$work/err" | grep -q '^bench: sim://attenuator-2 03 00 00 ' ||
    fail "lockstep: no --at-end on attenuator 2: $(cat "$work/err")"

# A malformed --unplug or one naming no attenuator of the bench is a usage error.
for given in SIM0001 SIM0001@ @100 SIM0001@1.5 SIM0009@100; do
    status=0
    "$sim" --unplug "$given" list >"$work/out" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "--unplug $given: exit $status"
    grep -q "^dravix-cli-sim: --unplug $given: " "$work/out" || fail "--unplug $given: $(cat "$work/out")"
done
echo "dravix-cli-sim keeps its own record and unplugs on request"
