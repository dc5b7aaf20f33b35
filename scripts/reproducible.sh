#!/usr/bin/env bash
# Builds the deb, windows-zip and windows64-zip presets (no tests) a second time from a
# copy of the source in another folder, installs both builds stripped, and
# compares every installed file byte for byte: libtarv.so, libtarv.a, tarv,
# Tarv.dll, its import libraries, tarv.exe and the package files.
# Each first build is the one in build/<preset>, built here if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
root=$PWD
work=$root/build/reproducible
rm -rf "$work"
mkdir -p "$work/source"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/source"

status=0
for preset in deb windows-zip windows64-zip; do
    for side in first second; do
        if [[ $side == first ]]; then source=$root; else source=$work/source; fi
        (cd "$source" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null)
        cmake --install "$source/build/$preset" --prefix "$work/$preset-$side" --strip >/dev/null
        (cd "$work/$preset-$side" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/$preset-$side.sha256"
    done
    if cmp -s "$work/$preset-first.sha256" "$work/$preset-second.sha256"; then
        echo "reproducible: $preset, $(wc -l <"$work/$preset-first.sha256") files identical"
        grep -E '/(bin/tarv|libtarv\.so\.[0-9.]+|libtarv\.a|Tarv\.dll|Tarv\.dll\.a|Tarv\.lib|tarv\.exe)$' "$work/$preset-first.sha256" |
            sed 's/^/  /'
    else
        echo "reproducible: $preset differs between $root and $work/source:" >&2
        diff "$work/$preset-first.sha256" "$work/$preset-second.sha256" >&2 || true
        status=1
    fi
done
exit $status
