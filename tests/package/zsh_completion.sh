#!/usr/bin/env bash
# Holds the zsh completion to the tool's help, which it reads: it parses, it
# offers every command that `tarv --help` lists, and it specifies every
# option of each `tarv COMMAND --help`, by its own _arguments list for
# the command and by the one it makes from the help for a command it has none
# of. zsh's completion functions are replaced by ones that print what they
# are given.
#   zsh_completion.sh TOOL COMPLETION_FILE
# TARV_RUN: an emulator to run the tool under, or empty.
set -uo pipefail
tool=$(realpath "$1") completion=$(realpath "$2")

failures=0
fail() { echo "zsh completion: $*" >&2; failures=$((failures + 1)); }

zsh -n "$completion" || fail "does not parse"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/tool_on_path.sh"
tool_on_path "$tool" "$work"

# What completing the words gives, the last being the word under the
# cursor: the entries _describe offers and the entries _arguments
# gets, one a line. With --from-help COMMAND, the _arguments list the
# completion makes from that command's help instead.
completions() {
    zsh -f -c '
        _call_program() { shift; eval "$@"; }
        _describe() { local list=${@[-1]}; print -rl -- "${(@P)list}"; }
        _arguments() { print -rl -- "$@"; }
        completion=$1
        shift
        if [[ $1 == --from-help ]]; then
            words=(tarv --help) CURRENT=2
            source $completion >/dev/null
            tool=tarv
            _tarv_from_help $2
        else
            words=("$@") CURRENT=$#
            source $completion
        fi' zsh "$completion" "$@"
}

names() {
    awk -v section="$2:" '$0 == section { keep = 1; next } /^$/ { keep = 0 } keep && /^  [^ ]/ { print $1 }' <<<"$1" |
        tr ',' '\n'
}

commands=$(names "$(tarv --help)" Subcommands)
offered=$(completions tarv '')
[[ -n $commands ]] || fail "the help lists no command"
for command in $commands; do
    grep -q "^$command:" <<<"$offered" || fail "does not offer the command $command"
done
[[ $(completions tarv help '') == "1:command:($(echo $commands))" ]] ||
    fail "tarv help: offers $(completions tarv help ''), not the commands"
for command in $commands; do
    options=$(names "$(tarv "$command" --help)" Options)
    for source in "" --from-help; do
        if [[ -z $source ]]; then
            specs=$(completions tarv "$command" '')
        else
            specs=$(completions --from-help "$command")
        fi
        for option in $options; do
            grep -Eq -- "(^|\))$option\[" <<<"$specs" || fail "$command${source:+ $source}: does not offer $option"
        done
    done
done
((failures == 0)) || exit 1
echo "zsh completion: true to the help"
