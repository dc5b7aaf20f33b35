// Every kernel tested (support/tested_kernels.hpp) under each store plan
// it has: the vector kernels' plans forced one by one and the one they
// choose; the scalar and masked kernels have no plan to force. Also every
// kernel the processor supports, for a test that takes no plan.
#pragma once

#include "cipher/dispatch.hpp"
#include "cipher/kernels/store_plan.hpp"
#include "support/tested_kernels.hpp"

#include <gtest/gtest.h>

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

struct KernelPlan {
    const Kernel* Used;
    StorePlan Plan;
};

inline void PrintTo(const KernelPlan& kernelPlan, std::ostream* out)
{
    *out << kernelPlan.Used->Name << " " << StorePlanName(kernelPlan.Plan);
}

inline std::vector<KernelPlan> EveryKernelPlan()
{
    std::vector<KernelPlan> all;
    for (const Kernel* kernel : TestedKernels())
        for (const StorePlan plan : StorePlans)
            if (plan == StorePlan::Chosen || kernel->FollowsStorePlan)
                all.push_back({kernel, plan});
    return all;
}

inline std::string KernelPlanName(const testing::TestParamInfo<KernelPlan>& info)
{
    const std::string kernel = info.param.Used->Name;
    return info.param.Plan == StorePlan::Chosen ? kernel : kernel + "_" + StorePlanName(info.param.Plan);
}

// Forces the parameter's plan for the test and restores the choice after.
class KernelPlanTest : public testing::TestWithParam<KernelPlan> {
protected:
    void SetUp() override { ForceStorePlan(GetParam().Plan); }
    void TearDown() override { ForceStorePlan(StorePlan::Chosen); }

    const Kernel& kernel() const { return *GetParam().Used; }
};

} // namespace tarv::test
