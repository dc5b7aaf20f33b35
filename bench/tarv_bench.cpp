// Throughput of every kernel, both entry shapes and directions, and of
// Sorvane in libtarv.so as a host loads it, with memcpy, an in-place XOR
// pass and the plain reference pass beside them in the same run, so that
// ratios are read from one run.
#include "corpora.hpp"
#include "keys.hpp"
#include "loaded_library.hpp"
#include "summary.hpp"

#include "cipher/dispatch.hpp"
#include "cipher/kernels/store_plan.hpp"
#include "cipher/passes.hpp"
#include "cipher/reference.hpp"
#include "tarv.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tarv::bench {
namespace {

constexpr std::int64_t Sizes[] = {16, 64, 1 << 10, 64 << 10, 1 << 20, 64 << 20};
// Sorvane also with an empty text: the cost of the call alone.
constexpr std::int64_t SorvaneSizes[] = {0, 16, 64, 1 << 10, 64 << 10, 1 << 20, 64 << 20};
constexpr std::size_t LargestSize = 64 << 20;

constexpr Direction Directions[] = {Direction::Encipher, Direction::Decipher};

const char* DirectionName(Direction d)
{
    return d == Direction::Encipher ? "encipher" : "decipher";
}

// What each direction naturally runs over: the corpus itself to encipher,
// the corpus enciphered under the own key to decipher. A pass maps symbols
// to symbols and leaves everything else, so repeating it in place keeps
// which bytes change the same from one iteration to the next.
const std::vector<unsigned char>& Input(Corpus corpus, Direction d)
{
    static std::map<std::pair<Corpus, Direction>, std::vector<unsigned char>> inputs;
    auto& input = inputs[{corpus, d}];
    if (input.empty()) {
        input = Generate(corpus, LargestSize);
        if (d == Direction::Decipher) {
            const std::vector<unsigned char> plain = input;
            RunCopyPass(Direction::Encipher, plain.data(), input.data(), LargestSize, OwnRows);
        }
    }
    return input;
}

std::vector<unsigned char> Prefix(Corpus corpus, Direction d, std::size_t n)
{
    const auto& input = Input(corpus, d);
    return {input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n)};
}

void Report(benchmark::State& state, std::size_t n)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

// Under the store plan the kernel chooses per chunk, or one forced.
void KernelInPlace(benchmark::State& state, const Kernel* kernel, Direction d, Corpus corpus, StorePlan plan)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> text = Prefix(corpus, d, n);
    const KeyRows rows = OwnRows;
    const InPlacePass pass = kernel->InPlace[static_cast<int>(d)];
    ForceStorePlan(plan);
    for (auto _ : state) {
        pass(text.data(), n, rows);
        benchmark::ClobberMemory();
    }
    ForceStorePlan(StorePlan::Chosen);
    Report(state, n);
}

void KernelCopy(benchmark::State& state, const Kernel* kernel, Direction d, Corpus corpus)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<unsigned char> text = Prefix(corpus, d, n);
    std::vector<unsigned char> out(n);
    const KeyRows rows = OwnRows;
    const CopyPass pass = kernel->Copy[static_cast<int>(d)];
    for (auto _ : state) {
        pass(text.data(), out.data(), n, rows);
        benchmark::ClobberMemory();
    }
    Report(state, n);
}

void CallSorvane(benchmark::State& state, SorvaneFunction sorvane, const char* key, Direction d, Corpus corpus)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> text = Prefix(corpus, d, n);
    const char* mode = d == Direction::Encipher ? TARV_MODE_ENCRYPT : TARV_MODE_DECRYPT;
    auto* chars = reinterpret_cast<char*>(text.data());
    const auto length = static_cast<std::int32_t>(n);
    if (sorvane(chars, length, mode, key) != TARV_OK) {
        state.SkipWithError("Sorvane refused the call");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sorvane(chars, length, mode, key));
        benchmark::ClobberMemory();
    }
    Report(state, n);
}

void PlainPass(benchmark::State& state, Direction d, Corpus corpus)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> text = Prefix(corpus, d, n);
    for (auto _ : state) {
        ReferencePass(d, text.data(), n, OwnRows);
        benchmark::ClobberMemory();
    }
    Report(state, n);
}

void Memcpy(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<unsigned char> text = Prefix(Corpus::Prose, Direction::Encipher, n);
    std::vector<unsigned char> out(n);
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), n);
        benchmark::ClobberMemory();
    }
    Report(state, n);
}

// Rewrites every byte in place, 32 at a time: the cost of touching the
// memory with nothing to compute.
void XorPass(benchmark::State& state)
{
    using Bytes32 = unsigned char __attribute__((vector_size(32)));
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> text = Prefix(Corpus::Prose, Direction::Encipher, n);
    Bytes32 pattern;
    std::memset(&pattern, 0x5A, sizeof pattern);
    for (auto _ : state) {
        unsigned char* p = text.data();
        std::size_t i = 0;
        for (; i + sizeof(Bytes32) <= n; i += sizeof(Bytes32)) {
            Bytes32 block;
            std::memcpy(&block, p + i, sizeof block);
            block ^= pattern;
            std::memcpy(p + i, &block, sizeof block);
        }
        for (; i < n; ++i)
            p[i] ^= 0x5A;
        benchmark::ClobberMemory();
    }
    Report(state, n);
}

// Registers one benchmark per size, and its cases with the summary.
template <typename... Args>
void Register(Summary& summary, const Case& family, std::span<const std::int64_t> sizes,
              void (*fn)(benchmark::State&, Args...), Args... args)
{
    auto* benchmark = benchmark::RegisterBenchmark(family.Family().c_str(), fn, args...);
    for (const std::int64_t size : sizes) {
        benchmark->Arg(size);
        Case measured = family;
        measured.Size = size;
        summary.Add(measured);
    }
}

void RegisterAll(Summary& summary, SorvaneFunction sorvane)
{
    Register(summary, {"memcpy", "", "", ""}, Sizes, Memcpy);
    Register(summary, {"xor_in_place", "", "", ""}, Sizes, XorPass);
    for (const Corpus corpus : Corpora) {
        const std::string c(CorpusName(corpus));
        for (const Direction d : Directions) {
            const std::string dir = DirectionName(d);
            Register(summary, {"reference", dir, "", c}, Sizes, PlainPass, d, corpus);
            for (const Kernel* kernel : SupportedKernels()) {
                const std::string k = std::string("kernel/") + kernel->Name;
                Register(summary, {k, dir, "in_place", c}, Sizes, KernelInPlace, kernel, d, corpus,
                         StorePlan::Chosen);
                if (kernel->Needs != 0)
                    for (const StorePlan plan : {StorePlan::Pieces, StorePlan::Words})
                        Register(summary, {k, dir, std::string("in_place_") + StorePlanName(plan), c}, Sizes,
                                 KernelInPlace, kernel, d, corpus, plan);
                Register(summary, {k, dir, "copy", c}, Sizes, KernelCopy, kernel, d, corpus);
            }
            Register(summary, {"sorvane/own_key", dir, "", c}, SorvaneSizes, CallSorvane, sorvane, OwnKey, d,
                     corpus);
            Register(summary, {"sorvane/default_key", dir, "", c}, SorvaneSizes, CallSorvane, sorvane,
                     TARV_KEY_DEFAULT, d, corpus);
        }
    }
}

// Google Benchmark's console output, keeping each case's median (or only)
// result for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter(OutputOptions options, Summary& summary) : ConsoleReporter(options), summary_(summary) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            const auto rate = run.counters.find("bytes_per_second");
            summary_.Record(run.run_name.function_name + "/" + run.run_name.args,
                            {run.GetAdjustedRealTime(), rate == run.counters.end() ? 0.0 : rate->second.value});
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    Summary& summary_;
};

// --results=FILE, the program's own flag, taken out before the benchmark
// library reads the rest.
std::string TakeResultsFlag(int& argc, char** argv)
{
    constexpr std::string_view Flag = "--results=";
    std::string file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, Flag.size()) == Flag)
            file = argument.substr(Flag.size());
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return file;
}

// A default-key file of the benchmark's own for "#DEFAULT", readable by
// its owner only, as the library requires; removed at the end of the run.
class InstalledDefaultKey {
public:
    InstalledDefaultKey()
        : folder_(std::filesystem::temp_directory_path() / ("tarv-bench-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        const auto file = folder_ / "default.key";
        std::ofstream(file) << InstalledKey << '\n';
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        setenv("TARV_DEFAULT_KEY_FILE", file.c_str(), 1);
    }
    InstalledDefaultKey(const InstalledDefaultKey&) = delete;
    InstalledDefaultKey& operator=(const InstalledDefaultKey&) = delete;
    ~InstalledDefaultKey() { std::filesystem::remove_all(folder_); }

private:
    std::filesystem::path folder_;
};

} // namespace
} // namespace tarv::bench

int main(int argc, char** argv)
{
    const std::string resultsFile = tarv::bench::TakeResultsFlag(argc, argv);
    const tarv::bench::InstalledDefaultKey key;
    tarv::bench::Summary summary;
    tarv::bench::RegisterAll(summary, tarv::bench::LoadSorvane(TARV_LIBRARY_PATH));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tarv::bench::SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                                : benchmark::ConsoleReporter::OO_None,
                                          summary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary.Print(std::cout);
    if (!resultsFile.empty()) {
        std::ofstream results(resultsFile);
        summary.WriteResults(results);
    }
    benchmark::Shutdown();
    return 0;
}
