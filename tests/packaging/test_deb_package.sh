#!/bin/sh
# Builds the Debian package from an already built tree and checks what it holds:
#   test_deb_package.sh BUILD_DIR HAVE_PROGRAM
# HAVE_PROGRAM is 1 once the build defines the dravix program; until then there is nothing to
# package and the test reports itself skipped (exit 77).
set -eu

build=$1
have_program=$2
if [ "$have_program" != 1 ]; then
    echo "skipped: the build defines no dravix program target yet"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "package: $*" >&2
    status=1
}

# cpack first brings the build up to date (its preinstall step), as make package does; after
# the build that precedes the tests this finds nothing to do.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "package: cpack failed" >&2
    exit 1
fi
set -- "$work"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || {
    echo "package: expected one .deb, found: $*" >&2
    exit 1
}
deb=$1

# Data: path and mode of each file. The rule, the entry and the icons are data, not programs.
dpkg-deb -c "$deb" | awk '{ print $1, $NF }' >"$work/files"
for expected in \
    "-rwxr-xr-x ./usr/bin/dravix" \
    "-rwxr-xr-x ./usr/bin/dravix-cli" \
    "-rw-r--r-- ./usr/share/man/man1/dravix-cli.1.gz" \
    "-rw-r--r-- ./usr/share/bash-completion/completions/dravix-cli" \
    "-rw-r--r-- ./usr/share/zsh/vendor-completions/_dravix-cli" \
    "-rw-r--r-- ./usr/share/fish/vendor_completions.d/dravix-cli.fish" \
    "-rwxr-xr-x ./usr/bin/dravix-sim" \
    "-rw-r--r-- ./usr/share/metainfo/example.dravix.Dravix.metainfo.xml" \
    "-rw-r--r-- ./usr/share/man/man1/dravix.1.gz" \
    "-rw-r--r-- ./usr/share/man/man1/dravix-sim.1.gz" \
    "-rw-r--r-- ./usr/lib/udev/rules.d/70-dravix.rules" \
    "-rw-r--r-- ./usr/share/applications/dravix.desktop" \
    "-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/dravix.png" \
    "-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/dravix.png"; do
    grep -qxF -- "$expected" "$work/files" || fail "no '$expected' in the data"
done

# The icons are the program's own images at their sizes.
dpkg-deb -x "$deb" "$work/root"
for size in 32 256; do
    icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/dravix.png"
    # PNG signature, then the IHDR chunk whose width and height are 32-bit big-endian.
    header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
    dims=$(printf '%08x%08x' "$size" "$size")
    case "$header" in
        89504e470d0a1a0a????????49484452"$dims") ;;
        *) fail "the ${size}x${size} icon is not a ${size}x${size} PNG" ;;
    esac
done

# The manual page is a compressed manual page of section 1, and the completion is bash's.
zcat "$work/root/usr/share/man/man1/dravix-cli.1.gz" | grep -q '^\.TH "dravix-cli" "1"' ||
    fail "dravix-cli.1.gz is no manual page of section 1"
grep -q '^complete -F _dravix_cli dravix-cli$' \
    "$work/root/usr/share/bash-completion/completions/dravix-cli" ||
    fail "the completion does not complete dravix-cli"
head -n 1 "$work/root/usr/share/zsh/vendor-completions/_dravix-cli" | grep -qx '#compdef dravix-cli' ||
    fail "the zsh completion does not complete dravix-cli"
grep -q '^complete -c dravix-cli ' "$work/root/usr/share/fish/vendor_completions.d/dravix-cli.fish" ||
    fail "the fish completion does not complete dravix-cli"

# The manual pages are gzip-compressed man pages of their programs, which groff reads without
# a warning.
for page in dravix dravix-sim; do
    file="$work/root/usr/share/man/man1/$page.1.gz"
    gzip -t "$file" 2>/dev/null || { fail "$page.1.gz is not gzip data"; continue; }
    gzip -dc "$file" | grep -q "^\.TH \"$page\" \"1\"" || fail "$page.1.gz is not the page $page(1)"
    warnings=$(gzip -dc "$file" | groff -man -ww -z 2>&1) || fail "groff fails on $page.1.gz"
    [ -z "$warnings" ] || fail "groff warns on $page.1.gz: $warnings"
done

# Control fields. Depends comes from dpkg-shlibdeps, so it names the libraries the program
# really links.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dravix ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.0.0 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = electronics ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in libc6 libudev1 libqt6widgets6; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$library\( \|$\)" ||
        fail "Depends lacks $library: $depends"
done

# Maintainer scripts: present, executable, valid sh, reloading udev's rules where udev runs.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
    path="$work/control/$script"
    if [ ! -x "$path" ]; then
        fail "no executable $script"
        continue
    fi
    sh -n "$path" || fail "$script is not valid sh"

    # A stand-in udevadm records what the script asks of it, so running the script here touches
    # no real udev. Where udev runs the script has to reload and re-trigger; elsewhere leave
    # udevadm alone. Either way it must succeed, since dpkg fails the install otherwise.
    mkdir -p "$work/bin"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/udevadm.log" >"$work/bin/udevadm"
    chmod 755 "$work/bin/udevadm"
    rm -f "$work/udevadm.log"
    touch "$work/udevadm.log"
    PATH="$work/bin:$PATH" sh "$path" configure || fail "$script exits $?"
    if [ -d /run/udev ]; then
        printf 'control --reload-rules\ntrigger --subsystem-match=hidraw\n' >"$work/expected.log"
    else
        : >"$work/expected.log"
    fi
    cmp -s "$work/expected.log" "$work/udevadm.log" ||
        fail "$script asked udevadm for: $(cat "$work/udevadm.log")"
done

exit $status
