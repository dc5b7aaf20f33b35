// The ratios of one run, read from the cases as the benchmarks registered
// them: the Google Benchmark suite and the DLL's own timing harness give
// the same summary.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tarv::bench {

// What one benchmark measures. Its name joins the parts that are set with
// '/', the size last, e.g. "kernel/avx2/encipher/copy/prose/65536".
struct Case {
    std::string Subject;   // memcpy, load_store_in_place, reference, kernel/<name>, sorvane/own_key, sorvane/default_key
    std::string Direction; // encipher or decipher; empty for the baselines that have none
    std::string Shape;     // in_place, in_place_<plan> or copy, for kernels
    std::string Kind;      // the kind of text (TextKindName); empty for the baselines
    std::int64_t Size = 0;

    // The name without the size: what a benchmark library registers before
    // adding each size as an argument.
    std::string Family() const;
    std::string Name() const;
};

struct Result {
    double Nanoseconds = 0;
    double BytesPerSecond = 0;
};

class Summary {
public:
    void Add(const Case& measured);
    // The median (or only) result of the case of that name.
    void Record(const std::string& name, const Result& result);

    void Print(std::ostream& out) const;
    // One line per measured case: name, nanoseconds, bytes per second,
    // separated by tabs; scripts/bench.sh compares two runs' lines.
    void WriteResults(std::ostream& out) const;

private:
    const Result* Find(const Case& measured) const;
    void PrintSorvaneAgainstReference(std::ostream& out) const;
    void PrintShortCalls(std::ostream& out) const;
    void PrintCopyKernelsAgainstLoadStore(std::ostream& out) const;
    void PrintStorePlans(std::ostream& out) const;
    void PrintKernelsAgainstScalar(std::ostream& out) const;

    std::vector<Case> cases_; // in registration order
    std::map<std::string, Result> results_;
};

} // namespace tarv::bench
