#!/usr/bin/env bash
# Builds the Windows distributions in one step: the windows-zip and
# windows64-zip presets build without tests and pack the whole installation
# (bin\Tarv.dll, bin\tarv.exe, include\tarv.h, the import libraries and the
# CMake and pkg-config files in lib\, README.txt, LICENSE.txt), for 32-bit
# and for 64-bit host processes, into
#   build/packages/tarv-<version>-windows-x86.zip
#   build/packages/tarv-<version>-windows-x64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only

for arch in x86 x64; do
    preset=$([[ $arch == x86 ]] && echo windows-zip || echo windows64-zip)
    cmake --workflow --preset $preset >/dev/null
    zip=$(ls build/packages/tarv-*-windows-$arch.zip)
    echo "dist-windows: $zip"
    cmake -E tar tf "$zip"
done
