#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (the fuzz preset) and runs each for
# a fixed time, starting from its corpus in fuzz/corpus/<target>, which is
# only read: inputs found on the way go to build/fuzz/found/<target>, and an
# input that fails a check to build/fuzz/failure-<target>-*.
#   TARV_FUZZ_SECONDS  seconds per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${TARV_FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

for target in sorvane kernels; do
    found=build/fuzz/found/$target
    log=build/fuzz/$target.log
    mkdir -p "$found"
    echo "fuzz: $target for ${seconds}s"
    if ! build/fuzz/fuzz/tarv_fuzz_$target "$found" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build/fuzz/failure-$target-" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz: $target failed; the input is in build/fuzz/failure-$target-*" >&2
        exit 1
    fi
    grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added))' "$log"
done
