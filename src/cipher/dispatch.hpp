// Chooses the fastest kernel the processor supports, once, at first use.
#pragma once

#include "cipher/kernel.hpp"

#include <span>

namespace tarv {

// The kernel every pass uses. The first call detects the processor; calls
// that race it each see a complete kernel.
const Kernel& ActiveKernel();

// Every kernel this build holds that the processor can run, slowest first.
std::span<const Kernel* const> SupportedKernels();

// Makes the named kernel active, for tests and benchmarks; false when the
// name is unknown or unsupported here. Not exported from the library.
bool ForceKernel(const char* name);

} // namespace tarv
