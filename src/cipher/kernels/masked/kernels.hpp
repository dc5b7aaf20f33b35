// The masked kernel: 64 bytes per vector, byte-masked loads and stores (see
// masked/body.hpp). Call the native one only once the processor is known
// to run it.
#pragma once

#include "cipher/kernel.hpp"

namespace tarv {

extern const Kernel Avx512Kernel;

// The same body over plain C++ in place of the vector instructions: its
// logic tested on any processor. Not in the library, only in the
// tarv_avx512_portable library of the tests and fuzzers.
extern const Kernel PortableAvx512Kernel;

} // namespace tarv
