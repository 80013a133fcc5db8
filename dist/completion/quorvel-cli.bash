# bash completion for quorvel-cli                         -*- shell-script -*-
# The lists follow quorvel-cli --help; the completion test compares them.

_quorvel_cli() {
    local cur prev words cword
    _init_completion -s || return

    local commands="run serve log reset poweroff vu dump-mem dump-regs"
    local options="--target --root --raw --strip-escapes --timestamps --quiet --no-progress --connect-timeout --timeout
        --exit-on --fail-on --reset --no-reset --until-loaded --watch --ee --iop --append --replace
        -h --help --version"
    # The options that take a value: the word after each is that value.
    local valued="@(--target|--root|--connect-timeout|--timeout|--exit-on|--fail-on)"
    local sets="all dma intc timer gs sif fifo gif vif0 ipu vu0 vu1"

    if [[ $prev == $valued ]]; then
        [[ $prev == --root ]] && _filedir -d
        return
    fi

    # The command, and how many of its own words come before the cursor.
    local i command="" at=0
    for ((i = 1; i < cword; i++)); do
        if [[ -n $command ]]; then
            ((at++))
        elif [[ ${words[i]} == $valued ]]; then
            ((i++))
        elif [[ ${words[i]} != -* ]]; then
            command=${words[i]}
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi
    case $command:$at in
        # FILE, then the program's own arguments, which are often files too.
        run:*) _filedir ;;
        vu:0) mapfile -t COMPREPLY < <(compgen -W "start stop" -- "$cur") ;;
        vu:1) mapfile -t COMPREPLY < <(compgen -W "0 1" -- "$cur") ;;
        dump-regs:0) mapfile -t COMPREPLY < <(compgen -W "$sets" -- "$cur") ;;
        dump-mem:2 | dump-regs:1) _filedir ;;
    esac
} &&
    complete -F _quorvel_cli quorvel-cli
