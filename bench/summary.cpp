#include "summary.hpp"

#include <cstdio>
#include <initializer_list>

namespace tarv::bench {

namespace {
constexpr const char* Corpora[] = {"prose", "letters", "random"};
constexpr const char* Directions[] = {"encipher", "decipher"};
constexpr const char* Shapes[] = {"in_place", "copy"};
constexpr const char* Sizes[] = {"16", "64", "1024", "65536", "1048576", "67108864"};

std::string Rate(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB/s", bytesPerSecond / 1e9);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    return text;
}

std::string Times(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}
} // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
            continue;
        const auto rate = run.counters.find("bytes_per_second");
        const std::string name = run.run_name.function_name + "/" + run.run_name.args;
        results_[name] = {run.GetAdjustedRealTime(), rate == run.counters.end() ? 0.0 : rate->second.value};
    }
    ConsoleReporter::ReportRuns(runs);
}

const RatioReporter::Result* RatioReporter::Find(const std::string& name) const
{
    const auto found = results_.find(name);
    return found == results_.end() ? nullptr : &found->second;
}

void RatioReporter::PrintRatios(std::ostream& out, const std::vector<std::string>& kernels) const
{
    out << "\nRatios of this run's medians\n";
    out << "Sorvane in place, own key, against the plain reference pass:\n";
    for (const char* corpus : Corpora)
        for (const char* d : Directions)
            for (const char* size : {"65536", "1048576"}) {
                const Result* own = Find(std::string("sorvane/own_key/") + d + "/" + corpus + "/" + size);
                const Result* plain = Find(std::string("reference/") + d + "/" + corpus + "/" + size);
                if (own && plain)
                    out << "  " << corpus << " " << d << " " << size << " B: " << Rate(own->BytesPerSecond) << " = "
                        << Times(own->BytesPerSecond / plain->BytesPerSecond) << " of " << Rate(plain->BytesPerSecond)
                        << "\n";
            }

    out << "16-byte calls (prose, encipher):\n";
    const Result* own = Find("sorvane/own_key/encipher/prose/16");
    const Result* installed = Find("sorvane/default_key/encipher/prose/16");
    const Result* copy = Find("memcpy/16");
    if (own && copy)
        out << "  own key " << own->Nanoseconds << " ns = " << Times(own->Nanoseconds / copy->Nanoseconds)
            << " of memcpy " << copy->Nanoseconds << " ns\n";
    if (own && installed)
        out << "  \"#DEFAULT\" " << installed->Nanoseconds << " ns = " << Times(installed->Nanoseconds / own->Nanoseconds)
            << " of own key\n";

    out << "Separate-destination kernels against the in-place XOR pass, slowest corpus and direction:\n";
    for (const std::string& kernel : kernels)
        for (const char* size : {"1048576", "67108864"}) {
            const Result* xorPass = Find(std::string("xor_in_place/") + size);
            double slowest = 0;
            for (const char* corpus : Corpora)
                for (const char* d : Directions)
                    if (const Result* r = Find("kernel/" + kernel + "/" + d + "/copy/" + corpus + "/" + size))
                        slowest = slowest == 0 || r->BytesPerSecond < slowest ? r->BytesPerSecond : slowest;
            if (xorPass && slowest > 0)
                out << "  " << kernel << " " << size << " B: " << Rate(slowest) << " = "
                    << Times(slowest / xorPass->BytesPerSecond) << " of " << Rate(xorPass->BytesPerSecond) << "\n";
        }

    out << "In place by store plan, GB/s: chosen / pieces / lanes:\n";
    for (const std::string& kernel : kernels)
        for (const char* corpus : Corpora)
            for (const char* d : Directions) {
                std::string line;
                for (const char* size : Sizes) {
                    std::string rates;
                    for (const char* shape : {"in_place", "in_place_pieces", "in_place_lanes"}) {
                        const Result* r = Find("kernel/" + kernel + "/" + d + "/" + shape + "/" + corpus + "/" + size);
                        if (r == nullptr)
                            break;
                        char rate[16];
                        std::snprintf(rate, sizeof rate, "%.2f", r->BytesPerSecond / 1e9);
                        if (!rates.empty())
                            rates += '/';
                        rates += rate;
                    }
                    if (rates.find('/') != std::string::npos)
                        line.append(" ").append(size).append(" B ").append(rates);
                }
                if (!line.empty())
                    out << "  " << kernel << " " << corpus << " " << d << ":" << line << "\n";
            }

    out << "Each kernel against the scalar table pass, lowest ratio over corpora, directions and shapes:\n";
    for (const std::string& kernel : kernels) {
        if (kernel == "scalar")
            continue;
        out << "  " << kernel << ":";
        for (const char* size : Sizes) {
            double lowest = 0;
            for (const char* corpus : Corpora)
                for (const char* d : Directions)
                    for (const char* shape : Shapes) {
                        const std::string rest = std::string("/") + d + "/" + shape + "/" + corpus + "/" + size;
                        const Result* fast = Find("kernel/" + kernel + rest);
                        const Result* scalar = Find("kernel/scalar" + rest);
                        if (fast && scalar) {
                            const double ratio = fast->BytesPerSecond / scalar->BytesPerSecond;
                            lowest = lowest == 0 || ratio < lowest ? ratio : lowest;
                        }
                    }
            if (lowest > 0)
                out << " " << size << " B " << Times(lowest);
        }
        out << "\n";
    }
}

} // namespace tarv::bench
