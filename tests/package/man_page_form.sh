#!/usr/bin/env bash
# Holds man pages to the form a distribution checks: a .TH line with the
# page's date, no warning from man or groff while rendering (what lintian
# reports), and no sentence said twice.
#   man_page_form.sh PAGE...
set -euo pipefail

failures=0
fail() { echo "man page form: $*" >&2; failures=$((failures + 1)); }

for page in "$@"; do
    name=$(basename "$page")
    source=$(if [[ $page == *.gz ]]; then gzip -dc "$page"; else cat "$page"; fi)
    th=$(grep -m 1 '^\.TH ' <<<"$source" || true)
    [[ $th =~ ^\.TH\ [^\ ]+\ [0-9]\ \"[0-9]{4}-[0-9]{2}-[0-9]{2}\"\  ]] || fail "$name: no date in [$th]"

    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || echo "man failed")
    [[ -z $warnings ]] || fail "$name: $warnings"

    # Sentences of more than a few words, one a line, from the page as read.
    repeated=$(MANWIDTH=2000 man -E ascii -l "$page" 2>/dev/null | col -b | tr -s ' \t\n' '   ' |
        grep -oE '[A-Z][^.:;]{40,}[.:]( |$)' | sort | uniq -d)
    [[ -z $repeated ]] || fail "$name: said twice: $repeated"
done

((failures == 0)) || exit 1
echo "man page form: $# pages dated, without warnings or repeated sentences"
