#!/bin/sh
# Checks the program's desktop entry:
#   check_desktop_entry.sh DESKTOP_FILE
# Prints what is wrong and exits 1, or exits 0. desktop-file-validate also runs where installed.
set -eu

entry=$1
fail() {
    echo "$entry: $*" >&2
    exit 1
}

[ -r "$entry" ] || fail "cannot be read"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "rejected by desktop-file-validate"
fi

# The keys of the [Desktop Entry] group, which has to come first; a key given twice is an error.
keys=$(awk '
    /^[ \t]*(#|$)/ { next }
    /^\[/ { group++; main = ($0 == "[Desktop Entry]" && group == 1); first = first || main; next }
    main {
        key = $0
        sub(/=.*/, "", key)
        gsub(/[ \t]+$/, "", key)
        if (key in seen) { print "duplicate key " key > "/dev/stderr"; exit 1 }
        seen[key] = 1
        print
    }
    END { if (!first) exit 1 }
' "$entry") || fail "no [Desktop Entry] group first, or a key given twice"

value() {
    printf '%s\n' "$keys" | sed -n "s/^$1[ \t]*=[ \t]*//p"
}

[ "$(value Type)" = Application ] || fail "Type is not Application"
[ "$(value Name)" = Dravix ] || fail "Name is not Dravix"
[ -n "$(value Comment)" ] || fail "no Comment"
[ "$(value Exec | cut -d' ' -f1)" = dravix ] || fail "Exec does not run dravix"
# A theme name, so that the hicolor icons of every size are found.
[ "$(value Icon)" = dravix ] || fail "Icon is not the theme name dravix"
[ "$(value Terminal)" = false ] || fail "Terminal is not false"

categories=$(value Categories)
case "$categories" in
    *";") ;;
    *) fail "Categories does not end with ';'" ;;
esac
main_found=no
for category in $(printf '%s' "$categories" | tr ';' ' '); do
    case "$category" in
        AudioVideo | Audio | Video | Development | Education | Game | Graphics | Network | \
            Office | Science | Settings | System | Utility) main_found=yes ;;
    esac
done
[ "$main_found" = yes ] || fail "Categories has no main category, so no menu shows the entry"
