#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test of both builds.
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

# The whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer, then each fuzz target for a fixed time.
cmake --workflow --preset asan
cmake --workflow --preset tsan
bash scripts/fuzz.sh
