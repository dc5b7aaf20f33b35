#include "cipher/kernels/scalar.hpp"

namespace tarv {

namespace scalar {
namespace {
// The row table of each key position.
using TablesByPosition = const RowTable* [KeyLength];

void SetUpTablesByPosition(const RowTables& tables, const KeyRows& rows, TablesByPosition& byPosition)
{
    for (int j = 0; j < KeyLength; ++j)
        byPosition[j] = &tables.Row[rows.Row[j]];
}

// byte(table, i) for every i in [0, n), table being the row table of i's
// key position; a text below PositionTablesFrom and the tail go to `tail`.
template <typename Byte, typename Tail>
void EachByte(const RowTables& tables, std::size_t n, const KeyRows& rows, Byte byte, Tail tail)
{
    std::size_t i = 0;
    if (n >= PositionTablesFrom) {
        TablesByPosition byPosition;
        SetUpTablesByPosition(tables, rows, byPosition);
        for (; i + KeyLength <= n; i += KeyLength) {
#pragma GCC unroll 32
            for (int j = 0; j < KeyLength; ++j)
                byte(*byPosition[j], i + j);
        }
    }
    tail(i);
}

void InPlace(const RowTables& tables, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    // A byte that stays the same is stored into a local instead.
    unsigned char discard;
    EachByte(
        tables, n, rows,
        [&](const RowTable& table, std::size_t i) {
            const unsigned char in = ReadOnce(text + i);
            const unsigned char out = table[in];
            *StoreTo(out != in, text + i, &discard) = out;
        },
        [&](std::size_t i) { BytesInPlace(tables, text + i, n - i, rows); });
}

void Copy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    EachByte(
        tables, n, rows, [&](const RowTable& table, std::size_t i) { dst[i] = table[src[i]]; },
        [&](std::size_t i) { BytesCopy(tables, src + i, dst + i, n - i, rows); });
}
} // namespace

void EncipherInPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    InPlace(EncipherTables, text, n, rows);
}

void DecipherInPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    InPlace(DecipherTables, text, n, rows);
}

void EncipherCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    Copy(EncipherTables, src, dst, n, rows);
}

void DecipherCopy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    Copy(DecipherTables, src, dst, n, rows);
}
} // namespace scalar

const Kernel ScalarKernel = {
    "scalar",
    0,
    {scalar::EncipherInPlace, scalar::DecipherInPlace},
    {scalar::EncipherCopy, scalar::DecipherCopy},
};

} // namespace tarv
