#!/usr/bin/env bash
# Benchmarks, every call on a fresh text (bench/fresh_texts.hpp):
#   bench.sh [--benchmark_...]   both suites, then the chart:
#     1. the Linux suite (Google Benchmark): every kernel, and Sorvane in
#        libtarv.so as a host loads it, with the ratios of its run; extra
#        arguments go to it, e.g. --benchmark_filter='sorvane/.*/65536$';
#     2. the DLL's suite: Sorvane in Tarv.dll under Wine, with memcpy, the
#        load/store loop and the plain reference pass in the same program,
#        for the 32-bit and then the 64-bit DLL, on the same texts;
#     3. the short calls of both libraries, in three rounds that alternate
#        between them, and the DLL's time over libtarv.so's (medians);
#     4. the chart (see --chart).
#   bench.sh OLD_COMMIT [--rounds=N ...]
#     builds the library of OLD_COMMIT (its own tree and build under
#     build/old-<commit>, the library alone) and runs the side-by-side
#     harness (bench/side_by_side.cpp): libtarv.so of today's build against
#     the old one, then Tarv.dll against the old one's under Wine; each
#     row's median ratio of times, new over old. Extra arguments go to the
#     harness.
#   bench.sh --chart
#     the chart alone: GB/s against text size, 16 B to 64 MiB, encipher,
#     prose and random bytes, one line per kernel the processor runs (each
#     forced with TARV_KERNEL) and the in-place load/store ceiling, into
#     build/bench/speed.png.
# TARV_KERNEL, when set, passes through to every program and library run.
# Each suite takes medians of five repetitions interleaved in random order,
# and the harness medians of rounds, so that a burst of load on a shared
# machine spreads over many of them instead of spoiling one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

linux=build/bench
windows=build/bench-windows
windows64=build/bench-windows64
cmake --preset bench >/dev/null
cmake --build --preset bench -j8
cmake --preset bench-windows >/dev/null
cmake --build --preset bench-windows -j8
cmake --preset bench-windows64 >/dev/null
cmake --build --preset bench-windows64 -j8

source scripts/wine.sh
wine_start
trap wine_stop EXIT

harness=$linux/bench/tarv_side_by_side
library=$linux/src/libtarv.so

# The library of an older commit, built from its own tree: what the
# side-by-side harness compares today's build with.
build_old() {
    local commit=$1 old=build/old-$1
    if [[ ! -f $old/linux/src/libtarv.so || ! -f $old/windows/bin/Tarv.dll ]]; then
        rm -rf "$old" && mkdir -p "$old/source"
        git archive "$commit" | tar -x -C "$old/source"
        cmake -S "$old/source" -B "$old/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$old/linux" --target tarv -j8
        cmake -S "$old/source" -B "$old/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DCMAKE_TOOLCHAIN_FILE="$PWD/$old/source/cmake/mingw-i686.cmake" >/dev/null
        cmake --build "$old/windows" --target tarv -j8
    fi
}

side_by_side() {
    local commit old
    commit=$(git rev-parse --short=7 "$1^{commit}")
    shift
    old=build/old-$commit
    build_old "$commit"
    echo "== libtarv.so of this tree (new) against $commit (old), x86-64"
    "$harness" "$@" "$library" "$old/linux/src/libtarv.so"
    # Two copies of Tarv.dll in two folders, so that both load.
    local dlls=$windows/side-by-side
    rm -rf "$dlls" && mkdir -p "$dlls/new" "$dlls/old"
    cp "$windows/bin/Tarv.dll" "$dlls/new/"
    cp "$old/windows/bin/Tarv.dll" "$dlls/old/"
    cp "$windows/bin/tarv_side_by_side.exe" "$dlls/"
    echo
    echo "== Tarv.dll of this tree (new) against $commit (old), 32-bit, under Wine"
    (cd "$dlls" && wine tarv_side_by_side.exe "$@" new/Tarv.dll old/Tarv.dll)
}

# The kernels to chart: each one the processor runs, as the library's own
# table has them, each forced with TARV_KERNEL.
chart_kernels() {
    "$linux/tarv_kernel_names" --supported
}

chart() {
    local data=$linux/chart png=$linux/speed.png kernel
    local sizes=16,64,256,1024,4096,16384,65536,262144,1048576,4194304,16777216,67108864
    rm -rf "$data" && mkdir -p "$data"
    for kernel in $(chart_kernels); do
        echo "== chart: $kernel"
        TARV_KERNEL=$kernel "$harness" --rounds=5 --sizes=$sizes --kinds=prose,random --directions=encipher \
            --results="$data/$kernel.tsv" "$library"
    done
    # One file of size and GB/s per line of the chart and kind of text: the
    # library under each kernel, and the ceiling of the first run.
    # Not "chart_kernels | head -1": under pipefail, the kernels written
    # after head has gone would fail the script.
    local -a kernels
    mapfile -t kernels < <(chart_kernels)
    local first=${kernels[0]}
    for kind in prose random; do
        for kernel in $(chart_kernels); do
            awk -F '\t' -v kind=$kind '$1 == "library" && $2 == kind { print $4, $6 }' "$data/$kernel.tsv" \
                >"$data/$kind-$kernel.dat"
        done
        # The loop is timed once a size, on the first kind's texts.
        awk -F '\t' '$1 == "load_store" && $2 == "prose" { print $4, $6 }' "$data/$first.tsv" \
            >"$data/$kind-ceiling.dat"
    done
    local cpu plots kind kernel
    cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
    {
        echo "set terminal pngcairo size 1400,560 font ',10'"
        echo "set output '$png'"
        echo "set multiplot layout 1,2 title 'Sorvane in libtarv.so, encipher, fresh texts: $cpu'"
        echo "set logscale x 2; set logscale y 10; set grid; set xrange [12:96e6]"
        echo "set xlabel 'text size (bytes)'; set ylabel 'GB/s'"
        echo "set xtics ('16' 16, '64' 64, '256' 256, '1K' 1024, '4K' 4096, '16K' 16384, '64K' 65536," \
            "'256K' 262144, '1M' 1048576, '4M' 4194304, '16M' 16777216, '64M' 67108864)"
        echo "set yrange [0.1:400]; set key bottom right"
        for kind in prose random; do
            plots=()
            for kernel in $(chart_kernels); do
                plots+=("'$data/$kind-$kernel.dat' using 1:2 with linespoints lw 2 title '$kernel'")
            done
            plots+=("'$data/$kind-ceiling.dat' using 1:2 with lines dt 2 lw 2 lc 'black' title 'load/store in place'")
            echo "set title '$kind'"
            (IFS=,; echo "plot ${plots[*]}")
        done
        echo "unset multiplot"
    } >"$data/chart.gnuplot"
    gnuplot "$data/chart.gnuplot"
    echo "chart: $png"
}

case ${1:-} in
--chart)
    chart
    exit 0
    ;;
'' | --*) ;;
*)
    side_by_side "$@"
    exit 0
    ;;
esac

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
echo
chart
