#!/bin/sh
# Reads the resources back out of a built Windows program and compares them with the data.
#   check_resources.sh <wrestool> <program.exe> <check_version_record> <manifest> <arch> <icon>
set -eu
wrestool=$1 exe=$2 checker=$3 manifest=$4 arch=$5 icon=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_resources: $(basename "$exe"): $*" >&2; exit 1; }

"$wrestool" -l "$exe" > "$work/list"
# Every resource is US English.
if grep -v -- '--language=1033 ' "$work/list" | grep -q .; then
    fail "a resource in another language: $(grep -v -- '--language=1033 ' "$work/list")"
fi

"$wrestool" -x --raw --type=16 --name=1 "$exe" > "$work/version"
"$checker" "$work/version" || fail "the version record differs from the data"

"$wrestool" -x --raw --type=24 --name=1 "$exe" > "$work/manifest"
cmp -s "$work/manifest" "$manifest" || fail "the manifest differs from $manifest"
architectures=$(grep -o 'processorArchitecture="[^"]*"' "$work/manifest" | sort -u)
[ "$architectures" = "processorArchitecture=\"$arch\"" ] ||
    fail "manifest architectures are $architectures, not $arch"

grep -q -- '--type=14 --name=131 ' "$work/list" || fail "no icon group 131"
# The group's one image is the .ico's image, byte for byte (after its 6-byte header and one
# 16-byte directory entry).
[ "$(grep -c -- '--type=3 ' "$work/list")" -eq 1 ] || fail "not exactly one icon image"
image=$(grep -- '--type=3 ' "$work/list" | sed 's/.*--name=\([0-9]*\) .*/\1/')
"$wrestool" -x --raw --type=3 --name="$image" "$exe" > "$work/image"
tail -c +23 "$icon" | cmp -s - "$work/image" || fail "the icon image differs from $icon"
echo "check_resources: $(basename "$exe"): version record, manifest ($arch) and icon match"
