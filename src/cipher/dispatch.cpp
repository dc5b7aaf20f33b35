#include "cipher/dispatch.hpp"

#include "cipher/kernel_setting.hpp"
#include "cipher/kernels/masked/kernels.hpp"
#include "cipher/kernels/scalar.hpp"
#include "cipher/kernels/vector/kernels.hpp"

#include <atomic>
#include <cstring>

namespace tarv {

namespace {
// Slowest first. Each kernel needs what the one before it needs, so the
// ones a processor runs are the start of the list.
constexpr const Kernel* Kernels[] = {
    &ScalarKernel,
#if TARV_X86
    &Ssse3Kernel,
    &Avx2Kernel,
    &Avx512Kernel,
#endif
};

} // namespace

std::atomic<const Kernel*> detail::Active{nullptr};
static_assert(std::atomic<const Kernel*>::is_always_lock_free);

std::span<const Kernel* const> BuiltKernels()
{
    return Kernels;
}

std::span<const Kernel* const> SupportedKernels()
{
    const InstructionSets present = DetectInstructionSets();
    std::size_t count = 1;
    while (count < std::size(Kernels) && (Kernels[count]->Needs & ~present) == 0)
        ++count;
    return {Kernels, count};
}

const Kernel* SupportedKernel(const char* name)
{
    for (const Kernel* kernel : SupportedKernels())
        if (std::strcmp(kernel->Name, name) == 0)
            return kernel;
    return nullptr;
}

const Kernel& KernelFor(const char* setting)
{
    const Kernel* named = SupportedKernel(setting);
    return named != nullptr ? *named : *SupportedKernels().back();
}

// Calls that race the first one read the setting too and store the same
// kernel.
const Kernel& detail::ChooseKernel()
{
    char setting[KernelSettingCapacity];
    ReadKernelSetting(setting);
    const Kernel* kernel = &KernelFor(setting);
    Active.store(kernel, std::memory_order_release);
    return *kernel;
}

bool ForceKernel(const char* name)
{
    const Kernel* kernel = SupportedKernel(name);
    if (kernel != nullptr)
        detail::Active.store(kernel, std::memory_order_release);
    return kernel != nullptr;
}

} // namespace tarv
