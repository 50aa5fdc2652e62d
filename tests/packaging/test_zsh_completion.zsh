#!/usr/bin/env zsh
# The zsh completion of dravix-cli: what it offers after each kind of word, in a real
# interactive zsh on a pseudo-terminal, with the completion system loaded as a user has it.
#   zsh -f test_zsh_completion.zsh COMPLETION_FILE
zmodload zsh/zpty || exit 1
work=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
mkdir $work/functions
cp $1 $work/functions/_dravix-cli

zpty shell 'zsh -f -i'
send() { zpty -w shell "$1" }
send "PS1='' PS2='' RPS1=''; bindkey -e"
send "fpath=($work/functions \$fpath); autoload -Uz compinit; compinit -u -d $work/zcompdump"
# Stands in for the program, so that device values come from a known listing.
send "dravix-cli() { [[ \$1 == list ]] && printf '0\t/dev/hidraw3\tA1\tStep attenuator\n1\t\tB2\t\n' }"
# Every word the completion offers is also written to a file, one a line. Calls that only
# compute matches (-O, -A, -D) are the completion system's own and pass through.
send "compadd() { if (( \${@[(I)-[OAD]*]} )); then builtin compadd \"\$@\"; return; fi; local -a got; builtin compadd -O got \"\$@\"; print -rl -- \$got >>$work/got; builtin compadd \"\$@\" }"
# The marker is computed, so that the echo of the command line does not match it.
send "print READY-\$((1+1))"
zpty -r -m shell out '*READY-2*' || { echo "the shell did not start" >&2; exit 1 }

failed=0
# check "<line to complete>" "<expected candidates, sorted>"
check() {
    : >$work/got
    zpty -w -n shell "$1"$'\t'
    zpty -w -n shell $'\C-u'
    send "print DONE-\$((2+3))"
    zpty -r -m shell out '*DONE-5*' || { echo "the shell stopped answering" >&2; exit 1 }
    # A bare message (compadd -x, as for hop's levels) offers no word: its empty line is dropped.
    local got=$(sort -u $work/got | grep -v '^$' | tr '\n' ' ')
    if [[ $got != "$2 " ]]; then
        print -r -- "completion of '$1': got '$got', expected '$2 '" >&2
        failed=1
    fi
}

check "dravix-cli " "hop last level list play ramp serve steps switching"
check "dravix-cli --" "--config --help --index --json --path --serial --version"
check "dravix-cli --config serve.toml switching " "off on"
check "dravix-cli l" "last level list"
check "dravix-cli list --" "--help --json"
check "dravix-cli switching " "off on"
check "dravix-cli --index 1 switching " "off on"
check "dravix-cli level 12 --" "--help --index --json --path --serial"
check "dravix-cli level 12 --serial " "A1 B2"
check "dravix-cli level 12 --index 0 --index " "0 1"
check "dravix-cli steps 3 --path " "/dev/hidraw3"
check "dravix-cli --index " "0 1"
check "dravix-cli --index 1 l" "last level list"
check "dravix-cli --path level " "hop last level list play ramp serve steps switching"
check "dravix-cli serve --" "--allow --help --http-port --idle-timeout --index --listen --log-writes --max-clients --no-http --no-mdns --no-vxi11 --path --restore --serial --state-dir --vxi11-port"
check "dravix-cli last --" "--help --json --state-dir"
check "dravix-cli serve --restore " "off on-plug"
check "dravix-cli ramp 0 10 --" "--at-end --dry-run --dwell --forever --help --hold --idle --index --json --log --path --repeat --return --return-dwell --return-step --serial --step"
check "dravix-cli hop 1 2 --" "--at-end --dry-run --dwell --forever --help --idle --index --json --log --path --repeat --serial"
check "dravix-cli hop 1 --index 0 --index " "0 1"
check "dravix-cli play p.csv --" "--at-end --dry-run --forever --help --idle --index --json --log --path --repeat --serial"
check "dravix-cli play p.csv --serial " "A1 B2"
exit $failed
