#!/usr/bin/env bash
# Holds Sorvane(3) to tarv.h: the page is for the header's version, names
# every result with its value and every mode and key string, and its
# example, compiled against the library and run, prints what the page says.
#   library_man_page.sh PAGE HEADER CC [LINK_ARGUMENTS...]
# The example is built as `CC -I<header's folder> example.c LINK_ARGUMENTS`,
# and run under TARV_RUN, an emulator, when that is not empty.
set -euo pipefail
read -r -a run <<<"${TARV_RUN:-}"
page=$1 header=$2 cc=$3
shift 3

failures=0
fail() { echo "Sorvane(3): $*" >&2; failures=$((failures + 1)); }

source=$(if [[ $page == *.gz ]]; then gzip -dc "$page"; else cat "$page"; fi)
flat=" $(MANWIDTH=2000 man -E ascii -l "$page" 2>/dev/null | col -b | tr -s ' \t\n' '   ') "

version=$(awk '/#define TARV_VERSION_(MAJOR|MINOR|PATCH)/ { printf "%s%s", sep, $3; sep = "." }' "$header")
[[ $(grep -m 1 '^\.TH ' <<<"$source") == *"\"Tarv $version\""* ]] || fail "not the page of Tarv $version"

results=$(grep -oE '^ +TARV_[A-Z_]+ = [0-9]+' "$header" | sed 's/^ *//')
[[ -n $results ]] || fail "no results found in $header"
while read -r name _ value; do
    [[ $flat == *" $name ($value) "* ]] || fail "$name ($value) missing"
done <<<"$results"
while read -r _ name value; do
    [[ $flat =~ [^A-Z_]$name[^A-Z_] ]] || fail "$name missing"
    [[ $flat == *" $value "* ]] || fail "$value missing"
done < <(grep -E '^#define TARV_(MODE|KEY)_' "$header")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The EXAMPLES section's first display is the program, its second what the
# program prints last; \e is the page's backslash.
awk -v out="$work/example" '
    /^\.SH / { examples = ($2 == "EXAMPLES") }
    examples && /^\.EE/ { shown = 0; file = "" }
    shown { print > file }
    examples && /^\.EX/ { shown = 1; file = out "." (++count) }
' <<<"$source"
[[ -s $work/example.1 && -s $work/example.2 ]] || fail "no example program and output in EXAMPLES"
if ((failures == 0)); then
    sed 's/\\e/\\/g' "$work/example.1" >"$work/example.c"
    "$cc" -I"$(dirname "$header")" "$work/example.c" "$@" -o "$work/example"
    output=$("${run[@]}" "$work/example")
    [[ $(tail -n 1 <<<"$output") == "$(cat "$work/example.2")" ]] ||
        fail "the example prints [$output], not what the page shows"
    [[ $(head -n 1 <<<"$output") != "$(sed 's/^deciphered/enciphered/' "$work/example.2")" ]] ||
        fail "the example's text was not enciphered: $output"
fi

((failures == 0)) || exit 1
echo "Sorvane(3): true to tarv.h of Tarv $version; its example prints: $(tail -n 1 <<<"$output")"
