# Completes each command line given after FOLDER in an interactive zsh on a
# pseudo-terminal, with FOLDER first in fpath, as if <TAB> were pressed at its
# end; prints the matches offered, one a line, and @@ after each line's.
# usage: zsh -f zsh_complete.zsh FOLDER LINE...
zmodload zsh/zpty
folder=$1
shift
zpty shell 'zsh -f -i'
zpty -w shell "PS1='' RPROMPT=''; fpath=($folder \$fpath); autoload -Uz compinit; compinit -u -D"
# compadd as completion functions call it, printing what it offers, and
# offering it: functions such as _files go on to other tags when a call adds
# nothing. Calls that only gather matches for the function itself pass through.
zpty -w shell 'compadd() {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
    local -a offered; builtin compadd -A offered "$@"
    (( $#offered )) && print -rn -- ${(pj:\n:)${offered/#/<M>}} $'\''\n'\''
    builtin compadd "$@"
}'
# No list under the line: a long one would ask before it shows and take the
# next key for the answer.
zpty -w shell "zstyle ':completion:*' menu no; unsetopt auto_list beep; LISTMAX=100000"
# <TAB> completes and then says so, so the next keys wait for the completion:
# zsh may cut a completion short for keys that are already waiting.
zpty -w shell 'complete-and-say() { zle complete-word; print -rn -- "<END>"$'\''\n'\''; }'
zpty -w shell 'zle -N complete-and-say; bindkey "^I" complete-and-say'
zpty -w shell "print -r -- '<READY>'"
while zpty -r shell text; do
    [[ $text == *'<READY>'* && $text != *print* ]] && break
done
for line in "$@"; do
    zpty -w -n shell "$line"$'\t'
    matches=()
    while zpty -r shell text; do
        for piece in ${(f)text}; do
            [[ $piece == *'<M>'* ]] && matches+=(${${piece#*<M>}%%$'\r'*})
        done
        [[ $text == *'<END>'* && $text != *print* ]] && break
    done
    # Ctrl-U clears the line the completion left.
    zpty -w -n shell $'\C-u'
    print -l -- $matches @@
done
zpty -d shell
