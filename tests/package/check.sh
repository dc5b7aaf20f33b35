#!/usr/bin/env bash
# Installs a built tree, moves the installation elsewhere, and builds and
# runs a fresh consumer project against it with find_package(Tarv CONFIG)
# (with the shared library, and on Linux with libtarv.a as well) and with
# pkg-config.
#   check.sh BUILD_DIR WORK_DIR C_COMPILER [TOOLCHAIN_FILE]
# With a toolchain file (a cross build) the programs run under TARV_RUN, the
# build's emulator: Wine for Windows, qemu-user for Linux on other processors.
set -euo pipefail
build=$1 work=$2 cc=$3 toolchain=${4:-}
read -r -a run <<<"${TARV_RUN:-}"
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
prefix=$work/moved

exe=
if [[ -e $prefix/bin/tarv.exe ]]; then
    exe=.exe
    export WINEPATH="$(winepath -w "$prefix/bin")"
else
    library=$(find "$prefix" -name 'libtarv.so.*' | head -n 1)
    export LD_LIBRARY_PATH="$(dirname "$library")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi

echo "== find_package(Tarv CONFIG)"
configure=(cmake -S "$here/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
# The cross toolchain searches only its own root for packages; the
# package's folder is named instead.
[[ -n $toolchain ]] && configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTarv_DIR="$(dirname "$(find "$prefix" -name TarvConfig.cmake)")")
"${configure[@]}" >/dev/null
cmake --build "$work/cmake"
"${run[@]}" "$work/cmake/consumer$exe"
if [[ -z $exe ]]; then
    echo "== find_package(Tarv CONFIG), Tarv::tarv_static"
    if readelf -d "$work/cmake/consumer_static" | grep -q 'NEEDED.*libtarv'; then
        echo "consumer_static loads libtarv.so instead of holding libtarv.a" >&2
        exit 1
    fi
    env -u LD_LIBRARY_PATH "${run[@]}" "$work/cmake/consumer_static"
fi

echo "== pkg-config"
pc=$(find "$prefix" -name tarv.pc)
export PKG_CONFIG_LIBDIR=$(dirname "$pc")
unset PKG_CONFIG_PATH
reported=$(pkg-config --variable=prefix tarv)
[[ $(cd "$reported" && pwd) == "$prefix" ]] || { echo "tarv.pc gives prefix $reported, not $prefix" >&2; exit 1; }
read -r -a flags <<<"$(pkg-config --cflags --libs tarv)"
"$cc" "$here/consumer/consumer.c" "${flags[@]}" -o "$work/consumer-pc$exe"
"${run[@]}" "$work/consumer-pc$exe"
if [[ -z $toolchain ]]; then
    # As the README builds a host against a private prefix: the rpath finds
    # libtarv.so.1 where no LD_LIBRARY_PATH says.
    echo "== pkg-config, -Wl,-rpath"
    "$cc" "$here/consumer/consumer.c" "${flags[@]}" -Wl,-rpath,"$(pkg-config --variable=libdir tarv)" \
        -o "$work/consumer-rpath"
    env -u LD_LIBRARY_PATH "$work/consumer-rpath"
fi

echo "== installed tool"
"${run[@]}" "$prefix/bin/tarv$exe" --version
