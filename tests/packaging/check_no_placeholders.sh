#!/bin/sh
# Fails when a file names a web address or a mail address on a domain that can belong to no one
# (the reserved names of RFC 2606 and RFC 6761: example, test, invalid, localhost): a field
# filled with such a stand-in tells the reader nothing true. A field without a real value is
# left out instead.
#   check_no_placeholders.sh FILE...
set -eu

status=0
for file in "$@"; do
    # Hosts of URLs and of mail addresses, lowercased, one per line.
    hosts=$(grep -oEi '(https?://[^/[:space:]<>"]+|[[:alnum:]._%+-]+@[[:alnum:].-]+)' "$file" |
        sed -E 's|^https?://||; s|^.*@||; s|:[0-9]+$||' | tr 'A-Z' 'a-z' || true)
    for host in $hosts; do
        case ".$host" in
            *.example | *.example.com | *.example.net | *.example.org | *.test | *.invalid | \
                *.localhost | *.localdomain)
                echo "$file: names the placeholder host $host" >&2
                status=1
                ;;
        esac
    done
done
exit $status
