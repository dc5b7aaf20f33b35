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

    constexpr void Add(const Kernel& kernel) { Kernels[Count++] = &kernel; }
};

// The kernels a processor supports, slowest first, for every answer that
// detection can give (bit 0: SSSE3, bit 1: AVX2). Constant data, so that
// first use needs no guarded initialisation.
constexpr KernelList ListFor([[maybe_unused]] unsigned features)
{
    KernelList list;
    list.Add(scalar::TableKernel);
#if defined(__x86_64__) || defined(__i386__)
    if ((features & 1u) != 0)
        list.Add(ssse3::ShuffleKernel);
    if ((features & 2u) != 0)
        list.Add(avx2::ShuffleKernel);
#endif
    return list;
}

constexpr KernelList Lists[] = {ListFor(0), ListFor(1), ListFor(2), ListFor(3)};

unsigned DetectFeatures()
{
#if defined(__x86_64__) || defined(__i386__)
    const CpuFeatures cpu = DetectCpu();
    return (cpu.Ssse3 ? 1u : 0u) | (cpu.Avx2 ? 2u : 0u);
#else
    return 0;
#endif
}

// One more than the index into Lists of this processor; 0 until detected.
// Racing first calls detect the same answer and store the same value.
std::atomic<unsigned> DetectedList{0};

const KernelList& Supported()
{
    unsigned detected = DetectedList.load(std::memory_order_relaxed);
    if (detected == 0) {
        detected = DetectFeatures() + 1;
        DetectedList.store(detected, std::memory_order_relaxed);
    }
    return Lists[detected - 1];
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
