#!/usr/bin/env bash
# Completes tarv command lines with the bash completion as an interactive
# shell would, and holds it to the tool's help, which it reads: the commands
# that `tarv --help` lists, the options of each `tarv COMMAND --help`, and
# file names where a command or option takes a file.
#   completion.sh TOOL COMPLETION_FILE
# TARV_RUN: an emulator to run the tool under, or empty.
set -uo pipefail
tool=$(realpath "$1") completion=$(realpath "$2")

failures=0
fail() { echo "completion: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/tool_on_path.sh"
tool_on_path "$tool" "$work"

# With bash-completion's helpers where it is installed, as a user's shell
# has them; the completion works without them as well.
[[ -r /usr/share/bash-completion/bash_completion ]] && source /usr/share/bash-completion/bash_completion
source "$completion"

# Sorted, one a line: what completing the words gives, the last being the
# word under the cursor.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tarv tarv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# Names of one section of a help text (the first word of each entry).
help_names() {
    awk -v section="$2:" '$0 == section { keep = 1; next } /^$/ { keep = 0 } keep && /^  [^ ]/ { print $1 }' <<<"$1" |
        tr ',' '\n' | sort
}

expect() {
    local label=$1 want=$2 got=$3
    [[ $got == "$want" ]] || fail "$label: got [$(echo $got)], want [$(echo $want)]"
}

main_help=$(tarv --help)
commands=$(help_names "$main_help" Subcommands)
expect "tarv <TAB>" "$( (echo "$commands"; help_names "$main_help" Options) | sort)" "$(complete_words tarv '')"
expect "tarv key<TAB>" "$(grep '^key' <<<"$commands")" "$(complete_words tarv key)"

mkdir "$work/notes" && touch "$work/notes/a.txt" "$work/notes/b.tarv"
cd "$work/notes" || exit 1
files=$'a.txt\nb.tarv'

for command in $commands; do
    help=$(tarv "$command" --help)
    expect "tarv $command -<TAB>" "$(help_names "$help" Options)" "$(complete_words tarv "$command" -)"
    # A command without a FILE argument is offered its options.
    if help_names "$help" Positionals | grep -qx FILE; then
        expect "tarv $command <TAB>" "$files" "$(complete_words tarv "$command" '')"
    else
        expect "tarv $command <TAB>" "$(help_names "$help" Options)" "$(complete_words tarv "$command" '')"
    fi
    for option in -o --output --key-file; do
        help_names "$help" Options | grep -qxF -- "$option" || continue
        expect "tarv $command $option <TAB>" "$files" "$(complete_words tarv "$command" "$option" '')"
        expect "tarv $command $option b<TAB>" "b.tarv" "$(complete_words tarv "$command" "$option" b)"
    done
done
cd "$work" || exit 1
expect "tarv encrypt --in-place notes/a<TAB>" "notes/a.txt" "$(complete_words tarv encrypt --in-place notes/a)"

((failures == 0)) || exit 1
echo "completion: commands, options and file names of every command"
