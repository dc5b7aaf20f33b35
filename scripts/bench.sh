#!/usr/bin/env bash
# Builds both benchmark programs optimised and runs them on this machine in
# one go:
#   1. the Linux suite (Google Benchmark): every kernel, and Sorvane in
#      libtarv.so as a host loads it, with the ratios of its run;
#   2. the DLL's suite: Sorvane in Tarv.dll under Wine, with memcpy and the
#      plain reference pass in the same program, and the same ratios, for
#      the 32-bit and then the 64-bit DLL, on the same texts;
#   3. the short calls of both libraries, in three rounds that alternate
#      between them, and the DLL's time over libtarv.so's (medians).
# Each program takes medians of five repetitions interleaved in random
# order, so that a burst of load on a shared machine spreads over many of
# them instead of spoiling one. Extra arguments go to the Linux program,
# e.g. --benchmark_filter='sorvane/.*/65536$' or --benchmark_out=run.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

linux=build/bench
windows=build/bench-windows
windows64=build/bench-windows64
cmake --preset bench >/dev/null
cmake --build --preset bench
cmake --preset bench-windows >/dev/null
cmake --build --preset bench-windows
cmake --preset bench-windows64 >/dev/null
cmake --build --preset bench-windows64

source scripts/wine.sh
wine_start
trap wine_stop EXIT

linux_bench() {
    "$linux/bench/tarv_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true "$@"
}
dll_bench() {
    (cd "$windows/bin" && wine tarv_dll_bench.exe --repetitions=5 --min_time=0.1 "$@")
}
dll64_bench() {
    (cd "$windows64/bin" && wine tarv_dll_bench.exe --repetitions=5 --min_time=0.1 "$@")
}

echo "== libtarv.so and the kernels (Linux, x86-64)"
linux_bench "$@"
echo
echo "== Tarv.dll (32-bit, under Wine)"
dll_bench
echo
echo "== Tarv.dll (64-bit, under Wine)"
dll64_bench

short='^sorvane/.*/prose/(0|16)$'
results=$linux/short-calls
rm -rf "$results" && mkdir -p "$results"
for round in 1 2 3; do
    linux_bench --benchmark_filter="$short" --results="$results/so-$round.tsv" >"$results/so-$round.log" 2>&1 ||
        { cat "$results/so-$round.log"; exit 1; }
    dll_bench --filter="$short" --results="$(pwd)/$results/dll-$round.tsv" >"$results/dll-$round.log" 2>&1 ||
        { cat "$results/dll-$round.log"; exit 1; }
done
echo
echo "== Short calls, Tarv.dll against libtarv.so (medians of 3 alternating rounds)"
awk -F '\t' '
    function median(a, b, c) { return a + b + c - (a > b ? (a > c ? a : c) : (b > c ? b : c)) \
                                             - (a < b ? (a < c ? a : c) : (b < c ? b : c)) }
    FNR == 1 { file = FILENAME; sub(/.*\//, "", file); split(file, part, /[-.]/) }
    { time[$1, part[1], part[2]] = $2; if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 } }
    END {
        for (i = 1; i <= count; ++i) {
            name = order[i]
            so = median(time[name, "so", 1], time[name, "so", 2], time[name, "so", 3])
            dll = median(time[name, "dll", 1], time[name, "dll", 2], time[name, "dll", 3])
            printf "  %-40s libtarv.so %8.1f ns  Tarv.dll %8.1f ns  = %.2fx\n", name, so, dll, dll / so
        }
    }' "$results"/so-1.tsv "$results"/so-2.tsv "$results"/so-3.tsv \
    "$results"/dll-1.tsv "$results"/dll-2.tsv "$results"/dll-3.tsv
