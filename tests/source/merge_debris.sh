#!/usr/bin/env bash
# Fails on any line a merge left unresolved, in any text file of the tree:
# one that begins a conflict's side or its end, or is its divider alone.
# The tracked files where SOURCE_DIR is a git checkout's top; every file
# under it (outside build/) in an unpacked source package, which has no git
# of its own.
#   merge_debris.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$(pwd -P)" ]]; then
    list() { git ls-files -z; }
else
    list() { find . -path ./build -prune -o -path ./.git -prune -o -type f -print0; }
fi
count=$(list | tr -cd '\0' | wc -c)
((count > 0)) || { echo "merge_debris: no file to read in $PWD" >&2; exit 1; }
# -I: binary files hold no merge's text. xargs may split the list over
# several greps, each with its own status: what they print decides.
found=$(list | xargs -0 grep -I -H -n -E '^(<{7} |={7}$|>{7} )' -- || true)
if [[ -n $found ]]; then
    printf '%s\n' "$found" >&2
    echo "merge_debris: the lines above are left from an unresolved merge" >&2
    exit 1
fi
echo "merge_debris: no conflict marker in $count files"
