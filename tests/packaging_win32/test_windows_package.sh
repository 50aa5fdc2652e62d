#!/bin/sh
# Builds the Windows packages of a build folder and checks what they hold:
#   test_windows_package.sh <build> <zip> <installer or ""> <file>...
# The zip holds exactly the given files in one folder named after it; the installer, where the
# build makes one, is a 32-bit GUI program that carries the NSIS installer data.
set -eu
build=$1 zip=$2 installer=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packaging: $*" >&2; exit 1; }

cmake --build "$build" --target windows_package >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "windows_package did not build"; }

folder=$(basename "$zip" .zip)
for file in "$@"; do echo "$folder/$file"; done | sort >"$work/expected"
cmake -E tar tf "$zip" | grep -v '/$' | sort >"$work/actual"
diff -u "$work/expected" "$work/actual" || fail "$(basename "$zip") holds other files"

# The programs in it are the build's own, byte for byte.
(cd "$work" && cmake -E tar xf "$zip")
for file in "$@"; do
    case $file in
        *.exe) found=$(find "$build" -name "$file" -not -path "*/stage/*" | head -n 1)
               cmp -s "$found" "$work/$folder/$file" || fail "$file differs from $found" ;;
    esac
done

if [ -n "$installer" ]; then
    [ -f "$installer" ] || fail "no installer $installer"
    description=$(file -b "$installer")
    case $description in
        *"PE32 executable (GUI) Intel 80386"*"Nullsoft Installer"*) ;;
        *) fail "the installer is $description" ;;
    esac
fi
echo "packaging: $(basename "$zip") holds $*${installer:+; $(basename "$installer") built}"
