#include "cipher/dispatch.hpp"

#include "cipher/cpu.hpp"
#include "cipher/kernels/scalar.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include "cipher/kernels/avx2.hpp"
#include "cipher/kernels/ssse3.hpp"
#endif

#include <atomic>
#include <cstring>

namespace tarv {

namespace {
struct KernelList {
    const Kernel* Kernels[3] = {};
    std::size_t Count = 0;

    void Add(const Kernel& kernel) { Kernels[Count++] = &kernel; }
};

KernelList DetectSupported()
{
    KernelList list;
    list.Add(scalar::TableKernel);
#if defined(__x86_64__) || defined(__i386__)
    const CpuFeatures cpu = DetectCpu();
    if (cpu.Ssse3)
        list.Add(ssse3::ShuffleKernel);
    if (cpu.Avx2)
        list.Add(avx2::ShuffleKernel);
#endif
    return list;
}

const KernelList& Supported()
{
    // Initialised once, under the language's guard for concurrent first use.
    static const KernelList list = DetectSupported();
    return list;
}

const Kernel* Detect()
{
    const KernelList& list = Supported();
    return list.Kernels[list.Count - 1];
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
    const KernelList& list = Supported();
    return {list.Kernels, list.Count};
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
