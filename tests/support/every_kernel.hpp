// A test parameterised by every kernel the processor supports, named by
// the kernel in test names and listings.
#pragma once

#include "cipher/dispatch.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarv {

// Prints the kernel's name instead of its address.
inline void PrintTo(const Kernel* kernel, std::ostream* out)
{
    *out << kernel->Name;
}

namespace test {

inline auto SupportedKernelValues()
{
    return testing::ValuesIn(SupportedKernels().begin(), SupportedKernels().end());
}

inline std::string KernelName(const testing::TestParamInfo<const Kernel*>& info)
{
    return info.param->Name;
}

} // namespace test
} // namespace tarv
