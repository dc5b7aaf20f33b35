#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test of both builds, builds
# the packages, runs the Debian packages' autopkgtests in a Debian root of
# their own, and checks that a second build from another folder gives the
# same bytes. Nothing outside the tree changes but the packages that
# scripts/setup.sh installs with apt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake --workflow --preset linux

source scripts/wine.sh
wine_start
trap wine_stop EXIT
# The Windows suite against the 32-bit and the 64-bit Tarv.dll.
for preset in windows windows64; do
    cmake --preset $preset
    cmake --build --preset $preset -j "$jobs"
    ctest --preset $preset -j "$jobs"
done

# The Debian packages and the Windows zips; each zip unpacked and used under
# Wine, the Debian packages checked by lintian and by their autopkgtests,
# installed, used and purged in a throwaway Debian root, never on this
# machine.
rm -rf build/packages
bash scripts/dist-debian.sh
for preset in windows-zip windows64-zip; do
    cmake --workflow --preset $preset
done
for arch in x86 x64; do
    bash tests/package/windows_zip.sh build/packages/tarv-*-windows-$arch.zip
done
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" bash tests/package/autopkgtest.sh build/debian
bash scripts/reproducible.sh

# The whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then each fuzz target for a fixed time.
cmake --workflow --preset asan
cmake --workflow --preset tsan
bash scripts/fuzz.sh

# Other processors: the suite cross-built for arm64 and s390x Linux and run
# under qemu-user, and the Debian packages cross-built for arm64, their
# shared files the same as this machine's. The AVX-512 kernel's tests on its
# real code: the suites above run them where the processor has AVX-512;
# where it lacks it, or with TARV_AVX512_UNDER_BOCHS=1, Bochs runs them.
for preset in arm64 s390x; do
    cmake --workflow --preset $preset
done
bash tests/package/multiarch.sh build/multiarch
if ! build/linux/tarv_kernel_names --supported | grep -x avx512 >/dev/null || [[ ${TARV_AVX512_UNDER_BOCHS:-0} == 1 ]]; then
    bash tests/kernels/guest/bochs.sh
fi
