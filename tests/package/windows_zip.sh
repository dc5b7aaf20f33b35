#!/usr/bin/env bash
# Unpacks the Windows zip and uses it as its README.txt says: a C host
# built with MinGW against include\tarv.h and lib\Tarv.dll.a, run under
# Wine beside bin\Tarv.dll, and the tool from bin\.
#   windows_zip.sh ZIP
set -euo pipefail
zip=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cmake -E tar xf "$zip")
root=$(echo "$work"/tarv-*-windows-i686)
version=${root##*/tarv-}
version=${version%-windows-i686}
for file in bin/Tarv.dll bin/tarv.exe include/tarv.h lib/Tarv.dll.a lib/cmake/Tarv/TarvConfig.cmake \
    lib/pkgconfig/tarv.pc README.txt LICENSE.txt; do
    [[ -f $root/$file ]] || { echo "windows zip: $file missing" >&2; exit 1; }
done
[[ $(head -n 1 "$root/README.txt") == "Tarv $version for 32-bit Windows"$'\r' ]] ||
    { echo "windows zip: README.txt starts with $(head -n 1 "$root/README.txt")" >&2; exit 1; }
grep -q '^MIT License'$'\r''$' "$root/LICENSE.txt" || { echo "windows zip: LICENSE.txt is not the MIT licence with CRLF line ends" >&2; exit 1; }

cp "$here/consumer/consumer.c" "$root/host.c"
(cd "$root" && i686-w64-mingw32-gcc-posix host.c -Iinclude -Llib -lTarv -o bin/host.exe)
(cd "$root/bin" && wine host.exe)
[[ $(wine "$root/bin/tarv.exe" --version | tr -d '\r') == "tarv $version" ]] || { echo "windows zip: tarv.exe --version" >&2; exit 1; }
echo "windows zip: $(cd "$work" && find . -type f | wc -l) files; a host built against it runs"
