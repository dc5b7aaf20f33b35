# bash completion for tarv: its commands, each command's options, and file
# names where a command or option takes a file.

_tarv_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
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

    local command= i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        encrypt | decrypt | rekey | keygen | key-check)
            command=${words[i]}
            break
            ;;
        esac
    done

    local options takes_file=yes
    case $command in
    '')
        mapfile -t COMPREPLY < <(compgen -W 'encrypt decrypt rekey keygen key-check -h --help --version' -- "$cur")
        return
        ;;
    encrypt | decrypt)
        options='-h --help -f --force -r --recursive --binary --include-key-files -q --quiet -v --verbose -o --output --in-place --key-file
            --host-key-file'
        ;;
    rekey)
        options='-h --help -f --force -r --recursive --binary --include-key-files -q --quiet -v --verbose --old-key-file --old-host-key-file
            --new-key-file --new-host-key-file'
        ;;
    keygen)
        options='-h --help -o --output'
        takes_file=
        ;;
    key-check)
        options='-h --help'
        ;;
    esac

    case $prev in
    -o | --output | --key-file | --host-key-file | --old-key-file | --old-host-key-file | --new-key-file | \
        --new-host-key-file)
        _tarv_files
        return
        ;;
    esac
    if [[ $cur == -* || -z $takes_file ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        _tarv_files
    fi
}

complete -F _tarv tarv
