// The scalar kernel: runs everywhere. Its byte-by-byte pass, inline here,
// also takes the last bytes that the vector kernels leave, inlined into
// them.
#pragma once

#include "cipher/kernel.hpp"
#include "cipher/kernels/target.hpp"
#include "cipher/tables.hpp"

#include <cstddef>
#include <cstdint>

namespace tarv {

extern const Kernel ScalarKernel;

namespace scalar {

// Below this length the byte-by-byte pass is the scalar kernel's fastest;
// from it on, a table pointer per key position, set up once per call, saves
// more than it costs.
inline constexpr std::size_t PositionTablesFrom = 2 * KeyLength;

// text when write is true, discard otherwise. Arithmetic, because
// compilers turn a conditional expression back into a branch, and whether a
// byte changes follows the text, so a branch would be mispredicted often.
TARV_INLINE unsigned char* StoreTo(bool write, unsigned char* text, unsigned char* discard)
{
    const auto t = reinterpret_cast<std::uintptr_t>(text);
    const auto d = reinterpret_cast<std::uintptr_t>(discard);
    return reinterpret_cast<unsigned char*>(d ^ ((t ^ d) & (0 - static_cast<std::uintptr_t>(write))));
}

// In place; a byte that stays the same is stored into a local instead.
TARV_INLINE void BytesInPlace(const RowTables& tables, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    unsigned char discard;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char in = ReadOnce(text + i);
        const unsigned char out = tables.Row[rows.Row[i % KeyLength]][in];
        *StoreTo(out != in, text + i, &discard) = out;
    }
}

TARV_INLINE void BytesCopy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n,
                      const KeyRows& rows)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = tables.Row[rows.Row[i % KeyLength]][src[i]];
}

void EncipherInPlace(unsigned char* text, std::size_t n, const KeyRows& rows);
void DecipherInPlace(unsigned char* text, std::size_t n, const KeyRows& rows);
void EncipherCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows);
void DecipherCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows);

} // namespace scalar
} // namespace tarv
