#!/usr/bin/env bash
# Holds the zsh completion to the tool's help: it parses, and it offers
# every command that `tarv --help` lists and every option of each
# `tarv COMMAND --help`.
#   zsh_completion.sh TOOL COMPLETION_FILE
# TARV_RUN: an emulator to run the tool under, or empty.
set -uo pipefail
tool=$1 completion=$2
read -r -a run <<<"${TARV_RUN:-}"

failures=0
fail() { echo "zsh completion: $*" >&2; failures=$((failures + 1)); }

zsh -n "$completion" || fail "does not parse"
text=$(<"$completion")
names() {
    awk -v section="$2:" '$0 == section { keep = 1; next } /^$/ { keep = 0 } keep && /^  [^ ]/ { print $1 }' <<<"$1" |
        tr ',' '\n'
}
for command in $(names "$("${run[@]}" "$tool" --help)" Subcommands); do
    [[ $text == *"'$command:"* ]] || fail "does not offer the command $command"
    for option in $(names "$("${run[@]}" "$tool" "$command" --help)" Options); do
        # Defined, not only named in another option's exclusion list.
        [[ $text =~ [\'\"\{,\)]$option[\[,\}] ]] || fail "$command: does not offer $option"
    done
done
((failures == 0)) || exit 1
echo "zsh completion: true to the help"
