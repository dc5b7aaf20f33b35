// Two builds of the library in one process, timed in alternating rounds on
// the same fresh texts: libtarv.so twice (dlopen, local and deep binding)
// or, built with mingw and run under Wine, Tarv.dll from two folders. On a
// shared machine the time of one call drifts by more than the difference
// being measured, but the two builds' times in one round drift together,
// so each round gives a ratio of times (new over old) and the medians of
// the rounds are reported. With one library, its times alone: what
// scripts/bench.sh charts. The in-place load/store loop and memcpy run on
// the same texts in the same rounds: the ceilings the rates are read
// against.
//   tarv_side_by_side [--rounds=N] [--sizes=16,64,...] [--kinds=KIND,...]
//                     [--directions=encipher,decipher] [--results=FILE] NEW_LIBRARY [OLD_LIBRARY]
// Both libraries read the environment as usual: TARV_KERNEL (where they know
// it) picks the kernel of both.
#include "ceiling.hpp"
#include "fresh_texts.hpp"
#include "keys.hpp"
#include "loaded_library.hpp"
#include "sources.hpp"

#include "cipher/kernel.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::bench {
namespace {

struct Options {
    int Rounds = 11;
    std::vector<std::size_t> Sizes{16, 64, 256, 4 << 10, 64 << 10, 1 << 20};
    std::vector<TextKind> Kinds{std::begin(TimedKinds), std::end(TimedKinds)};
    std::vector<Direction> Ways{std::begin(Directions), std::end(Directions)};
    std::string ResultsFile;
    std::vector<std::string> Libraries; // new, then old
};

// The names, comma-separated, as --kinds and --directions take them.
template <typename Item, std::size_t Count, typename Name>
std::string Names(const Item (&items)[Count], Name name)
{
    std::string names;
    for (const Item item : items) {
        if (!names.empty())
            names += ',';
        names += name(item);
    }
    return names;
}

[[noreturn]] void Usage(const char* why)
{
    std::fprintf(stderr,
                 "tarv_side_by_side: %s\n"
                 "usage: tarv_side_by_side [--rounds=N] [--sizes=16,64,...] [--kinds=%s]\n"
                 "                         [--directions=%s] [--results=FILE] NEW_LIBRARY [OLD_LIBRARY]\n",
                 why, Names(TimedKinds, TextKindName).c_str(), Names(Directions, DirectionName).c_str());
    std::exit(2);
}

std::vector<std::string> Split(std::string_view list)
{
    std::vector<std::string> items;
    std::stringstream stream{std::string(list)};
    for (std::string item; std::getline(stream, item, ',');)
        items.push_back(item);
    return items;
}

std::optional<TextKind> KindNamed(std::string_view name)
{
    for (const TextKind kind : TimedKinds)
        if (TextKindName(kind) == name)
            return kind;
    return std::nullopt;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto value = [&](std::string_view flag) -> std::optional<std::string_view> {
            if (argument.substr(0, flag.size()) != flag)
                return std::nullopt;
            return argument.substr(flag.size());
        };
        if (const auto v = value("--rounds=")) {
            options.Rounds = std::atoi(std::string(*v).c_str());
            if (options.Rounds < 1)
                Usage("--rounds needs a count of at least 1");
        } else if (const auto v = value("--sizes=")) {
            options.Sizes.clear();
            for (const std::string& size : Split(*v)) {
                const long long bytes = std::atoll(size.c_str());
                if (bytes < 1 || bytes > INT32_MAX)
                    Usage("each size is a byte count from 1 to 2^31-1");
                options.Sizes.push_back(static_cast<std::size_t>(bytes));
            }
        } else if (const auto v = value("--kinds=")) {
            options.Kinds.clear();
            for (const std::string& name : Split(*v)) {
                const auto kind = KindNamed(name);
                if (!kind)
                    Usage("unknown kind of text");
                options.Kinds.push_back(*kind);
            }
        } else if (const auto v = value("--directions=")) {
            options.Ways.clear();
            for (const std::string& name : Split(*v)) {
                const auto named = std::find_if(std::begin(Directions), std::end(Directions),
                                                [&](Direction d) { return name == DirectionName(d); });
                if (named == std::end(Directions))
                    Usage("unknown direction");
                options.Ways.push_back(*named);
            }
        } else if (const auto v = value("--results=")) {
            options.ResultsFile = *v;
        } else if (argument.substr(0, 2) == "--") {
            Usage("unknown option");
        } else {
            options.Libraries.emplace_back(argument);
        }
    }
    if (options.Libraries.empty() || options.Libraries.size() > 2)
        Usage("one or two libraries");
    return options;
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value below which a share q of the values lie, interpolated.
double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// What is timed on a pool of texts: a library's Sorvane, or a baseline.
struct Subject {
    std::string Name; // new, old, load_store, memcpy
    SorvaneFunction Sorvane = nullptr;
};

class Row {
public:
    // Texts of n bytes of the source: the kind of text to encipher, or that
    // enciphered under the own key to decipher.
    Row(const std::vector<unsigned char>& source, std::size_t n, Direction way)
        : texts_(source, n), n_(n), mode_(way == Direction::Encipher ? TARV_MODE_ENCRYPT : TARV_MODE_DECRYPT),
          copies_(texts_.Count() * n)
    {
    }

    // Nanoseconds per call of one pass over each of the fills' pools, the
    // copying in of each fill untimed.
    double Time(const Subject& subject, std::size_t firstFill, std::size_t fills)
    {
        Clock::duration elapsed{};
        for (std::size_t fill = firstFill; fill < firstFill + fills; ++fill) {
            texts_.Fill(fill);
            const Clock::time_point start = Clock::now();
            Pass(subject);
            elapsed += Clock::now() - start;
        }
        const double calls = static_cast<double>(fills * texts_.Count());
        return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
    }

    // The pool after one pass of the library over the fill's texts.
    std::vector<unsigned char> Output(SorvaneFunction sorvane, std::size_t fill)
    {
        texts_.Fill(fill);
        Pass({"", sorvane});
        return {texts_.Text(0), texts_.Text(texts_.Count())};
    }

private:
    void Pass(const Subject& subject)
    {
        const std::size_t count = texts_.Count();
        if (subject.Sorvane != nullptr) {
            const auto length = static_cast<std::int32_t>(n_);
            std::int32_t results = TARV_OK;
            for (std::size_t i = 0; i < count; ++i)
                results |= subject.Sorvane(reinterpret_cast<char*>(texts_.Text(i)), length, mode_, OwnKey);
            if (results != TARV_OK) {
                std::fprintf(stderr, "tarv_side_by_side: Sorvane refused a call\n");
                std::exit(1);
            }
        } else if (subject.Name == "memcpy") {
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(copies_.data() + i * n_, texts_.Text(i), n_);
                asm volatile("" : : "r"(copies_.data()) : "memory");
            }
        } else {
            for (std::size_t i = 0; i < count; ++i)
                LoadStoreInPlace(texts_.Text(i), n_);
        }
        asm volatile("" : : "r"(texts_.Text(0)) : "memory");
    }

    FreshTexts texts_;
    std::size_t n_;
    const char* mode_;
    std::vector<unsigned char> copies_;
};

struct Measured {
    std::map<std::string, std::vector<double>> Nanoseconds; // per subject, one per round
    std::vector<double> Ratios;                             // new over old, one per round
};

// Fills of a pool that one measurement times, so that it covers at least
// this many bytes of text: a pool of 1 MiB calls holds only a few.
constexpr std::size_t BytesPerMeasurement = 16 << 20;

std::size_t FillsFor(std::size_t n)
{
    const std::size_t pool = FreshTexts::CountFor(n) * FreshTexts::StrideFor(n);
    return std::max<std::size_t>(1, (BytesPerMeasurement + pool - 1) / pool);
}

std::string SizeName(std::size_t n)
{
    if (n >= (1 << 20) && n % (1 << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    if (n >= (1 << 10) && n % (1 << 10) == 0)
        return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " B";
}

} // namespace
} // namespace tarv::bench

int main(int argc, char** argv)
{
    using namespace tarv;
    using namespace tarv::bench;
    const Options options = ParseOptions(argc, argv);
    const bool sideBySide = options.Libraries.size() == 2;
    std::vector<Subject> libraries;
    for (std::size_t i = 0; i < options.Libraries.size(); ++i)
        libraries.push_back({i == 0 ? "new" : "old", LoadSorvane(options.Libraries[i].c_str())});
    if (sideBySide && libraries[0].Sorvane == libraries[1].Sorvane) {
        std::fprintf(stderr, "tarv_side_by_side: both paths loaded the same library; give two files\n");
        return 2;
    }

    const char* kernel = std::getenv("TARV_KERNEL");
    std::printf("new: %s\n", options.Libraries[0].c_str());
    if (sideBySide)
        std::printf("old: %s\n", options.Libraries[1].c_str());
    std::printf("TARV_KERNEL: %s\n", kernel != nullptr ? kernel : "(not set: each library dispatches)");
    std::printf("load/store ceiling: %s vectors; %d rounds, medians; texts fresh from pools of %zu MiB\n\n",
                LoadStoreWidth(), options.Rounds, FreshTexts::PoolBytes >> 20);
    if (sideBySide)
        std::printf("%-9s %-9s %8s %12s %10s %12s %10s %8s %15s\n", "kind", "direction", "size", "new ns/call",
                    "new GB/s", "old ns/call", "old GB/s", "new/old", "(quartiles)");
    else
        std::printf("%-9s %-9s %8s %12s %10s\n", "kind", "direction", "size", "ns/call", "GB/s");

    std::ofstream results;
    if (!options.ResultsFile.empty())
        results.open(options.ResultsFile);
    const auto record = [&](const std::string& subject, const std::string& kind, const char* direction,
                            std::size_t n, double ns) {
        if (results.is_open())
            results << subject << '\t' << kind << '\t' << direction << '\t' << n << '\t' << ns << '\t'
                    << static_cast<double>(n) / ns << '\n';
    };

    for (const TextKind timed : options.Kinds) {
        const std::vector<unsigned char> plain = Generate(timed, SourceBytes);
        const std::string kind(TextKindName(timed));
        for (const Direction way : options.Ways) {
            const char* direction = DirectionName(way);
            std::vector<unsigned char> source = plain;
            if (way == Direction::Decipher)
                libraries[0].Sorvane(reinterpret_cast<char*>(source.data()), static_cast<std::int32_t>(source.size()),
                                     TARV_MODE_ENCRYPT, OwnKey);
            for (const std::size_t n : options.Sizes) {
                const std::size_t fills = FillsFor(n);
                Row row(source, n, way);
                // Both builds give the same texts, and the first pass of
                // each pages in its code and the pools.
                if (sideBySide && row.Output(libraries[0].Sorvane, 0) != row.Output(libraries[1].Sorvane, 0)) {
                    std::fprintf(stderr, "tarv_side_by_side: the libraries' texts differ (%s, %s, %zu B)\n",
                                 kind.c_str(), direction, n);
                    return 1;
                }
                std::vector<Subject> subjects = libraries;
                // The ceilings once per size, on the first kind and direction.
                const bool ceilings = timed == options.Kinds.front() && way == options.Ways.front();
                if (ceilings) {
                    subjects.push_back({"load_store", nullptr});
                    subjects.push_back({"memcpy", nullptr});
                }
                Measured measured;
                for (int round = 0; round < options.Rounds; ++round) {
                    // Alternate which build goes first, so that neither
                    // always meets the caches the other one left.
                    if (round % 2 != 0)
                        std::swap(subjects[0], subjects[sideBySide ? 1 : 0]);
                    const std::size_t firstFill = 1 + static_cast<std::size_t>(round) * fills;
                    for (const Subject& subject : subjects)
                        measured.Nanoseconds[subject.Name].push_back(row.Time(subject, firstFill, fills));
                    if (round % 2 != 0)
                        std::swap(subjects[0], subjects[sideBySide ? 1 : 0]);
                    if (sideBySide)
                        measured.Ratios.push_back(measured.Nanoseconds["new"].back() /
                                                  measured.Nanoseconds["old"].back());
                }
                const double mine = Median(measured.Nanoseconds["new"]);
                const auto rate = [n](double ns) { return static_cast<double>(n) / ns; };
                record(sideBySide ? "new" : "library", kind, direction, n, mine);
                if (sideBySide) {
                    const double old = Median(measured.Nanoseconds["old"]);
                    record("old", kind, direction, n, old);
                    std::printf("%-9s %-9s %8s %12.1f %10.2f %12.1f %10.2f %8.3f %7.3f-%.3f\n", kind.c_str(),
                                direction, SizeName(n).c_str(), mine, rate(mine), old, rate(old),
                                Median(measured.Ratios), Quantile(measured.Ratios, 0.25),
                                Quantile(measured.Ratios, 0.75));
                } else {
                    std::printf("%-9s %-9s %8s %12.1f %10.2f\n", kind.c_str(), direction, SizeName(n).c_str(), mine,
                                rate(mine));
                }
                if (ceilings)
                    for (const char* baseline : {"load_store", "memcpy"}) {
                        const double ns = Median(measured.Nanoseconds[baseline]);
                        record(baseline, kind, direction, n, ns);
                        std::printf("  %-17s %8s %12.1f %10.2f\n",
                                    std::string_view(baseline) == "memcpy" ? "memcpy" : "load/store in place",
                                    SizeName(n).c_str(), ns, rate(ns));
                    }
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
