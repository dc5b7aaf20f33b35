#!/usr/bin/env bash
# Builds twice from two folders and compares the bytes:
#  - the Debian packages of scripts/dist-debian.sh (build/debian, built
#    here if missing) against the same source package unpacked and built
#    again in another folder: every .deb, debug symbols included;
#  - the windows-zip and windows64-zip presets (no tests), built a second
#    time from a copy of the source elsewhere, both builds installed
#    stripped: Tarv.dll, its import libraries, tarv.exe and every other
#    installed file.
# Each first build is the one in build/<preset>, built here if missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only

root=$PWD
work=$root/build/reproducible
rm -rf "$work"
status=0

# dpkg-buildpackage dates both Debian builds by debian/changelog; the
# second is built as the first was, with the tests unless nocheck.
[[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]] && export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck"
[[ -n $(ls build/debian/*.dsc 2>/dev/null) ]] || bash scripts/dist-debian.sh >/dev/null
again=$work/debian/in/another/folder
mkdir -p "$again"
dpkg-source -x build/debian/*.dsc "$again/tarv" >"$work/debian/unpack.log" 2>&1
(cd "$again/tarv" && dpkg-buildpackage -us -uc -b >"$work/debian/binary.log" 2>&1) ||
    { tail -n 60 "$work/debian/binary.log" >&2; exit 1; }
debs=(build/debian/*.deb)
differing=()
for deb in "${debs[@]}"; do
    cmp -s "$deb" "$again/${deb##*/}" || differing+=("${deb##*/}")
done
if [[ ${#differing[@]} -eq 0 && $(ls "$again"/*.deb | wc -l) -eq ${#debs[@]} ]]; then
    echo "reproducible: Debian packages, ${#debs[@]} identical"
    (cd build/debian && sha256sum -- *.deb | grep -v dbgsym | sed 's/^/  /')
else
    echo "reproducible: Debian packages differ between build/debian and $again: ${differing[*]:-other files}" >&2
    status=1
fi

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
mkdir -p "$work/source"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/source"
for preset in windows-zip windows64-zip; do
    for side in first second; do
        if [[ $side == first ]]; then source=$root; else source=$work/source; fi
        (cd "$source" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null)
        cmake --install "$source/build/$preset" --prefix "$work/$preset-$side" --strip >/dev/null
        (cd "$work/$preset-$side" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/$preset-$side.sha256"
    done
    if cmp -s "$work/$preset-first.sha256" "$work/$preset-second.sha256"; then
        echo "reproducible: $preset, $(wc -l <"$work/$preset-first.sha256") files identical"
        grep -E '/(Tarv\.dll|Tarv\.dll\.a|Tarv\.lib|tarv\.exe)$' "$work/$preset-first.sha256" |
            sed 's/^/  /'
    else
        echo "reproducible: $preset differs between $root and $work/source:" >&2
        diff "$work/$preset-first.sha256" "$work/$preset-second.sha256" >&2 || true
        status=1
    fi
done
exit $status
