// Sorvane in Tarv.dll as a Windows host loads it, run under Wine, with
// memcpy, the in-place load/store loop and the plain reference pass
// compiled into this program beside it, every call on a fresh text:
// the same cases (cases.hpp) and summary as the Linux suite. The kernels,
// in place under each store plan and into a copy, are the DLL's own
// objects linked into this program, since the DLL exports Sorvane alone.
// Google Benchmark is not built for MinGW, so this program times itself:
// each case in batches long enough for the clock, repetitions in a fixed
// random order across all cases, the median kept.
//   tarv_dll_bench [--repetitions=5] [--min_time=0.1] [--filter=REGEX] [--results=FILE]
#include "cases.hpp"
#include "ceiling.hpp"
#include "fresh_texts.hpp"
#include "keys.hpp"
#include "loaded_library.hpp"
#include "sources.hpp"
#include "summary.hpp"

#include "cipher/dispatch.hpp"
#include "cipher/reference.hpp"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::bench {
namespace {

constexpr std::int64_t Sizes[] = {16, 64, 1 << 10, 64 << 10, 1 << 20};
constexpr std::int64_t SorvaneSizes[] = {0, 16, 64, 1 << 10, 64 << 10, 1 << 20};

struct Options {
    int Repetitions = 5;
    double MinSeconds = 0.1;
    std::string Filter = ".*";
    std::string ResultsFile;
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto value = [&](std::string_view flag) -> const char* {
            return argument.substr(0, flag.size()) == flag ? argv[i] + flag.size() : nullptr;
        };
        if (const char* v = value("--repetitions="))
            options.Repetitions = std::max(1, std::atoi(v));
        else if (const char* v = value("--min_time="))
            options.MinSeconds = std::atof(v);
        else if (const char* v = value("--filter="))
            options.Filter = v;
        else if (const char* v = value("--results="))
            options.ResultsFile = v;
        else {
            std::fprintf(stderr, "tarv_dll_bench: unknown argument %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

double Seconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// Keeps the compiler from dropping or merging stores to p.
void Touched(void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

// A case and the loop that runs it a given number of times, returning the
// seconds that those calls took.
struct Timed {
    Case Measured;
    std::function<double(std::int64_t)> Run;
    std::int64_t Iterations = 0;
    std::vector<double> Nanoseconds;
};

// The fresh texts of a case, as in the Linux suite: slices of the kind's
// source to encipher, of that source enciphered under the own key to
// decipher. Each run
// of the case gets a pool of its own, a fill after the run before's, and
// drops it at the end, as the many cases' pools would not all fit into the
// address space of a 32-bit process.
class CaseTexts {
public:
    CaseTexts(TextKind kind, Direction d, std::size_t n) : kind_(kind), direction_(d), n_(n) {}

    // Runs call(text, i) on iterations fresh texts, the i-th text of the
    // pool each, and returns the seconds the calls took; the pool is copied
    // in again, untimed, whenever its texts have all been used. The count
    // is 32 bits, which the 32-bit build keeps in one register: a 64-bit
    // one takes two and a compare of both halves, as much as a part of the
    // shortest call being measured.
    template <typename Call>
    double Time(std::int64_t iterations, Call call)
    {
        FreshTexts texts = Texts();
        std::size_t next = 0;
        double seconds = 0;
        while (iterations > 0) {
            if (next == texts.Count()) {
                texts.Refill();
                ++fill_;
                next = 0;
            }
            const auto batch = static_cast<std::uint32_t>(std::min<std::int64_t>(iterations, texts.Count() - next));
            const double start = Seconds();
            for (std::uint32_t i = 0; i < batch; ++i) {
                unsigned char* text = texts.Text(next + i);
                call(text, next + i);
                Touched(text);
            }
            seconds += Seconds() - start;
            next += batch;
            iterations -= batch;
        }
        ++fill_;
        return seconds;
    }

private:
    FreshTexts Texts() const
    {
        static std::map<std::pair<TextKind, Direction>, std::vector<unsigned char>> sources;
        std::vector<unsigned char>& source = sources[{kind_, direction_}];
        if (source.empty()) {
            source = Generate(kind_, SourceBytes);
            if (direction_ == Direction::Decipher)
                ActiveKernel().InPlace[static_cast<int>(Direction::Encipher)](source.data(), source.size(), OwnRows);
        }
        return FreshTexts(source, n_, fill_);
    }

    TextKind kind_;
    Direction direction_;
    std::size_t n_;
    std::size_t fill_ = 0;
};

class Cases {
public:
    explicit Cases(SorvaneFunction sorvane) : sorvane_(sorvane) {}

    void RegisterAll(Summary& summary)
    {
        for (const SuiteCase& c : SuiteCases()) {
            const auto sizes = c.What == Work::Sorvane ? std::span<const std::int64_t>(SorvaneSizes)
                                                       : std::span<const std::int64_t>(Sizes);
            for (const std::int64_t size : sizes) {
                Case measured = c.Names;
                measured.Size = size;
                Add(summary, measured, RunOf(c, size));
            }
        }
    }

    std::vector<Timed>& All() { return cases_; }

private:
    using Run = std::function<double(std::int64_t)>;

    Run RunOf(const SuiteCase& c, std::int64_t size)
    {
        switch (c.What) {
        case Work::Memcpy:
            return Memcpy(size);
        case Work::LoadStore:
            return LoadStore(size);
        case Work::Reference:
            return Reference(c.Kind, c.Way, size);
        case Work::KernelInPlace:
            return KernelInPlace(*c.Passes, c.Kind, c.Way, size);
        case Work::KernelCopy:
            return KernelCopy(*c.Used, c.Kind, c.Way, size);
        case Work::Sorvane:
            return CallSorvane(c.Key, c.Kind, c.Way, size);
        }
        return {};
    }

    void Add(Summary& summary, const Case& measured, Run run)
    {
        summary.Add(measured);
        cases_.push_back({measured, std::move(run), 0, {}});
    }

    static Run Memcpy(std::int64_t size)
    {
        const auto n = static_cast<std::size_t>(size);
        auto texts = std::make_shared<CaseTexts>(TextKind::Prose, Direction::Encipher, n);
        return [texts, n](std::int64_t iterations) {
            std::vector<unsigned char> out(FreshTexts::CountFor(n) * n);
            unsigned char* to = out.data();
            return texts->Time(iterations, [&](unsigned char* text, std::size_t i) {
                std::memcpy(to + i * n, text, n);
                Touched(to);
            });
        };
    }

    // The ceiling of an in-place pass: every byte loaded and stored back, 64
    // bytes at a time, with nothing to compute.
    static Run LoadStore(std::int64_t size)
    {
        const auto n = static_cast<std::size_t>(size);
        auto texts = std::make_shared<CaseTexts>(TextKind::Prose, Direction::Encipher, n);
        return [texts, n](std::int64_t iterations) {
            return texts->Time(iterations, [&](unsigned char* text, std::size_t) { LoadStoreInPlace(text, n); });
        };
    }

    static Run Reference(TextKind kind, Direction d, std::int64_t size)
    {
        const auto n = static_cast<std::size_t>(size);
        auto texts = std::make_shared<CaseTexts>(kind, d, n);
        return [texts, n, d](std::int64_t iterations) {
            return texts->Time(iterations,
                               [&](unsigned char* text, std::size_t) { ReferencePass(d, text, n, OwnRows); });
        };
    }

    // A kernel's in-place pass, or one of its store plans' (Kernel::StorePlans).
    static Run KernelInPlace(const InPlacePass (&passes)[2], TextKind kind, Direction d, std::int64_t size)
    {
        const auto n = static_cast<std::size_t>(size);
        auto texts = std::make_shared<CaseTexts>(kind, d, n);
        const InPlacePass pass = passes[static_cast<int>(d)];
        return [texts, n, pass](std::int64_t iterations) {
            return texts->Time(iterations, [&](unsigned char* text, std::size_t) { pass(text, n, OwnRows); });
        };
    }

    static Run KernelCopy(const Kernel& kernel, TextKind kind, Direction d, std::int64_t size)
    {
        const auto n = static_cast<std::size_t>(size);
        auto texts = std::make_shared<CaseTexts>(kind, d, n);
        const CopyPass pass = kernel.Copy[static_cast<int>(d)];
        return [texts, n, pass](std::int64_t iterations) {
            std::vector<unsigned char> out(FreshTexts::CountFor(n) * n);
            unsigned char* to = out.data();
            return texts->Time(iterations, [&](unsigned char* text, std::size_t i) {
                pass(text, to + i * n, n, OwnRows);
                Touched(to);
            });
        };
    }

    Run CallSorvane(const char* key, TextKind kind, Direction d, std::int64_t size)
    {
        const auto n = static_cast<std::size_t>(size);
        auto texts = std::make_shared<CaseTexts>(kind, d, n);
        const char* mode = d == Direction::Encipher ? TARV_MODE_ENCRYPT : TARV_MODE_DECRYPT;
        const SorvaneFunction sorvane = sorvane_;
        return [texts, n, mode, key, sorvane](std::int64_t iterations) {
            // The results are ORed and checked after the loop: a refused
            // call is still reported, without a branch in every iteration.
            const auto length = static_cast<std::int32_t>(n);
            std::int32_t results = TARV_OK;
            const double seconds = texts->Time(iterations, [&](unsigned char* text, std::size_t) {
                results |= sorvane(reinterpret_cast<char*>(text), length, mode, key);
            });
            if (results != TARV_OK) {
                std::fprintf(stderr, "tarv_dll_bench: Sorvane refused the call (key %s)\n", key);
                std::exit(1);
            }
            return seconds;
        };
    }

    SorvaneFunction sorvane_;
    std::vector<Timed> cases_;
};

// Enough iterations for one batch to take at least minSeconds, counted
// after a first untimed call has made the case's text.
std::int64_t Calibrate(const Timed& timed, double minSeconds)
{
    timed.Run(1);
    std::int64_t iterations = 1;
    for (;;) {
        const double elapsed = timed.Run(iterations);
        if (elapsed >= minSeconds)
            return iterations;
        if (elapsed >= minSeconds / 10)
            return static_cast<std::int64_t>(static_cast<double>(iterations) * minSeconds / elapsed * 1.1) + 1;
        iterations *= 10;
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The SID of the user running the program, as SDDL text.
std::wstring UserSid()
{
    HANDLE token = nullptr;
    unsigned char buffer[256];
    DWORD size = 0;
    wchar_t* text = nullptr;
    std::wstring sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        sid = text;
    LocalFree(text);
    if (token != nullptr)
        CloseHandle(token);
    return sid;
}

// A default-key file of the benchmark's own for "#DEFAULT", readable by its
// user, SYSTEM and Administrators only (given when the file is created, as
// tarv keygen does), removed at the end of the run.
class InstalledDefaultKey {
public:
    InstalledDefaultKey()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"tarv-bench-" + std::to_wstring(GetCurrentProcessId());
        file_ = folder_ + L"\\Tarv.key";
        CreateDirectoryW(folder_.c_str(), nullptr);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        const std::wstring access = L"D:P(A;;FA;;;" + UserSid() + L")(A;;FA;;;SY)(A;;FA;;;BA)";
        ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                             &attributes.lpSecurityDescriptor, nullptr);
        const HANDLE handle = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        LocalFree(attributes.lpSecurityDescriptor);
        DWORD written = 0;
        const std::string line = std::string(InstalledKey) + "\r\n";
        if (handle == INVALID_HANDLE_VALUE ||
            !WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
            std::fprintf(stderr, "tarv_dll_bench: cannot write the default key file\n");
            std::exit(1);
        }
        CloseHandle(handle);
        SetEnvironmentVariableW(L"TARV_DEFAULT_KEY_FILE", file_.c_str());
    }
    InstalledDefaultKey(const InstalledDefaultKey&) = delete;
    InstalledDefaultKey& operator=(const InstalledDefaultKey&) = delete;
    ~InstalledDefaultKey()
    {
        DeleteFileW(file_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

private:
    std::wstring folder_;
    std::wstring file_;
};

std::string Rate(double bytesPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    return text;
}

} // namespace
} // namespace tarv::bench

int main(int argc, char** argv)
{
    using namespace tarv::bench;
    const Options options = ParseOptions(argc, argv);
    const InstalledDefaultKey key;
    Summary summary;
    Cases cases(LoadSorvane("Tarv.dll"));
    cases.RegisterAll(summary);

    const std::regex filter(options.Filter);
    std::vector<Timed*> chosen;
    for (Timed& timed : cases.All())
        if (std::regex_search(timed.Measured.Name(), filter))
            chosen.push_back(&timed);

    for (Timed* timed : chosen)
        timed->Iterations = Calibrate(*timed, options.MinSeconds);
    std::vector<Timed*> order;
    for (int r = 0; r < options.Repetitions; ++r)
        order.insert(order.end(), chosen.begin(), chosen.end());
    std::shuffle(order.begin(), order.end(), std::mt19937(20240611));
    for (Timed* timed : order)
        timed->Nanoseconds.push_back(timed->Run(timed->Iterations) * 1e9 /
                                     static_cast<double>(timed->Iterations));

    std::printf("%-44s %14s %14s\n", "Tarv.dll case (median)", "Time", "Rate");
    for (Timed* timed : chosen) {
        const double ns = Median(timed->Nanoseconds);
        const double rate = timed->Measured.Size > 0 ? static_cast<double>(timed->Measured.Size) * 1e9 / ns : 0;
        summary.Record(timed->Measured.Name(), {ns, rate});
        std::printf("%-44s %11.1f ns %14s\n", timed->Measured.Name().c_str(), ns,
                    rate > 0 ? Rate(rate).c_str() : "");
    }
    std::fflush(stdout);
    summary.Print(std::cout);
    if (!options.ResultsFile.empty()) {
        std::ofstream results(options.ResultsFile);
        summary.WriteResults(results);
    }
    return 0;
}
