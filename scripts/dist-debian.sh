#!/usr/bin/env bash
# Builds the Debian source package and, from it unpacked, the binary
# packages, as a Debian build daemon would, with dpkg-buildpackage and
# debian/; everything lands in build/debian:
#   tarv_<upstream>.orig.tar.gz        `git archive` of the tree but debian/:
#                                      the tracked files, with their uncommitted
#                                      changes
#   tarv_<version>.dsc, .debian.tar.xz, _source.changes   the source package
#   libtarv1_<version>_<arch>.deb      the shared library, /etc/tarv
#   libtarv-dev_<version>_<arch>.deb   header, libtarv.a, CMake and pkg-config files, Sorvane(3)
#   tarv_<version>_<arch>.deb          the tool, tarv(1) and its completions
#   *-dbgsym_*.deb, tarv_<version>_<arch>.changes
# The binary build runs the project's tests unless DEB_BUILD_OPTIONS holds
# nocheck, which leaves out the packages they need as well.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nocheck "* ]]; then
    export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck"
    bash scripts/setup.sh --build-only
else
    bash scripts/setup.sh
fi

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
out=$PWD/build/debian
rm -rf "$out"
mkdir -p "$out"

# The upstream tarball is the tree without debian/, which the source
# package carries in its own tarball. The stash commit holds the
# uncommitted changes; without any, HEAD is the tree.
tree=$(git stash create)
tree=${tree:-HEAD}
git archive --format=tar --prefix="tarv-$upstream/" "$tree" ':(exclude)debian' |
    gzip -9 -n >"$out/tarv_$upstream.orig.tar.gz"
tar -xzf "$out/tarv_$upstream.orig.tar.gz" -C "$out"
git archive --format=tar "$tree" debian | tar -x -C "$out/tarv-$upstream"
(cd "$out/tarv-$upstream" && dpkg-buildpackage -us -uc -S >"$out/source.log" 2>&1) ||
    { tail -n 30 "$out/source.log" >&2; exit 1; }
rm -rf "$out/tarv-$upstream"

mkdir "$out/build"
dpkg-source -x "$out/tarv_$version.dsc" "$out/build/tarv-$upstream" >"$out/unpack.log" 2>&1
(cd "$out/build/tarv-$upstream" && dpkg-buildpackage -us -uc -b >"$out/binary.log" 2>&1) ||
    { tail -n 60 "$out/binary.log" >&2; exit 1; }
mv "$out/build/"*.deb "$out/build/"*.changes "$out/build/"*.buildinfo "$out"
rm -rf "$out/build"
for deb in "$out"/*.deb; do
    echo "dist-debian: ${deb#"$PWD/"}"
    dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
