// Writing back only the bytes of a block that a pass changed, for kernels
// without masked stores. Included by kernel files and compiled with their
// instruction set, so everything here has internal linkage.
//
// Which 4-byte words change whole follows the text, so a branch on it
// would be mispredicted often; instead every word is stored, the ones that
// must not reach the text into a local discard buffer, whose address is
// chosen by arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarv {
namespace {

constexpr unsigned WordBytes = 4;

// text when write is true, discard otherwise, by arithmetic: compilers turn
// a conditional expression back into a branch.
inline __attribute__((always_inline)) unsigned char* Target(bool write, unsigned char* text,
                                                            unsigned char* discard)
{
    const auto t = reinterpret_cast<std::uintptr_t>(text);
    const auto d = reinterpret_cast<std::uintptr_t>(discard);
    return reinterpret_cast<unsigned char*>(d ^ ((t ^ d) & (0 - static_cast<std::uintptr_t>(write))));
}

// Writes fresh[i] to dst[i] for every set bit i of changed (bytes 0 to
// Width - 1, Width a multiple of 4) and touches no other byte of dst.
// Fully changed 4-byte words take one store each; every other changed byte
// one store of its own.
template <unsigned Width>
inline __attribute__((always_inline)) void StoreChangedBytes(unsigned char* dst, const unsigned char* fresh,
                                                             std::uint32_t changed)
{
    unsigned char discard[WordBytes];
    std::uint32_t single = changed;
#pragma GCC unroll 8
    for (unsigned w = 0; w < Width / WordBytes; ++w) {
        const std::uint32_t wordBits = ((1u << WordBytes) - 1) << (w * WordBytes);
        const bool whole = (changed & wordBits) == wordBits;
        std::memcpy(Target(whole, dst + w * WordBytes, discard), fresh + w * WordBytes, WordBytes);
        single &= ~(wordBits & (0u - static_cast<std::uint32_t>(whole)));
    }
    for (; single != 0; single &= single - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(single));
        dst[i] = fresh[i];
    }
}

} // namespace
} // namespace tarv
