// The targets read as ratios from one run: a console reporter that
// also keeps each benchmark's median (or only) result, and prints the
// ratios when the run is over.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tarv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // Every ratio whose benchmarks both ran (a filter may leave some out).
    void PrintRatios(std::ostream& out, const std::vector<std::string>& kernels) const;

private:
    struct Result {
        double Nanoseconds;
        double BytesPerSecond;
    };
    const Result* Find(const std::string& name) const;

    std::map<std::string, Result> results_;
};

} // namespace tarv::bench
