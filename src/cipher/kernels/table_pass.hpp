// The table pass byte by byte, indexing the tables by row number: short
// texts and the tails that whole blocks leave. Included by every kernel
// file and compiled with its instruction set, so everything here has
// internal linkage; it reads KeyRows and the tables as plain bytes so that
// no library template is instantiated under an instruction set.
#pragma once

#include "cipher/kernel.hpp"
#include "cipher/tables.hpp"

#include <cstddef>
#include <cstdint>

namespace tarv {
namespace {

static_assert(sizeof(KeyRows) == KeyLength && sizeof(RowTables) == RowCount * 256);

// Below this length the byte-by-byte pass is the table pass's fastest; from
// it on, a table pointer per key position, set up once per call, saves more
// than it costs.
constexpr std::size_t ShortText = 2 * KeyLength;

// text when write is true, discard otherwise. Arithmetic, because
// compilers turn a conditional expression back into a branch, and whether a
// byte changes follows the text, so a branch would be mispredicted often.
inline __attribute__((always_inline)) unsigned char* Target(bool write, unsigned char* text, unsigned char* discard)
{
    const auto t = reinterpret_cast<std::uintptr_t>(text);
    const auto d = reinterpret_cast<std::uintptr_t>(discard);
    return reinterpret_cast<unsigned char*>(d ^ ((t ^ d) & (0 - static_cast<std::uintptr_t>(write))));
}

// The table of the row at text position i, i counted from a block start.
inline __attribute__((always_inline)) const unsigned char* RowTableAt(const RowTables& tables, const KeyRows& rows,
                                                                     std::size_t i)
{
    const auto* row = reinterpret_cast<const std::uint8_t*>(&rows);
    return reinterpret_cast<const unsigned char*>(&tables) + std::size_t{row[i % KeyLength]} * 256;
}

// In place; a byte that stays the same is stored into a local instead.
inline void TableInPlace(const RowTables& tables, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    unsigned char discard;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char in = text[i];
        const unsigned char out = RowTableAt(tables, rows, i)[in];
        *Target(out != in, text + i, &discard) = out;
    }
}

inline void TableCopy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n,
                      const KeyRows& rows)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = RowTableAt(tables, rows, i)[src[i]];
}

} // namespace
} // namespace tarv
