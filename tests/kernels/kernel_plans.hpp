// Every kernel tested (support/tested_kernels.hpp) as it chooses its store
// plans, and under each plan of its own (Kernel::StorePlans) held to. Also
// every kernel the processor supports, for a test that takes no plan.
#pragma once

#include "cipher/dispatch.hpp"
#include "support/tested_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace tarv {

// Prints the kernel's name instead of its address.
inline void PrintTo(const Kernel* kernel, std::ostream* out)
{
    *out << kernel->Name;
}

} // namespace tarv

namespace tarv::test {

inline auto SupportedKernelValues()
{
    return testing::ValuesIn(SupportedKernels().begin(), SupportedKernels().end());
}

inline std::string KernelName(const testing::TestParamInfo<const Kernel*>& info)
{
    return info.param->Name;
}

// A kernel, with the in-place passes of one of its store plans in place of
// its own where Plan is not null.
struct KernelPlan {
    const Kernel* Used;
    const StorePlan* Plan;

    // The kernel's passes, in place by the plan.
    Kernel Passes() const
    {
        Kernel passes = *Used;
        if (Plan != nullptr)
            std::copy(std::begin(Plan->InPlace), std::end(Plan->InPlace), std::begin(passes.InPlace));
        return passes;
    }
};

inline void PrintTo(const KernelPlan& kernelPlan, std::ostream* out)
{
    *out << kernelPlan.Used->Name << " " << (kernelPlan.Plan != nullptr ? kernelPlan.Plan->Name : "chosen");
}

inline std::vector<KernelPlan> EveryKernelPlan()
{
    std::vector<KernelPlan> all;
    for (const Kernel* kernel : TestedKernels()) {
        all.push_back({kernel, nullptr});
        for (const StorePlan& plan : kernel->StorePlans)
            all.push_back({kernel, &plan});
    }
    return all;
}

inline std::string KernelPlanName(const testing::TestParamInfo<KernelPlan>& info)
{
    const std::string kernel = info.param.Used->Name;
    return info.param.Plan == nullptr ? kernel : kernel + "_" + info.param.Plan->Name;
}

class KernelPlanTest : public testing::TestWithParam<KernelPlan> {
protected:
    // The parameter's kernel, its in-place passes those of the plan.
    const Kernel& kernel() const { return passes_; }

private:
    Kernel passes_ = GetParam().Passes();
};

} // namespace tarv::test
