// The AVX2 kernel: 16 blocks of 32 bytes at a time, transposed so that
// every vector half holds one key position and one row lookup serves it.
// Only its own file is compiled for AVX2; call it only once the processor
// is known to run it.
#pragma once

#include "cipher/kernel.hpp"

namespace tarv::avx2 {

extern const Kernel ShuffleKernel;

} // namespace tarv::avx2
