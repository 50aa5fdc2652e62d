#!/bin/sh
# Builds the Windows packages of a build folder and checks what they hold:
#   test_windows_package.sh <build> <zip> <installer or ""> <source> <file>...
# The zip holds exactly the given files in one folder named after it, the example profile as
# the source has it; its README.txt lists each of them, names every command of the tool and
# where the tool keeps its record, and claims nothing of storing nothing. The installer, where
# the build makes one, is a 32-bit GUI program that carries the NSIS installer data.
set -eu
build=$1 zip=$2 installer=$3 source=$4
shift 4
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

cmp -s "$source/docs/examples/profile.csv" "$work/$folder/profile.csv" ||
    fail "profile.csv differs from docs/examples/profile.csv"

# The README says what the zip holds, file by file, and what the tool does and keeps.
readme="$work/$folder/README.txt"
for file in "$@"; do
    grep -qE "^  $file( |\$)" "$readme" || fail "README.txt does not list $file"
done
# The command table's rows: {"name", MakeNameCommand}.
commands=$(grep -o '{"[a-z]*", Make[A-Za-z]*Command}' "$source/src/cli/command_list.cpp" |
           sed 's/{"\([a-z]*\)".*/\1/')
[ -n "$commands" ] || fail "no commands found in src/cli/command_list.cpp"
for command in $commands; do
    grep -q "dravix-cli\(-sim\)\?\.exe .*\b$command\b" "$readme" ||
        fail "README.txt shows no dravix-cli.exe $command"
done
for named in '%LOCALAPPDATA%\Dravix\state' '%PROGRAMDATA%\Dravix\serve.toml' '--unplug'; do
    grep -qF -- "$named" "$readme" || fail "README.txt does not name $named"
done
if grep -q '^  Dravix stores nothing' "$readme"; then
    fail "README.txt says Dravix stores nothing, but the tool keeps its record"
fi

if [ -n "$installer" ]; then
    [ -f "$installer" ] || fail "no installer $installer"
    description=$(file -b "$installer")
    case $description in
        *"PE32 executable (GUI) Intel 80386"*"Nullsoft Installer"*) ;;
        *) fail "the installer is $description" ;;
    esac
fi
echo "packaging: $(basename "$zip") holds $*${installer:+; $(basename "$installer") built}"
