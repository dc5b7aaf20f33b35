#!/usr/bin/env bash
# Builds the 32-bit Windows distribution in one step:
#   build/dist/tarv-windows-i686/   Tarv.dll, tarv.exe, tarv.h, Tarv.lib, Tarv.dll.a, README.txt
#   build/dist/tarv-windows-i686.zip
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/dist-windows
dist=build/dist
name=tarv-windows-i686

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target tarv tarv_msvc_import_library tarv_tool
rm -rf "$build/stage" "$dist/$name" "$dist/$name.zip"
cmake --install "$build" --prefix "$build/stage" --strip >/dev/null

mkdir -p "$dist/$name"
cp "$build/stage/bin/Tarv.dll" "$build/stage/bin/tarv.exe" "$build/stage/include/tarv.h" \
    "$build/stage/lib/Tarv.lib" "$build/stage/lib/Tarv.dll.a" "$dist/$name/"
version=$(sed -n 's/^project(Tarv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed "s/@VERSION@/$version/" scripts/dist-windows-README.txt | sed 's/$/\r/' >"$dist/$name/README.txt"

(cd "$dist" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "dist-windows: $dist/$name/ and $dist/$name.zip"
ls -l "$dist/$name"
