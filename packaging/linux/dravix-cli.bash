# bash completion for dravix-cli: its commands, their options and the values they take.
_dravix_cli() {
    local cur prev command word skip
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # The command is the first word that names one; the device choice may come before it, so
    # the values of its options are passed over.
    command=
    skip=
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if [ -n "$skip" ]; then
            skip=
            continue
        fi
        case $word in
            --path|--serial|--index|--config) skip=1 ;;
            list|level|steps|switching|ramp|hop|play|last|serve) command=$word; break ;;
        esac
    done

    case $prev in
        --config)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --path|--serial|--index)
            # Offer what the attached attenuators give: index, path and serial are columns
            # 1 to 3 of `list`.
            local column
            case $prev in
                --index) column=1 ;;
                --path) column=2 ;;
                --serial) column=3 ;;
            esac
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(dravix-cli list 2>/dev/null | cut -f"$column" | grep -v '^$')" -- "$cur"))
            return
            ;;
    esac

    case $command in
        last|serve)
            case $prev in
                --state-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
                --restore) COMPREPLY=($(compgen -W "off on-plug" -- "$cur")); return ;;
            esac
            ;;
    esac

    case $command in
        play)
            case $prev in
                --log) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --repeat|--idle|--at-end) return ;;
            esac
            case $cur in
                -*) COMPREPLY=($(compgen -W "--repeat --forever --idle --at-end --log --dry-run --path --serial --index --json --help" -- "$cur")) ;;
                *) COMPREPLY=($(compgen -f -- "$cur")) ;;
            esac
            return
            ;;
        ramp|hop)
            case $prev in
                --log) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --step|--dwell|--return-step|--return-dwell|--hold|--repeat|--idle|--at-end) return ;;
            esac
            local options="--dwell --repeat --forever --idle --at-end --log --dry-run --path --serial --index --json --help"
            if [ "$command" = ramp ]; then
                options="--step --return --return-step --return-dwell --hold $options"
            fi
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return
            ;;
    esac

    case $command in
        '')
            COMPREPLY=($(compgen -W "list level steps switching ramp hop play last serve --path --serial --index --json --config --help --version" -- "$cur"))
            ;;
        list)
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            ;;
        switching)
            COMPREPLY=($(compgen -W "on off --path --serial --index --json --help" -- "$cur"))
            ;;
        level|steps)
            COMPREPLY=($(compgen -W "--path --serial --index --json --help" -- "$cur"))
            ;;
        last)
            COMPREPLY=($(compgen -W "--state-dir --json --help" -- "$cur"))
            ;;
        serve)
            COMPREPLY=($(compgen -W "--listen --allow --idle-timeout --max-clients --no-vxi11 --vxi11-port --state-dir --restore --log-writes --http-port --no-http --no-mdns --path --serial --index --help" -- "$cur"))
            ;;
    esac
}
complete -F _dravix_cli dravix-cli
