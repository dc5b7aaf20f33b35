#include "summary.hpp"

#include "sources.hpp"

#include "cipher/kernel.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarv::bench {

namespace {
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;
// Short calls are those whose cost is the call itself, not the text.
constexpr std::int64_t LongestShortCall = 16;

// Units are decimal, unlike the binary sizes: 2.5e9 gives "2.50 GB/s". The unit is chosen before
// rounding, so 999.96e6 gives "1000.0 MB/s".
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

std::string Nanoseconds(double ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ns", ns);
    return text;
}

// Takes the case by value, so the registered one stays unchanged. Direction, shape, corpus and
// size are kept, which makes the result the exact counterpart under another subject.
Case With(Case measured, const std::string& subject)
{
    measured.Subject = subject;
    return measured;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. The
// printers' substr(7) relies on it to drop "kernel/".
bool IsKernel(const Case& measured)
{
    return measured.Subject.rfind("kernel/", 0) == 0;
}

// Keeps the order of first appearance, so kernels and sizes print in registration order.
template <typename T>
void AddOnce(std::vector<T>& list, const T& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}
} // namespace

std::string Case::Family() const
{
    std::string name = Subject;
    for (const std::string* part : {&Direction, &Shape, &Kind})
        if (!part->empty())
            name += "/" + *part;
    return name;
}

// This is the key into results_. It must match the text passed to Record exactly, or the case
// counts as not measured.
std::string Case::Name() const
{
    return Family() + "/" + std::to_string(Size);
}

void Summary::Add(const Case& measured)
{
    cases_.push_back(measured);
}

// A later result under the same name replaces the earlier one, so a median reported after its
// repetitions is the one kept.
void Summary::Record(const std::string& name, const Result& result)
{
    results_[name] = result;
}

// Returns null when the case has no result. The pointer leads into the map, which still owns the
// result.
const Result* Summary::Find(const Case& measured) const
{
    const auto found = results_.find(measured.Name());
    return found == results_.end() ? nullptr : &found->second;
}

void Summary::Print(std::ostream& out) const
{
    out << "\nRatios of this run's medians\n";
    PrintSorvaneAgainstReference(out);
    PrintShortCalls(out);
    PrintCopyKernelsAgainstLoadStore(out);
    PrintStorePlans(out);
    PrintKernelsAgainstScalar(out);
}

void Summary::WriteResults(std::ostream& out) const
{
    for (const Case& measured : cases_)
        if (const Result* result = Find(measured))
            out << measured.Name() << '\t' << result->Nanoseconds << '\t' << result->BytesPerSecond << '\n';
}

void Summary::PrintSorvaneAgainstReference(std::ostream& out) const
{
    out << "Sorvane in place, own key, against the plain reference pass and the in-place load/store loop:\n";
    for (const Case& own : cases_) {
        if (own.Subject != "sorvane/own_key" || own.Size < 64 * KiB || own.Size > MiB)
            continue;
        const Result* mine = Find(own);
        const Result* plain = Find(With(own, "reference"));
        if (!mine || !plain)
            continue;
        out << "  " << own.Kind << " " << own.Direction << " " << own.Size << " B: " << Rate(mine->BytesPerSecond)
            << " = " << Times(mine->BytesPerSecond / plain->BytesPerSecond) << " of "
            << Rate(plain->BytesPerSecond);
        if (const Result* ceiling = Find(Case{"load_store_in_place", "", "", "", own.Size}))
            out << ", " << Times(mine->BytesPerSecond / ceiling->BytesPerSecond) << " of "
                << Rate(ceiling->BytesPerSecond);
        out << "\n";
    }
}

void Summary::PrintShortCalls(std::ostream& out) const
{
    out << "Short calls (prose, encipher):\n";
    for (const Case& own : cases_) {
        if (own.Subject != "sorvane/own_key" || own.Kind != TextKindName(TextKind::Prose) ||
            own.Direction != DirectionName(Direction::Encipher) ||
            own.Size > LongestShortCall)
            continue;
        const Result* mine = Find(own);
        if (!mine)
            continue;
        out << "  " << own.Size << " B: own key " << Nanoseconds(mine->Nanoseconds);
        const Case copy{"memcpy", "", "", "", own.Size};
        if (const Result* baseline = Find(copy); baseline && own.Size > 0)
            out << " = " << Times(mine->Nanoseconds / baseline->Nanoseconds) << " of memcpy "
                << Nanoseconds(baseline->Nanoseconds);
        if (const Result* installed = Find(With(own, "sorvane/default_key")))
            out << "; \"#DEFAULT\" " << Nanoseconds(installed->Nanoseconds) << " = "
                << Times(installed->Nanoseconds / mine->Nanoseconds) << " of own key";
        out << "\n";
    }
}

void Summary::PrintCopyKernelsAgainstLoadStore(std::ostream& out) const
{
    std::vector<std::string> kernels;
    std::vector<std::int64_t> sizes;
    for (const Case& measured : cases_)
        if (IsKernel(measured) && measured.Shape == "copy" && Find(measured)) {
            AddOnce(kernels, measured.Subject);
            if (measured.Size >= MiB)
                AddOnce(sizes, measured.Size);
        }
    if (kernels.empty())
        return;
    out << "Separate-destination kernels against the in-place load/store loop, slowest kind of text and direction:\n";
    for (const std::string& kernel : kernels)
        for (const std::int64_t size : sizes) {
            double slowest = 0;
            for (const Case& measured : cases_)
                if (measured.Subject == kernel && measured.Shape == "copy" && measured.Size == size)
                    if (const Result* r = Find(measured))
                        slowest = slowest == 0 || r->BytesPerSecond < slowest ? r->BytesPerSecond : slowest;
            const Result* ceiling = Find(Case{"load_store_in_place", "", "", "", size});
            if (ceiling && slowest > 0)
                out << "  " << kernel.substr(7) << " " << size << " B: " << Rate(slowest) << " = "
                    << Times(slowest / ceiling->BytesPerSecond) << " of " << Rate(ceiling->BytesPerSecond) << "\n";
        }
}

// Each plan's shape is "in_place_" and its name (Kernel::StorePlans), as
// the programs register it; a kernel with no plan registers none.
void Summary::PrintStorePlans(std::ostream& out) const
{
    static constexpr std::string_view PlanShape = "in_place_";
    bool any = false;
    for (const Case& chosen : cases_) {
        if (!IsKernel(chosen) || chosen.Shape != "in_place" || !Find(chosen))
            continue;
        char rate[16];
        std::snprintf(rate, sizeof rate, "%.2f", Find(chosen)->BytesPerSecond / 1e9);
        std::string rates = std::string(" chosen ") + rate;
        bool planned = false;
        for (const Case& forced : cases_) {
            if (forced.Subject != chosen.Subject || forced.Direction != chosen.Direction ||
                forced.Kind != chosen.Kind || forced.Size != chosen.Size ||
                !forced.Shape.starts_with(PlanShape))
                continue;
            const Result* r = Find(forced);
            if (r == nullptr)
                continue;
            std::snprintf(rate, sizeof rate, "%.2f", r->BytesPerSecond / 1e9);
            rates += ", " + forced.Shape.substr(PlanShape.size()) + " " + rate;
            planned = true;
        }
        if (!planned)
            continue;
        if (!any)
            out << "In place by store plan, GB/s: the plan chosen, then each held to:\n";
        any = true;
        out << "  " << chosen.Subject.substr(7) << " " << chosen.Kind << " " << chosen.Direction << " "
            << chosen.Size << " B" << rates << "\n";
    }
}

void Summary::PrintKernelsAgainstScalar(std::ostream& out) const
{
    std::vector<std::string> kernels;
    std::vector<std::int64_t> sizes;
    for (const Case& measured : cases_)
        if (IsKernel(measured) && measured.Subject != "kernel/scalar" && Find(measured)) {
            AddOnce(kernels, measured.Subject);
            AddOnce(sizes, measured.Size);
        }
    if (kernels.empty())
        return;
    out << "Each kernel against the scalar kernel, lowest ratio over kinds of text, directions and shapes:\n";
    for (const std::string& kernel : kernels) {
        out << "  " << kernel.substr(7) << ":";
        for (const std::int64_t size : sizes) {
            double lowest = 0;
            for (const Case& measured : cases_) {
                if (measured.Subject != kernel || measured.Size != size)
                    continue;
                const Result* fast = Find(measured);
                const Result* scalar = Find(With(measured, "kernel/scalar"));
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
