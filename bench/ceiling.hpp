// The baselines a pass is read against: the cost of touching the text's
// memory with nothing to compute.
#pragma once

#include <cstddef>

namespace tarv::bench {

// Loads and stores back every byte of the text in place, 64 bytes at a
// time with the widest vectors the library's kernels use here (one 64-byte
// vector with AVX-512, two with AVX2, four with SSE2, and four 16-byte
// vectors off x86), flipping each byte so that every store writes: the
// ceiling of any in-place pass.
void LoadStoreInPlace(unsigned char* text, std::size_t n);

// The name of the vectors LoadStoreInPlace uses on this processor.
const char* LoadStoreWidth();

} // namespace tarv::bench
