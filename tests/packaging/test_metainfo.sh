#!/bin/sh
# The AppStream metainfo validates, launches the packaged desktop entry, names no placeholder
# address, and a screenshot it lists is the README's demo picture at that picture's size.
#   test_metainfo.sh METAINFO DESKTOP_FILE SCREENSHOT_PNG
set -eu

metainfo=$1
desktop=$2
screenshot=$3
status=0
fail() {
    echo "metainfo: $*" >&2
    status=1
}

appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli rejects it"

launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] ||
    fail "launches '$launchable', the package installs $(basename "$desktop")"

sh "$(dirname "$0")/check_no_placeholders.sh" "$metainfo" || fail "names a placeholder address"

# A screenshot, where one is listed, is the README's demo picture at that picture's size.
if image=$(grep '<image ' "$metainfo"); then
    url=$(printf '%s\n' "$image" | sed -n 's|.*>\(https\{0,1\}://[^<]*\)</image>.*|\1|p')
    [ -n "$url" ] || fail "the screenshot image is not an http(s) URL: $image"
    [ "${url##*/}" = "$(basename "$screenshot")" ] ||
        fail "the screenshot is ${url##*/}, not $(basename "$screenshot")"
    # PNG: width and height are the 32-bit big-endian numbers after the IHDR tag.
    read -r width height <<EOF2
$(od -An -tu1 -j16 -N8 "$screenshot" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
EOF2
    printf '%s\n' "$image" | grep -q "width=\"$width\" height=\"$height\"" ||
        fail "the screenshot's size is not ${width}x${height}, the picture's: $image"
fi

exit $status
