#!/bin/sh
# Drives dravix-sim.exe from outside, as an operator would, with real X key presses (xdotool)
# under wine, and reads what the bench received from the program's standard output:
#   connect, 12, "Set Level"   -> the line "sim://attenuator-1 03 00 0C ..."
#   31, "Set Level"            -> the range message box, captioned "dravix-sim", and no line
#   unplug on the bench        -> the panel disconnects: after a re-plug, Connect connects again
#                                 (to the attenuator its list then selects) and 12 arrives once
#                                 more; a panel that had kept the unplugged device would take
#                                 that Connect as Disconnect, and send nothing
#   the system menu's Sequence... -> the Sequence window; Start runs its ramp to 30 dB
# Run it on a display inside a wine prefix (scripts/wine-session does both with xvfb-run):
#   sim_blackbox.sh <dravix-sim.exe> [<folder for the screenshots>]
set -eu
exe=$1
shots=${2:-}
WINE64=${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "sim_blackbox: $*" >&2
    echo "--- standard output of dravix-sim:" >&2
    cat "$work/out" >&2
    exit 1
}
step() { echo "sim_blackbox: $*"; }

# The id of the top-level window whose title is exactly $1; waits up to $2 seconds.
wait_window() {
    tries=$(( ${2:-60} * 4 ))
    while [ "$tries" -gt 0 ]; do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.25
        tries=$((tries - 1))
    done
    return 1
}
wait_gone() {
    tries=$(( ${2:-10} * 4 ))
    while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.25
    done
}
# Lines of standard output that carry a level report of $1 (hex) for the attenuators matching
# $2 (all by default). Windows ends text lines with CR LF.
level_lines() {
    tr -d '\r' <"$work/out" | grep -c "^sim://attenuator-${2:-[0-9]*} 03 00 $1\( \|\$\)" || true
}
wait_lines() {
    tries=40
    while [ "$(level_lines "$1" "${3:-}")" -lt "$2" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.25
    done
}
# Key presses go to the active window. Without a window manager wine activates a window when
# it is clicked, so the window is raised (the bench opens over the panel, and either may be
# under the other) and its caption clicked first.
keys() {
    window=$1
    shift
    xdotool windowraise "$window"
    sleep 0.2
    xdotool mousemove --window "$window" 60 8 click 1
    sleep 0.3
    xdotool key --delay 120 "$@"
    sleep 0.5
}
shot() {
    [ -n "$shots" ] || return 0
    import -window "$1" "$shots/$2"
    step "screenshot $shots/$2"
}

"$WINE64" "$exe" >"$work/out" 2>"$work/err" &
pid=$!

panel=$(wait_window Dravix 90) || fail "the panel did not open"
bench=$(wait_window "Dravix bench" 10) || fail "the bench window did not open"
sleep 1
step "panel and bench are open"

# Alt+C is Connect's mnemonic; Tab then reaches the level field (the device list is disabled
# while connected), typing replaces its selected text, Tab reaches "Set Level", Space presses it.
keys "$panel" alt+c
keys "$panel" Tab 1 2 Tab space
wait_lines 0C 1 1 || fail "connect, 12, Set Level: no level report of 12 dB for attenuator 1"
step "12 dB reached attenuator 1"
shot "$panel" windows-panel.png

keys "$panel" shift+Tab 3 1 Tab space
box=$(wait_window dravix-sim 10) || fail "31: no message box captioned dravix-sim"
reports_before=$(wc -l <"$work/out")
keys "$box" Return
wait_gone dravix-sim || fail "the message box did not close"
[ "$(wc -l <"$work/out")" -eq "$reports_before" ] || fail "31 dB sent a report"
[ "$(level_lines 1F)" -eq 0 ] || fail "31 dB reached the device"
step "31 dB was refused with the range message and sent nothing"

keys "$bench" Home alt+u
sleep 1
keys "$bench" alt+r
sleep 1
keys "$panel" alt+c
keys "$panel" Tab 1 2 Tab space
wait_lines 0C 2 ||
    fail "after unplug and re-plug, Connect did not connect: the panel had not disconnected"
step "unplugging disconnected the panel; it connects again after the re-plug"

# The About box, from the system menu: Alt+Space opens it on its first item, Up wraps to the
# last, "About Dravix" (wine adds an "About Wine" item of its own, so its mnemonic is taken).
keys "$panel" alt+space
sleep 1
xdotool key --delay 200 Up Return
about=$(wait_window "About Dravix" 10) || fail "the About box did not open"
sleep 0.5
shot "$about" windows-about.png
keys "$about" Return
wait_gone "About Dravix" || fail "the About box did not close"

# The Sequence window, from the system menu's entry above the About separator (Up twice from
# the first item: About Dravix, then Sequence...): Start (Alt+A) runs its default ramp, 0 to
# 30 dB in 1 dB steps of 100 ms, on the connected attenuator; Esc closes the window.
keys "$panel" alt+space
sleep 1
xdotool key --delay 200 Up Up Return
sequence=$(wait_window "Sequence - sim://attenuator-[0-9]*" 10) ||
    fail "the Sequence window did not open"
sleep 0.5
shot "$sequence" windows-sequence-before.png
lines_before=$(level_lines 1E)
keys "$sequence" alt+a
sleep 1
shot "$sequence" windows-sequence-running.png
tries=40
while [ "$(level_lines 1E)" -le "$lines_before" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the Sequence window's ramp did not reach 30 dB"
    sleep 0.25
done
sleep 0.5
shot "$sequence" windows-sequence-after.png
step "the Sequence window's ramp reached 30 dB"
keys "$sequence" Escape
wait_gone "Sequence - sim://attenuator-[0-9]*" || fail "the Sequence window did not close"

keys "$panel" alt+F4
wait "$pid" || true
pid=
step "passed"
