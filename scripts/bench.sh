#!/usr/bin/env bash
# Builds the benchmark suite optimised (the bench preset) and runs it:
# medians of five repetitions, bytes per second, then the ratios of the
# run. The repetitions of all benchmarks are interleaved in random order, so
# that a burst of load on a shared machine spreads over many of them
# instead of spoiling one. Extra arguments go to the benchmark
# program, e.g. --benchmark_filter='sorvane/.*/65536$' or
# --benchmark_out=run.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset bench >/dev/null
cmake --build --preset bench
build/bench/bench/tarv_bench \
    --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.1 \
    --benchmark_enable_random_interleaving=true \
    "$@"
