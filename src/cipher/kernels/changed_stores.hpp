// Writing back only the bytes of a block that a pass changed. Included by
// each vector kernel file and compiled with that file's instruction set, so
// everything here has internal linkage.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarv {
namespace {

// Copies a run of 1 to 31 changed bytes with at most two overlapping stores
// of one width, so no byte outside the run is touched.
inline void CopyRun(unsigned char* dst, const unsigned char* fresh, unsigned length)
{
    if (length >= 16) {
        std::memcpy(dst, fresh, 16);
        std::memcpy(dst + length - 16, fresh + length - 16, 16);
    } else if (length >= 8) {
        std::memcpy(dst, fresh, 8);
        std::memcpy(dst + length - 8, fresh + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(dst, fresh, 4);
        std::memcpy(dst + length - 4, fresh + length - 4, 4);
    } else if (length >= 2) {
        std::memcpy(dst, fresh, 2);
        std::memcpy(dst + length - 2, fresh + length - 2, 2);
    } else {
        *dst = *fresh;
    }
}

// Writes fresh[i] to dst[i] for every set bit i of changed, which must not
// have all 32 bits set (a whole block is one vector store instead).
inline void StoreChangedRuns(unsigned char* dst, const unsigned char* fresh, std::uint32_t changed)
{
    while (changed != 0) {
        const unsigned start = static_cast<unsigned>(__builtin_ctz(changed));
        const unsigned length = static_cast<unsigned>(__builtin_ctz(~(changed >> start)));
        CopyRun(dst + start, fresh + start, length);
        // Adding the run's lowest bit carries through the run and clears it.
        changed &= changed + (1u << start);
    }
}

} // namespace
} // namespace tarv
