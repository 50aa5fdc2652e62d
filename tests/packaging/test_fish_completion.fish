# The fish completion of dravix-cli: what it offers after each kind of word.
#   fish test_fish_completion.fish COMPLETION_FILE
source $argv[1]

# Stands in for the program, so that device values come from a known listing.
function dravix-cli
    test "$argv[1]" = list; and printf '0\t/dev/hidraw3\tA1\tStep attenuator\n1\t\tB2\t\n'
end

set -g failed 0
# check "<line to complete>" "<expected candidates, sorted>"
function check
    set -l got (complete -C"$argv[1]" | string replace -r '\t.*' '' | sort | string join ' ')
    if test "$got" != "$argv[2]"
        echo "completion of '$argv[1]': got '$got', expected '$argv[2]'" >&2
        set -g failed 1
    end
end

check "dravix-cli " "hop last level list play ramp serve steps switching"
check "dravix-cli --" "--config --help --index --json --path --serial --version"
check "dravix-cli --config serve.toml switching " "off on"
check "dravix-cli l" "last level list"
check "dravix-cli list --" "--help --json"
check "dravix-cli switching " "off on"
check "dravix-cli --index 1 switching " "off on"
check "dravix-cli level 12 --" "--help --index --json --path --serial"
check "dravix-cli level 12 --serial " "A1 B2"
check "dravix-cli steps 3 --path " "/dev/hidraw3"
check "dravix-cli --index " "0 1"
check "dravix-cli --index=" "--index=0 --index=1"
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
