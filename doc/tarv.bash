# bash completion for tarv: its commands, each command's options, and file
# names where a command or option takes a file, all as the tool's own help
# lists them (tarv --help, tarv COMMAND --help), so that no command or
# option is named here.

_tarv_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# The names of one section of a help text on standard input, one a line:
# the first word of each entry, split at commas ("-o,--output FILE" gives
# -o and --output); with a second argument, only the entries whose value's
# type name ends in it (FILE: FILE and KEYFILE).
_tarv_names()
{
    local section=$1 type=${2-} line keep= names
    while IFS= read -r line; do
        line=${line%$'\r'}
        if [[ $line == "$section:" ]]; then
            keep=yes
        elif [[ -z $line ]]; then
            keep=
        elif [[ -n $keep && $line =~ ^\ \ ([^ ]+)(\ ([A-Z]+))? ]] && [[ -z $type || ${BASH_REMATCH[3]} == *"$type" ]]; then
            IFS=, read -r -a names <<<"${BASH_REMATCH[1]}"
            printf '%s\n' "${names[@]}"
        fi
    done
}

# Whether the word is a line of the list.
_tarv_listed()
{
    [[ -n $1 && $'\n'$2$'\n' == *$'\n'"$1"$'\n'* ]]
}

_tarv()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${words[cword]} prev=${words[cword - 1]}
    fi

    local tool=${words[0]} help commands
    help=$("$tool" --help 2>/dev/null) || return
    commands=$(_tarv_names Subcommands <<<"$help")

    local command= i
    for ((i = 1; i < cword; i++)); do
        if _tarv_listed "${words[i]}" "$commands"; then
            command=${words[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands $(_tarv_names Options <<<"$help")" -- "$cur")
        return
    fi

    help=$("$tool" "$command" --help 2>/dev/null) || return
    if _tarv_listed "$prev" "$(_tarv_names Options FILE <<<"$help")"; then
        _tarv_files
    elif [[ $cur == -* ]] || ! _tarv_listed FILE "$(_tarv_names Positionals <<<"$help")"; then
        mapfile -t COMPREPLY < <(compgen -W "$(_tarv_names Options <<<"$help")" -- "$cur")
    else
        _tarv_files
    fi
}

complete -F _tarv tarv
