#!/bin/sh
# The packaged desktop entry passes the check, and each fault the check is there for fails it.
#   test_desktop_entry.sh CHECKER DESKTOP_FILE
set -eu

checker=$1
entry=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$checker" "$entry" || exit 1

status=0
count=0
expect_rejected() {
    fault=$1
    script=$2
    count=$((count + 1))
    sed "$script" "$entry" >"$work/$count.desktop"
    if sh "$checker" "$work/$count.desktop" >/dev/null 2>&1; then
        echo "check accepted a desktop entry with $fault" >&2
        status=1
    fi
}

expect_rejected "no group header" '/^\[Desktop Entry\]/d'
expect_rejected "another group first" '1i [Desktop Action Quit]'
expect_rejected "a link type" 's/^Type=.*/Type=Link/'
expect_rejected "another name" 's/^Name=.*/Name=Attenuator/'
expect_rejected "the name twice" '/^Name=/p'
expect_rejected "no comment" '/^Comment=/d'
expect_rejected "no command" '/^Exec=/d'
expect_rejected "another command" 's/^Exec=.*/Exec=xdg-open/'
expect_rejected "an icon file" 's/^Icon=.*/Icon=dravix.png/'
expect_rejected "a terminal" 's/^Terminal=.*/Terminal=true/'
expect_rejected "no main category" 's/^Categories=.*/Categories=Electronics;/'
expect_rejected "an unterminated category list" 's/^Categories=\(.*\);$/Categories=\1/'

exit $status
