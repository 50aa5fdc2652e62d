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
# The maintainer is whoever makes the package, from the environment as Debian's tools read it;
# .invalid is the domain reserved for names that are not real.
maintainer="Dravix package test <package-test@dravix.invalid>"
if ! DEBFULLNAME= DEBEMAIL="$maintainer" \
        cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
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
    "-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/dravix.png" \
    "-rw-r--r-- ./usr/share/doc/dravix/copyright" \
    "-rw-r--r-- ./usr/share/doc/dravix/changelog.gz" \
    "-rw-r--r-- ./usr/share/doc/dravix/examples/profile.csv" \
    "-rw-r--r-- ./usr/lib/systemd/system/dravix-serve.service" \
    "-rw-r--r-- ./usr/lib/systemd/system/dravix-serve.socket" \
    "-rw-r--r-- ./usr/lib/systemd/system/dravix-serve-vxi11.socket" \
    "-rw-r--r-- ./usr/lib/systemd/system/dravix-serve-http.socket" \
    "-rw-r--r-- ./usr/lib/sysusers.d/dravix.conf" \
    "-rw-r--r-- ./etc/dravix/serve.toml"; do
    grep -qxF -- "$expected" "$work/files" || fail "no '$expected' in the data"
done
# The service is installed disabled: the package enables nothing.
! grep -q ' \./etc/systemd/' "$work/files" || fail "the package enables a unit: $(grep ' ./etc/systemd/' "$work/files")"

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

# The example profile is the one the README plays.
cmp -s "$(dirname "$0")/../../docs/examples/profile.csv" \
    "$work/root/usr/share/doc/dravix/examples/profile.csv" ||
    fail "examples/profile.csv is not docs/examples/profile.csv"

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
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)'"
printf '%s\n' "$(field Recommends)" | tr ',' '\n' | grep -q '^ *bash-completion$' ||
    fail "Recommends lacks bash-completion: $(field Recommends)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in libc6 libudev1 libqt6widgets6; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$library\( \|$\)" ||
        fail "Depends lacks $library: $depends"
done

# Debian's documentation: the licence in the machine-readable format, and a changelog whose
# latest entry is this version, signed by the maintainer.
copyright="$work/root/usr/share/doc/dravix/copyright"
[ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright is not in the machine-readable format"
grep -q '^License: Expat$' "$copyright" || fail "copyright does not give the Expat (MIT) licence"
changelog=$(gzip -dc "$work/root/usr/share/doc/dravix/changelog.gz") || fail "changelog.gz is not gzip data"
printf '%s\n' "$changelog" | head -n 1 | grep -q '^dravix (1\.0\.0) ' ||
    fail "the changelog's latest entry is not 1.0.0"
printf '%s\n' "$changelog" | grep -qF -- " -- $maintainer  " || fail "the changelog is not signed by the maintainer"

# No stand-in address anywhere the package speaks for the project (the maintainer is the
# builder's own).
dpkg-deb -f "$deb" >"$work/control.txt"
grep -v '^Maintainer:' "$work/control.txt" >"$work/fields.txt"
texts="$work/fields.txt"
for file in $(find "$work/root" -type f \( -name '*.xml' -o -name '*.desktop' -o -name copyright \
        -o -name '*.rules' -o -path '*/completions/*' \)); do
    texts="$texts $file"
done
for page in "$work"/root/usr/share/man/man1/*.gz; do
    gzip -dc "$page" >"$work/$(basename "$page" .gz)"
    texts="$texts $work/$(basename "$page" .gz)"
done
# shellcheck disable=SC2086 # the list is of paths without blanks
sh "$(dirname "$0")/check_no_placeholders.sh" $texts || fail "the package names a placeholder address"

# What Debian's own checker says: no error and no warning.
if command -v lintian >/dev/null; then
    lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(cat "$work/lintian.log")"
else
    fail "lintian is not installed"
fi

# A tree built for release packages a release build: the program must not call itself a debug
# build (the tests' own Debug tree does).
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$build_type" != Debug ] && [ -n "$build_type" ]; then
    "$work/root/usr/bin/dravix-cli" --version >"$work/version.txt" 2>&1 ||
        fail "the packaged dravix-cli --version fails: $(cat "$work/version.txt")"
    ! grep -q 'debug' "$work/version.txt" || fail "the $build_type package is a debug build: $(cat "$work/version.txt")"
fi

# Maintainer scripts: present, executable, valid sh, reloading udev's rules where udev runs.
dpkg-deb -e "$deb" "$work/control"
# The example configuration is the administrator's to edit: a conffile.
grep -qx /etc/dravix/serve.toml "$work/control/conffiles" ||
    fail "serve.toml is no conffile: $(cat "$work/control/conffiles" 2>/dev/null)"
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
    # A stand-in systemd-sysusers likewise: the script must not make users on this machine.
    mkdir -p "$work/bin"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/udevadm.log" >"$work/bin/udevadm"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/sysusers.log" >"$work/bin/systemd-sysusers"
    chmod 755 "$work/bin/udevadm" "$work/bin/systemd-sysusers"
    rm -f "$work/udevadm.log" "$work/sysusers.log"
    touch "$work/udevadm.log" "$work/sysusers.log"
    PATH="$work/bin:$PATH" sh "$path" configure || fail "$script exits $?"
    if [ "$script" = postinst ]; then
        echo dravix.conf >"$work/expected-sysusers.log"
    else
        : >"$work/expected-sysusers.log"
    fi
    cmp -s "$work/expected-sysusers.log" "$work/sysusers.log" ||
        fail "$script asked systemd-sysusers for: $(cat "$work/sysusers.log")"
    if [ -d /run/udev ]; then
        printf 'control --reload-rules\ntrigger --subsystem-match=hidraw\n' >"$work/expected.log"
    else
        : >"$work/expected.log"
    fi
    cmp -s "$work/expected.log" "$work/udevadm.log" ||
        fail "$script asked udevadm for: $(cat "$work/udevadm.log")"
done

exit $status
