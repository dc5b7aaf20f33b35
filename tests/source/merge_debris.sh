#!/usr/bin/env bash
# Fails on any line a merge left unresolved, in any text file of the tree:
# one that begins a conflict's side or its end, or is its divider alone.
# The tracked files of a git checkout; every file under SOURCE_DIR (outside
# build/) in an unpacked source package, which has no git.
#   merge_debris.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() { git ls-files -z; }
else
    list() { find . -path ./build -prune -o -path ./.git -prune -o -type f -print0; }
fi
# -I: binary files hold no merge's text.
if list | xargs -0 -r grep -I -H -n -E '^(<{7} |={7}$|>{7} )' --; then
    echo "merge_debris: the lines above are left from an unresolved merge" >&2
    exit 1
fi
echo "merge_debris: no conflict marker in $(list | tr -cd '\0' | wc -c) files"
