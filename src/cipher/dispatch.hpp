// Chooses the fastest kernel the processor supports, or the one that
// TARV_KERNEL names, once, at first use.
#pragma once

#include "cipher/kernel.hpp"

#include <atomic>
#include <span>

namespace tarv {

namespace detail {
// Null until the first pass; kernels are constant data, so racing first
// calls store the same pointer.
extern std::atomic<const Kernel*> Active;
const Kernel& ChooseKernel();
} // namespace detail

// The kernel every pass uses. The first call detects the processor; calls
// that race it each see a complete kernel. Inline: a short text's pass
// costs little more than a call.
inline const Kernel& ActiveKernel()
{
    const Kernel* kernel = detail::Active.load(std::memory_order_acquire);
    return kernel != nullptr ? *kernel : detail::ChooseKernel();
}

// Every kernel this build holds, slowest first: the one list of their names.
std::span<const Kernel* const> BuiltKernels();

// The kernels of BuiltKernels that the processor can run: always its start.
std::span<const Kernel* const> SupportedKernels();

// The supported kernel of that name, or null.
const Kernel* SupportedKernel(const char* name);

// What the first pass chooses under the TARV_KERNEL setting `setting`: the
// kernel it names when the processor supports it, otherwise (unknown,
// unsupported, empty) the fastest one.
const Kernel& KernelFor(const char* setting);

// Makes the named kernel active, for tests and benchmarks; false when the
// name is unknown or unsupported here. Not exported from the library.
bool ForceKernel(const char* name);

} // namespace tarv
