#!/usr/bin/env bash
# The tool on files, against cat of the same bytes on the same machine in
# the same run: a rekey of a 1 GiB file beside encrypt --in-place of it, and
# encrypt --in-place -r over a folder of 10 000 small files. Medians of
# five rounds, each command's rounds interleaved with the others'.
#   tool_bench.sh TOOL [FOLDER]
# FOLDER (default: a new one under /tmp) needs about 2.2 GiB free.
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/tarv-tool-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '73918264519372846159283746519283\n' >old.key
printf '29384756192837465564738291827364\n' >new.key
chmod 600 old.key new.key
export TARV_DEFAULT_KEY_FILE=$work/old.key

# Prose-like text: words of letters, digits and punctuation.
head -c 1073741824 /dev/urandom | tr '\000-\377' 'A-Za-z0-9 .,\n' >big
mkdir tree
for ((i = 0; i < 100; i++)); do
    mkdir "tree/$i"
    for ((j = 0; j < 100; j++)); do head -c 4096 big | tail -c $((1000 + j * 30)) >"tree/$i/$j"; done
done
sync

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
declare -A times
run() {
    local name=$1
    shift
    times[$name]+="$(seconds "$@") "
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for round in 1 2 3 4 5; do
    run "cat 1 GiB" sh -c 'cat big >copy && sync copy'
    run "encrypt --in-place 1 GiB" "$tool" encrypt --in-place big
    run "rekey 1 GiB" "$tool" rekey --old-key-file old.key --new-key-file new.key big
    # Back to the old key, so that each round rekeys the same text.
    "$tool" rekey --old-key-file new.key --new-key-file old.key big
    "$tool" decrypt --in-place big
    run "cat 10000 files" sh -c 'find tree -type f -exec sh -c "for f; do cat \"\$f\" >\"\$f.copy\"; done" sh {} + && sync'
    find tree -name '*.copy' -delete
    run "encrypt --in-place -r 10000 files" "$tool" encrypt --in-place -r tree
    "$tool" decrypt --in-place -r tree
done

cat_big=$(median "${times[cat 1 GiB]}")
cat_tree=$(median "${times[cat 10000 files]}")
encrypt_big=$(median "${times[encrypt --in-place 1 GiB]}")
printf '%-36s %10s %12s\n' command seconds "x cat"
for name in "cat 1 GiB" "encrypt --in-place 1 GiB" "rekey 1 GiB" "cat 10000 files" "encrypt --in-place -r 10000 files"; do
    base=$cat_big
    [[ $name == *files ]] && base=$cat_tree
    m=$(median "${times[$name]}")
    printf '%-36s %10.3f %12.2f\n' "$name" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN { print a / b }')"
done
printf 'rekey over encrypt --in-place, 1 GiB: %.2f\n' \
    "$(awk -v a="$(median "${times[rekey 1 GiB]}")" -v b="$encrypt_big" 'BEGIN { print a / b }')"
