#include "cipher/dispatch.hpp"

#include "cipher/kernels/scalar.hpp"
#include "cipher/kernels/vector_kernels.hpp"

#include <atomic>
#include <cstring>

namespace tarv {

namespace {
// Slowest first. Each kernel needs what the one before it needs, so the
// ones a processor runs are the start of the list.
constexpr const Kernel* Kernels[] = {
    &ScalarKernel,
#if defined(__x86_64__) || defined(__i386__)
    &Ssse3Kernel,
    &Avx2Kernel,
#endif
};

} // namespace

std::atomic<const Kernel*> detail::Active{nullptr};
static_assert(std::atomic<const Kernel*>::is_always_lock_free);

std::span<const Kernel* const> SupportedKernels()
{
    const InstructionSets present = DetectInstructionSets();
    std::size_t count = 1;
    while (count < std::size(Kernels) && (Kernels[count]->Needs & ~present) == 0)
        ++count;
    return {Kernels, count};
}

const Kernel& detail::ChooseKernel()
{
    const Kernel* kernel = SupportedKernels().back();
    Active.store(kernel, std::memory_order_release);
    return *kernel;
}

bool ForceKernel(const char* name)
{
    for (const Kernel* kernel : SupportedKernels()) {
        if (std::strcmp(kernel->Name, name) == 0) {
            detail::Active.store(kernel, std::memory_order_release);
            return true;
        }
    }
    return false;
}

} // namespace tarv
