#!/usr/bin/env bash
# Builds the 32-bit Windows distribution in one step: the windows-zip
# preset builds without tests and packs the whole installation (bin\Tarv.dll,
# bin\tarv.exe, include\tarv.h, the import library and the CMake and
# pkg-config files in lib\, README.txt, LICENSE.txt) into
#   build/packages/tarv-<version>-windows-i686.zip
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only

cmake --workflow --preset windows-zip >/dev/null
zip=$(ls build/packages/tarv-*-windows-i686.zip)
echo "dist-windows: $zip"
cmake -E tar tf "$zip"
