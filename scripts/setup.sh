#!/usr/bin/env bash
# Installs the packages the project needs on Debian 12; does nothing
# (quickly) when all of them are already there.
#   setup.sh               everything: builds, tests, benchmarks, fuzzers
#   setup.sh --build-only  only what the builds without tests need
#                          (-DBUILD_TESTING=OFF: the library, the tool and
#                          the packages, for Linux and for Windows)
set -euo pipefail

build_packages=(
    cmake ninja-build make g++ binutils libcli11-dev pkg-config dpkg-dev file git
    # The Debian packages are built from debian/ by dpkg-buildpackage, which
    # asks for build-essential.
    build-essential debhelper fakeroot
    # python3-tarv is built with pybuild's pyproject plugin.
    dh-python pybuild-plugin-pyproject python3-all python3-setuptools
    # llvm-dlltool, llvm-mc and llvm-lib make Tarv.lib for MSVC-ABI linkers.
    llvm
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
)
test_packages=(
    # clang-tools-14 has clang-cl, for the MSVC-ABI host of tests/msvc.
    clang clang-tools-14 libclang-rt-14-dev lld python3 acl
    # The installed packages are tested in a Debian root of their own.
    mmdebstrap
    googletest libgtest-dev libbenchmark-dev
    # scripts/bench.sh charts its results.
    gnuplot-nox
    man-db bash-completion zsh lintian
    # The Python package's tests, and its wheel built and installed into a venv.
    python3-pytest python3-build python3-venv
    wine wine32:i386 wine64
    # The suite cross-built for arm64 and s390x Linux and run under
    # qemu-user, and the Debian packages cross-built for arm64, whose
    # dependencies dpkg-shlibdeps reads from the arm64 libraries' packages.
    g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user crossbuild-essential-arm64
    libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64
    # The AVX-512 kernel's tests under Bochs where the processor lacks it
    # (tests/kernels/guest/bochs.sh): the emulator, and the tools that make
    # the guest's initramfs and boot CD.
    bochs bochsbios vgabios bochs-term cpio genisoimage isolinux syslinux-common
)

case ${1:-} in
'') packages=("${build_packages[@]}" "${test_packages[@]}") ;;
--build-only) packages=("${build_packages[@]}") ;;
*)
    echo "usage: setup.sh [--build-only]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
for architecture in i386 arm64; do
    if [[ " ${missing[*]} " == *:$architecture\ * ]] && ! dpkg --print-foreign-architectures | grep -qx $architecture; then
        "${sudo[@]}" dpkg --add-architecture $architecture
    fi
done
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
