#!/usr/bin/env bash
# Cross-builds the Debian packages for arm64 as a cross build daemon would
# (dpkg-buildpackage -a arm64 -Pcross,nocheck), builds them for this
# machine's architecture with the same options, and holds the Multi-Arch:
# same packages to their promise: each file that both architectures' copies
# hold at one path has the same bytes, and every other file lies in the
# architecture's own library folder. dpkg refuses to install two
# architectures of such a package side by side otherwise.
#   multiarch.sh WORK_DIR
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
native=$(dpkg --print-architecture)
readonly foreign=arm64

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
# The tracked tree with its uncommitted changes, as scripts/dist-debian.sh
# packs it.
tree=$(cd "$source" && git stash create)
tree=${tree:-HEAD}
for arch in "$native" "$foreign"; do
    mkdir -p "$work/$arch/tarv"
    (cd "$source" && git archive --format=tar "$tree") | tar -x -C "$work/$arch/tarv"
    options=(-us -uc -b -Pnocheck)
    [[ $arch == "$native" ]] || options=(-us -uc -b -a "$arch" -Pcross,nocheck)
    (cd "$work/$arch/tarv" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage "${options[@]}" >"$work/$arch.log" 2>&1) ||
        { tail -n 40 "$work/$arch.log" >&2; exit 1; }
done

failures=0
fail() { echo "multiarch: $*" >&2; failures=$((failures + 1)); }
same_packages=$(awk '/^Package:/ { name = $2 } /^Multi-Arch: same/ { print name }' "$source/debian/control")
[[ -n $same_packages ]] || fail "no Multi-Arch: same package in debian/control"
for package in $same_packages; do
    before=$failures
    declare -A digests=()
    for arch in "$native" "$foreign"; do
        deb=$(find "$work/$arch" -maxdepth 1 -name "${package}_*_$arch.deb")
        [[ -n $deb ]] || { fail "no $package package for $arch"; continue; }
        [[ $(dpkg-deb --field "$deb" Multi-Arch) == same ]] || fail "$package for $arch is not Multi-Arch: same"
        rm -rf "$work/unpacked"
        dpkg-deb -x "$deb" "$work/unpacked"
        triplet=$(dpkg-architecture -a "$arch" -q DEB_HOST_MULTIARCH 2>/dev/null)
        while IFS= read -r -d '' file; do
            path=${file#"$work/unpacked"}
            if [[ $path == /usr/lib/$triplet/* ]]; then
                continue
            fi
            digest=$(if [[ -L $file ]]; then readlink "$file"; else sha256sum <"$file"; fi)
            if [[ -z ${digests[$path]+set} ]]; then
                [[ $arch == "$native" ]] || fail "$package: $path is in the $arch package alone"
                digests[$path]=$digest
            else
                [[ ${digests[$path]} == "$digest" ]] || fail "$package: $path differs between $native and $arch"
                digests[$path]=checked
            fi
        done < <(find "$work/unpacked" \( -type f -o -type l \) -print0)
    done
    for path in "${!digests[@]}"; do
        [[ ${digests[$path]} == checked ]] || fail "$package: $path is in the $native package alone"
    done
    ((failures > before)) || echo "multiarch: $package: ${#digests[@]} shared files, identical in $native and $foreign"
    unset digests
done
rm -rf "$work/unpacked"
((failures == 0))
