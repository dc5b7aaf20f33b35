#include "cipher/dispatch.hpp"

#include "cipher/kernels/scalar.hpp"

#include <atomic>
#include <cstring>

namespace tarv {

namespace {
const Kernel* const Supported[] = {&scalar::TableKernel};

const Kernel* Detect()
{
    return Supported[std::size(Supported) - 1];
}

std::atomic<const Kernel*> Active{nullptr};
} // namespace

const Kernel& ActiveKernel()
{
    const Kernel* kernel = Active.load(std::memory_order_acquire);
    if (kernel == nullptr) {
        // Racing first calls all detect the same answer; whichever store wins
        // publishes a kernel that is constant data.
        const Kernel* expected = nullptr;
        kernel = Detect();
        if (!Active.compare_exchange_strong(expected, kernel, std::memory_order_acq_rel))
            kernel = expected;
    }
    return *kernel;
}

std::span<const Kernel* const> SupportedKernels()
{
    return Supported;
}

bool ForceKernel(const char* name)
{
    for (const Kernel* kernel : SupportedKernels()) {
        if (std::strcmp(kernel->Name, name) == 0) {
            Active.store(kernel, std::memory_order_release);
            return true;
        }
    }
    return false;
}

} // namespace tarv
