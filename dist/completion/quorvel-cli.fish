# fish completion for quorvel-cli. The lists follow quorvel-cli --help; the
# completion test compares them.

set -l commands run serve log reset poweroff vu dump-mem dump-regs
set -l sets all dma intc timer gs sif fifo gif vif0 ipu vu0 vu1

# The command and its own words before the cursor; false before the command.
function __quorvel_cli_command_words
    set -l words (commandline -opc)
    set -e words[1]
    while set -q words[1]
        switch $words[1]
            case --target --root --connect-timeout --timeout --exit-on --fail-on
                set -e words[1]
                set -e words[1]
            case '-*'
                set -e words[1]
            case '*'
                printf '%s\n' $words
                return 0
        end
    end
    return 1
end

# True when the word at the cursor is the command's word number `index`
# (1 is the first word after the command).
function __quorvel_cli_at --argument-names command index
    set -l words (__quorvel_cli_command_words); or return 1
    test "$words[1]" = "$command"; and test (count $words) -eq "$index"
end

function __quorvel_cli_after --argument-names command
    set -l words (__quorvel_cli_command_words); or return 1
    test "$words[1]" = "$command"
end

complete -c quorvel-cli -f
set -l before 'not __quorvel_cli_command_words >/dev/null'

complete -c quorvel-cli -n $before -a run -d 'run FILE on the EE or load it on the IOP'
complete -c quorvel-cli -n $before -a serve -d 'serve file requests and print the output'
complete -c quorvel-cli -n $before -a log -d "print the target's output only"
complete -c quorvel-cli -n $before -a reset -d 'reset the target'
complete -c quorvel-cli -n $before -a poweroff -d 'shut the target down'
complete -c quorvel-cli -n $before -a vu -d 'start or stop a vector unit'
complete -c quorvel-cli -n $before -a dump-mem -d 'dump EE memory into FILE'
complete -c quorvel-cli -n $before -a dump-regs -d 'dump a register set into FILE'

complete -c quorvel-cli -n $before -l target -x -d "the target's IPv4 address"
complete -c quorvel-cli -n $before -l root -x -a '(__fish_complete_directories)' -d 'serve only this folder'
complete -c quorvel-cli -n $before -l raw -d 'print each datagram as it arrived'
complete -c quorvel-cli -n $before -l strip-escapes -d 'take terminal escape sequences out of the output'
complete -c quorvel-cli -n $before -l timestamps -d 'begin each output line with its arrival time'
complete -c quorvel-cli -n $before -l quiet -d 'print no status lines, only errors'
complete -c quorvel-cli -n $before -l no-progress -d 'draw no progress line'
complete -c quorvel-cli -n $before -l connect-timeout -x -d 'seconds to reach the target'
complete -c quorvel-cli -n $before -l timeout -x -d 'end with status 124 after SECONDS'
complete -c quorvel-cli -n $before -l exit-on -x -d 'end with status 0 on a matching line'
complete -c quorvel-cli -n $before -l fail-on -x -d 'end with status 1 on a matching line'
complete -c quorvel-cli -n $before -l reset -d 'reset the target before a run'
complete -c quorvel-cli -n $before -l no-reset -d 'run without resetting first'
complete -c quorvel-cli -n $before -l until-loaded -d 'end with status 0 once the target has loaded FILE'
complete -c quorvel-cli -n $before -l watch -d 'run FILE again whenever it is rewritten'
complete -c quorvel-cli -n $before -l ee -d 'run FILE on the EE'
complete -c quorvel-cli -n $before -l iop -d 'load FILE on the IOP'
complete -c quorvel-cli -n $before -l append -d 'add a memory dump to an existing file'
complete -c quorvel-cli -n $before -l replace -d 'a memory dump replaces an existing file'
complete -c quorvel-cli -n $before -s h -l help -d 'show the help'
complete -c quorvel-cli -n $before -l version -d 'show the version'

# run FILE, then the program's own arguments, which are often files too.
complete -c quorvel-cli -n '__quorvel_cli_after run' -F
complete -c quorvel-cli -n '__quorvel_cli_at vu 1' -a 'start stop'
complete -c quorvel-cli -n '__quorvel_cli_at vu 2' -a '0 1'
complete -c quorvel-cli -n '__quorvel_cli_at dump-mem 3' -F
complete -c quorvel-cli -n '__quorvel_cli_at dump-regs 1' -a "$sets"
complete -c quorvel-cli -n '__quorvel_cli_at dump-regs 2' -F
