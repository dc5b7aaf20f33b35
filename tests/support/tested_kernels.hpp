// The kernels the tests and fuzzers check: every kernel the processor
// supports, natively, and the AVX-512 kernel's body over its portable
// wrapper, which runs on any processor. Header only: the fuzz targets use
// it too.
#pragma once

#include "cipher/dispatch.hpp"
#include "cipher/kernels/masked/kernels.hpp"

#include <vector>

namespace tarv::test {

inline std::vector<const Kernel*> TestedKernels()
{
    std::vector<const Kernel*> kernels(SupportedKernels().begin(), SupportedKernels().end());
    kernels.push_back(&PortableAvx512Kernel);
    return kernels;
}

} // namespace tarv::test
