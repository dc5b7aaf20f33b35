#!/usr/bin/env bash
# Holds the man page to the tool's own help: every command, option and
# argument that `tarv --help` and `tarv COMMAND --help` list, with its
# description, and every paragraph of those texts, is in the page; and the
# page's synopsis and options name nothing the help does not.
#   man_page.sh TOOL MAN_PAGE
# TARV_RUN: an emulator to run the tool under, or empty.
set -euo pipefail
tool=$1 page=$2
read -r -a run <<<"${TARV_RUN:-}"

failures=0
fail() { echo "man page: $*" >&2; failures=$((failures + 1)); }
squeeze() { tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'; }

rendered=$(MANWIDTH=2000 man -E ascii -l "$page" 2>/dev/null | col -b)
flat=" $(squeeze <<<"$rendered") "
flat_lower=${flat,,}

help_names=()
# Walks one help text: entries of its Options, Positionals and Subcommands
# sections (names, then the description on the same line or the next), and
# every other paragraph except the usage line.
check_help() {
    local label=$1 text=$2 section= entry= paragraph= line
    flush_paragraph() {
        if [[ -n $paragraph ]]; then
            local want
            want=$(squeeze <<<"${paragraph%:}")
            [[ $flat_lower == *" ${want,,}"* ]] || fail "$label: paragraph \"$want\" missing"
        fi
        paragraph=
    }
    check_entry() {
        local names=$1 description=$2 name
        description=$(squeeze <<<"$description")
        [[ -z $description || $flat == *" $description"* ]] || fail "$label: \"$description\" missing"
        for name in ${names//,/ }; do
            help_names+=("$name")
            [[ $flat =~ [^A-Za-z-]"$name"[^A-Za-z-] ]] || fail "$label: $name missing"
        done
    }
    while IFS= read -r line; do
        line=${line%$'\r'}
        if [[ $line =~ ^(Options|Positionals|Subcommands):$ ]]; then
            flush_paragraph
            section=${BASH_REMATCH[1]}
        elif [[ -z $line ]]; then
            section=
            flush_paragraph
        elif [[ -n $section ]]; then
            if [[ $line =~ ^\ {2}([^ ]+)(\ [A-Z]+)?(\ Excludes:.*)?\ {2,}([^ ].*)$ ]]; then
                check_entry "${BASH_REMATCH[1]}" "${BASH_REMATCH[4]}"
            elif [[ $line =~ ^\ {2}([^ ]+) ]]; then
                entry=${BASH_REMATCH[1]}
            elif [[ -n $entry && $line =~ ^\ {10,}([^ ].*)$ ]]; then
                check_entry "$entry" "${BASH_REMATCH[1]}"
                entry=
            fi
        elif [[ $line == Usage:* ]]; then
            :
        elif [[ $line == *: && $line != " "* ]]; then
            flush_paragraph
            paragraph=$line
            flush_paragraph
        else
            paragraph+=" $line"
        fi
    done <<<"$text"
    flush_paragraph
}

main_help=$("${run[@]}" "$tool" --help)
check_help "tarv --help" "$main_help"
commands=$(awk '$0 == "Subcommands:" { keep = 1; next } /^$/ { keep = 0 } keep && /^  [^ ]/ { print $1 }' <<<"$main_help")
for command in $commands; do
    check_help "tarv $command --help" "$("${run[@]}" "$tool" "$command" --help)"
done

# Options that the page's synopsis and option lists name must exist.
listed=$(awk '/^[A-Z]/ { keep = ($0 == "SYNOPSIS" || $0 == "OPTIONS") } keep' <<<"$rendered" |
    grep -oE '(^|[^A-Za-z-])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u)
for option in $listed; do
    printf '%s\n' "${help_names[@]}" | grep -qxF -- "$option" || fail "$option is in the page but in no --help"
done

version=$("${run[@]}" "$tool" --version | head -n 1)
[[ $flat == *" Tarv ${version#tarv } "* ]] || fail "the page is not for $version"

((failures == 0)) || exit 1
echo "man page: true to the help of $version"
