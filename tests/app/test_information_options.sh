#!/bin/sh
# The program answers --version and --help on standard output and ends, without a display:
# no display is set and no platform named. Without those options it says that there is no
# display and ends with status 1.
#   test_information_options.sh PROGRAM NAME VERSION
set -eu

program=$1
name=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" \
        >"$work/out" 2>"$work/err" </dev/null
}

# arguments | the first line expected on standard output
while IFS='|' read -r arguments first; do
    # shellcheck disable=SC2086 # the arguments are words
    if ! run $arguments; then
        echo "$name $arguments: exit status $?" >&2
        status=1
        continue
    fi
    [ "$(head -n 1 "$work/out")" = "$first" ] ||
        { echo "$name $arguments: printed '$(head -n 1 "$work/out")'" >&2; status=1; }
    [ ! -s "$work/err" ] || { echo "$name $arguments: wrote to stderr: $(cat "$work/err")" >&2; status=1; }
done <<CASES
--version|$name $version
--help|Usage: $name [--help | --version]
-h|Usage: $name [--help | --version]
-style fusion --version|$name $version
--version --help|$name $version
CASES

[ "$(wc -l <"$work/out")" -eq 1 ] || { echo "$name --version printed more than one line" >&2; status=1; }

# Without a display the program says so and ends with status 1, instead of the toolkit's abort.
expected="$name: no display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session or under xvfb-run"
run && code=0 || code=$?
[ "$code" -eq 1 ] || { echo "$name without a display: exit status $code, not 1" >&2; status=1; }
[ "$(cat "$work/err")" = "$expected" ] ||
    { echo "$name without a display said: $(cat "$work/err")" >&2; status=1; }
[ ! -s "$work/out" ] || { echo "$name without a display wrote to stdout" >&2; status=1; }

exit $status
