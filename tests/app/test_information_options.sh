#!/bin/sh
# The program answers --version and --help on standard output and ends, without a display:
# no display is set and no platform named, so starting the toolkit would fail the program, as the
# last case shows.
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

if run; then
    echo "$name started without a display; this test cannot tell a window from none" >&2
    status=1
fi

exit $status
