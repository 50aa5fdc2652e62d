#!/bin/bash
# The bash completion of dravix-cli: what it offers after each kind of word.
#   test_bash_completion.sh COMPLETION_FILE
set -u
. "$1"

# Stands in for the program, so that device values come from a known listing.
dravix-cli() {
    [ "$1" = list ] && printf '0\t/dev/hidraw3\tA1\tStep attenuator\n1\t\tB2\t\n'
}

status=0
# complete "<words, the last one being completed>" "<expected candidates, sorted>"
check() {
    read -r -a COMP_WORDS <<<"$1"
    case $1 in *' ') COMP_WORDS+=("") ;; esac
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _dravix_cli
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [ "$got" != "$2 " ]; then
        echo "completion of '$1': got '$got', expected '$2 '" >&2
        status=1
    fi
}

check "dravix-cli " "--config --help --index --json --path --serial --version hop last level list play ramp serve steps switching"
check "dravix-cli --config serve.toml l" "last level list"
check "dravix-cli l" "last level list"
check "dravix-cli list --" "--help --json"
check "dravix-cli switching " "--help --index --json --path --serial off on"
check "dravix-cli level 12 --" "--help --index --json --path --serial"
check "dravix-cli --index 1 l" "last level list"
check "dravix-cli --index 1 switching o" "off on"
check "dravix-cli --path level " "--config --help --index --json --path --serial --version hop last level list play ramp serve steps switching"
check "dravix-cli --serial " "A1 B2"
check "dravix-cli level 12 --serial " "A1 B2"
check "dravix-cli steps 3 --path " "/dev/hidraw3"
check "dravix-cli level 3 --index " "0 1"
check "dravix-cli serve --" "--allow --help --http-port --idle-timeout --index --listen --log-writes --max-clients --no-http --no-mdns --no-vxi11 --path --restore --serial --state-dir --vxi11-port"
check "dravix-cli last --" "--help --json --state-dir"
check "dravix-cli serve --restore " "off on-plug"
check "dravix-cli ramp 0 10 --" "--at-end --dry-run --dwell --forever --help --hold --idle --index --json --log --path --repeat --return --return-dwell --return-step --serial --step"
check "dravix-cli hop 1 2 --" "--at-end --dry-run --dwell --forever --help --idle --index --json --log --path --repeat --serial"
check "dravix-cli hop 1 --index 0 --index " "0 1"
check "dravix-cli play p.csv --" "--at-end --dry-run --forever --help --idle --index --json --log --path --repeat --serial"
check "dravix-cli play p.csv --serial " "A1 B2"
exit $status
