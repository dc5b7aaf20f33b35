// The vector kernels: 16 blocks of 32 bytes at a time, transposed so that
// every vector holds one key position per 16-byte lane and one row lookup
// serves it. One body (body.hpp) compiled for each instruction set in its
// own file; call a kernel only once the processor is known to run it.
#pragma once

#include "cipher/kernel.hpp"

namespace tarv {

extern const Kernel Ssse3Kernel;
extern const Kernel Avx2Kernel;

} // namespace tarv
