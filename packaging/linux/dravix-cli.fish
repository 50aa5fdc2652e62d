# fish completion for dravix-cli: its commands, their options and the values they take.

# The command of the line: the first word that names one. The device choice may come before
# it, so the values of its options are passed over.
function __dravix_cli_command
    set -l skip
    for word in (commandline -opc)[2..-1]
        if set -q skip[1]
            set -e skip
            continue
        end
        switch $word
            case --path --serial --index --config
                set skip 1
            case list level steps switching ramp hop play last serve
                echo $word
                return 0
        end
    end
    return 1
end

# True before the command, or when the command is one of the arguments.
function __dravix_cli_before_or_in
    set -l command (__dravix_cli_command); or return 0
    contains -- $command $argv
end

# What the attached attenuators give: index, path and serial are columns 1 to 3 of `list`.
function __dravix_cli_column
    dravix-cli list 2>/dev/null | cut -f$argv[1] | string match -v ''
end

complete -c dravix-cli -f
complete -c dravix-cli -n 'not __dravix_cli_command' -a list -d 'List the attached attenuators'
complete -c dravix-cli -n 'not __dravix_cli_command' -a level -d 'Set the attenuation, 0 to 30 dB'
complete -c dravix-cli -n 'not __dravix_cli_command' -a steps -d 'Send the step pattern for N steps, 1 to 8'
complete -c dravix-cli -n 'not __dravix_cli_command' -a switching -d 'Turn switching on or off'
complete -c dravix-cli -n 'not __dravix_cli_command' -a ramp -d 'Step the attenuation from START to STOP dB, and back with --return'
complete -c dravix-cli -n 'not __dravix_cli_command' -a hop -d 'Set the levels given, one after the other'
complete -c dravix-cli -n 'not __dravix_cli_command' -a play -d 'Run a level profile (CSV) on the attenuators it names'
complete -c dravix-cli -n 'not __dravix_cli_command' -a last -d 'Show what was last written to each attenuator (not read back)'
complete -c dravix-cli -n 'not __dravix_cli_command' -a serve -d 'Serve the attenuator as an SCPI instrument over TCP'
complete -c dravix-cli -n 'not __dravix_cli_command' -l version -d "Print the tool's version and the HID library's"
complete -c dravix-cli -n 'not __dravix_cli_command' -l config -r -F -d 'The configuration file: settings of serve and aliases'
complete -c dravix-cli -s h -l help -d 'Print the help'

complete -c dravix-cli -n '__dravix_cli_before_or_in level steps switching ramp hop play serve' -l path -x -a '(__dravix_cli_column 2)' -d 'The attenuator with this device path'
complete -c dravix-cli -n '__dravix_cli_before_or_in level steps switching ramp hop play serve' -l serial -x -a '(__dravix_cli_column 3)' -d 'The attenuator with this serial number'
complete -c dravix-cli -n '__dravix_cli_before_or_in level steps switching ramp hop play serve' -l index -x -a '(__dravix_cli_column 1)' -d 'The attenuator at this index of list'
complete -c dravix-cli -n '__dravix_cli_before_or_in list level steps switching ramp hop play last' -l json -d 'Print the outcome, or the error, as JSON'

complete -c dravix-cli -n '__dravix_cli_command | string match -q switching' -a 'on off'

complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l listen -x -d 'Address and port to listen on (127.0.0.1:5025)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l allow -x -d 'Let clients from this range in'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l idle-timeout -x -d 'Close a client that sends nothing for this long (s)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l max-clients -x -d 'Connections served at once'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l no-vxi11 -d 'Serve the raw socket only: no VXI-11'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l vxi11-port -x -d 'The VXI-11 core channel port (0: chosen)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(last|serve)\$"' -l state-dir -x -a '(__fish_complete_directories)' -d 'The directory of the state record'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l restore -x -a 'off on-plug' -d 'Write the recorded state to an attenuator as it appears'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l log-writes -d 'A line on standard error for every write'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l http-port -x -d 'Port of the HTTP door'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l no-http -d 'No HTTP door'
complete -c dravix-cli -n '__dravix_cli_command | string match -q serve' -l no-mdns -d 'No mDNS/DNS-SD adverts'

complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop)\$"' -l dwell -x -d 'How long each level holds (ms, or 500ms, 2s)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q ramp' -l step -x -d 'The step size (dB)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q ramp' -l return -d 'Ramp back to START after STOP'
complete -c dravix-cli -n '__dravix_cli_command | string match -q ramp' -l return-step -x -d 'The step size back (dB)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q ramp' -l return-dwell -x -d 'How long each level holds on the way back (ms, or 500ms, 2s)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q ramp' -l hold -x -d 'Hold STOP and the final START this much longer (ms, or 500ms, 2s)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop|play)\$"' -l repeat -x -d 'Run the sequence N times'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop|play)\$"' -l forever -d 'Run the sequence until Ctrl+C'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop|play)\$"' -l idle -x -d 'Wait between runs (ms, or 500ms, 2s)'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop|play)\$"' -l at-end -x -d 'Set every attenuator to this level at the end'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop|play)\$"' -l log -r -F -d 'Write every write to this CSV file'
complete -c dravix-cli -n '__dravix_cli_command | string match -q -r "^(ramp|hop|play)\$"' -l dry-run -d 'Print the planned writes; write nothing'
complete -c dravix-cli -n '__dravix_cli_command | string match -q play' -F
