// The entry points every vector kernel shares: a text too short for a
// padded group goes to a table pass, a longer one to the kernel's blocks,
// and the bytes the blocks leave to the byte-by-byte table pass. Included
// by every vector kernel file, so everything here has internal linkage.
#pragma once

#include "cipher/kernels/scalar.hpp"
#include "cipher/kernels/table_pass.hpp"

namespace tarv {
namespace {

using InPlaceBlocksPass = std::size_t (*)(unsigned char* text, std::size_t n, const KeyRows& rows);
using CopyBlocksPass = std::size_t (*)(const unsigned char* src, unsigned char* dst, std::size_t n,
                                       const KeyRows& rows);

template <Direction D>
constexpr const RowTables& TablesOf()
{
    return D == Direction::Encipher ? EncipherTables : DecipherTables;
}

// vectorFrom: the shortest text the kernel's blocks take on.
template <Direction D, std::size_t vectorFrom, InPlaceBlocksPass blocks>
void VectorInPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    if (n < ShortText) {
        TableInPlace(TablesOf<D>(), text, n, rows);
        return;
    }
    if (n < vectorFrom) {
        (D == Direction::Encipher ? scalar::EncipherInPlace : scalar::DecipherInPlace)(text, n, rows);
        return;
    }
    const std::size_t done = blocks(text, n, rows);
    TableInPlace(TablesOf<D>(), text + done, n - done, rows);
}

template <Direction D, std::size_t vectorFrom, CopyBlocksPass blocks>
void VectorCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    if (n < ShortText) {
        TableCopy(TablesOf<D>(), src, dst, n, rows);
        return;
    }
    if (n < vectorFrom) {
        (D == Direction::Encipher ? scalar::EncipherCopy : scalar::DecipherCopy)(src, dst, n, rows);
        return;
    }
    const std::size_t done = blocks(src, dst, n, rows);
    TableCopy(TablesOf<D>(), src + done, dst + done, n - done, rows);
}

} // namespace
} // namespace tarv
