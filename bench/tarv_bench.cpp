// Throughput of every kernel, both entry shapes and directions, and of
// Sorvane in libtarv.so as a host loads it, with memcpy, the in-place
// load/store loop and the plain reference pass beside them in the same run,
// so that ratios are read from one run. Every call runs on a fresh text
// (fresh_texts.hpp) of the kind its name gives.
#include "cases.hpp"
#include "ceiling.hpp"
#include "fresh_texts.hpp"
#include "keys.hpp"
#include "loaded_library.hpp"
#include "sources.hpp"
#include "summary.hpp"

#include "cipher/dispatch.hpp"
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

// The texts of a case: fresh slices of the kind's source to encipher, of
// that source enciphered under the own key to decipher, so that deciphering
// runs on real cipher text.
FreshTexts TextsFor(TextKind kind, Direction d, std::size_t n)
{
    static std::map<std::pair<TextKind, Direction>, std::vector<unsigned char>> sources;
    std::vector<unsigned char>& source = sources[{kind, d}];
    if (source.empty()) {
        source = Generate(kind, SourceBytes);
        if (d == Direction::Decipher) {
            const std::vector<unsigned char> plain = source;
            RunCopyPass(Direction::Encipher, plain.data(), source.data(), SourceBytes, OwnRows);
        }
    }
    return FreshTexts(source, n);
}

// Runs call(text, i) on the i-th fresh text of the pool, one per iteration;
// when all have been used, the pool is copied in again with the timer
// stopped.
template <typename Call>
void OnFreshTexts(benchmark::State& state, FreshTexts& texts, Call call)
{
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == texts.Count()) {
            state.PauseTiming();
            texts.Refill();
            state.ResumeTiming();
            next = 0;
        }
        call(texts.Text(next), next);
        ++next;
        benchmark::ClobberMemory();
    }
}

void Report(benchmark::State& state, std::size_t n)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

// A kernel's in-place pass, or one of its store plans' (Kernel::StorePlans).
void KernelInPlace(benchmark::State& state, const InPlacePass (*passes)[2], Direction d, TextKind kind)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FreshTexts texts = TextsFor(kind, d, n);
    const KeyRows rows = OwnRows;
    const InPlacePass pass = (*passes)[static_cast<int>(d)];
    OnFreshTexts(state, texts, [&](unsigned char* text, std::size_t) { pass(text, n, rows); });
    Report(state, n);
}

void KernelCopy(benchmark::State& state, const Kernel* kernel, Direction d, TextKind kind)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FreshTexts texts = TextsFor(kind, d, n);
    std::vector<unsigned char> out(texts.Count() * n);
    const KeyRows rows = OwnRows;
    const CopyPass pass = kernel->Copy[static_cast<int>(d)];
    OnFreshTexts(state, texts, [&](unsigned char* text, std::size_t i) { pass(text, out.data() + i * n, n, rows); });
    Report(state, n);
}

void CallSorvane(benchmark::State& state, SorvaneFunction sorvane, const char* key, Direction d, TextKind kind)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FreshTexts texts = TextsFor(kind, d, n);
    const char* mode = d == Direction::Encipher ? TARV_MODE_ENCRYPT : TARV_MODE_DECRYPT;
    const auto length = static_cast<std::int32_t>(n);
    // ORed and checked after the loop: a refused call is still reported,
    // without a branch in every iteration.
    std::int32_t results = TARV_OK;
    OnFreshTexts(state, texts, [&](unsigned char* text, std::size_t) {
        results |= sorvane(reinterpret_cast<char*>(text), length, mode, key);
    });
    if (results != TARV_OK)
        state.SkipWithError("Sorvane refused the call");
    Report(state, n);
}

void PlainPass(benchmark::State& state, Direction d, TextKind kind)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FreshTexts texts = TextsFor(kind, d, n);
    OnFreshTexts(state, texts, [&](unsigned char* text, std::size_t) { ReferencePass(d, text, n, OwnRows); });
    Report(state, n);
}

void Memcpy(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FreshTexts texts = TextsFor(TextKind::Prose, Direction::Encipher, n);
    std::vector<unsigned char> out(texts.Count() * n);
    OnFreshTexts(state, texts,
                 [&](unsigned char* text, std::size_t i) { std::memcpy(out.data() + i * n, text, n); });
    Report(state, n);
}

// The ceiling of an in-place pass: every byte loaded and stored back, 64
// bytes at a time, with nothing to compute.
void LoadStore(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    FreshTexts texts = TextsFor(TextKind::Prose, Direction::Encipher, n);
    OnFreshTexts(state, texts, [&](unsigned char* text, std::size_t) { LoadStoreInPlace(text, n); });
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
    for (const SuiteCase& c : SuiteCases()) {
        switch (c.What) {
        case Work::Memcpy:
            Register(summary, c.Names, Sizes, Memcpy);
            break;
        case Work::LoadStore:
            Register(summary, c.Names, Sizes, LoadStore);
            break;
        case Work::Reference:
            Register(summary, c.Names, Sizes, PlainPass, c.Way, c.Kind);
            break;
        case Work::KernelInPlace:
            Register(summary, c.Names, Sizes, KernelInPlace, c.Passes, c.Way, c.Kind);
            break;
        case Work::KernelCopy:
            Register(summary, c.Names, Sizes, KernelCopy, c.Used, c.Way, c.Kind);
            break;
        case Work::Sorvane:
            Register(summary, c.Names, SorvaneSizes, CallSorvane, sorvane, c.Key, c.Way, c.Kind);
            break;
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
