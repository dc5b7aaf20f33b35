#!/usr/bin/env bash
# Installs every package the builds, tests, benchmarks and fuzzers need on
# Debian 12. Does nothing (quickly) when all of them are already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev llvm lld python3
    googletest libgtest-dev libbenchmark-dev libcli11-dev
    binutils pkg-config acl
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    wine wine32:i386
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
