#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test of both builds, builds
# the packages, installs and uses the Debian packages, and checks that a
# second build from another folder gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake --workflow --preset linux

source scripts/wine.sh
wine_start
trap wine_stop EXIT
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

# The Debian packages and the Windows zip; the zip unpacked and used under
# Wine, the Debian packages checked by lintian, installed, used and purged
# on this machine.
rm -rf build/packages
bash scripts/dist-debian.sh
cmake --workflow --preset windows-zip
bash tests/package/windows_zip.sh build/packages/tarv-*-windows-i686.zip
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" bash tests/package/debian.sh build/debian
bash scripts/reproducible.sh

# The whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then each fuzz target for a fixed time.
cmake --workflow --preset asan
cmake --workflow --preset tsan
bash scripts/fuzz.sh
