#!/usr/bin/env bash
# Builds the Debian packages in one step: the deb preset builds without
# tests for /usr and packs one package per install component into
#   build/packages/libtarv1_<version>_<arch>.deb     the shared library
#   build/packages/libtarv-dev_<version>_<arch>.deb  header, libtarv.a, CMake and pkg-config files
#   build/packages/tarv_<version>_<arch>.deb         the tool, its man page and completion
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --build-only

cmake --workflow --preset deb >/dev/null
for deb in build/packages/*.deb; do
    echo "dist-debian: $deb"
    dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
