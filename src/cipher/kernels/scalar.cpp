#include "cipher/kernels/scalar.hpp"

#include "cipher/kernels/table_pass.hpp"
#include "cipher/tables.hpp"

namespace tarv::scalar {

namespace {
using PositionTables = const unsigned char* [KeyLength];

void SetUpPositionTables(const RowTables& tables, const KeyRows& rows, PositionTables& byPosition)
{
    for (int j = 0; j < KeyLength; ++j)
        byPosition[j] = tables[rows.Row[j]].data();
}

// A byte that stays the same is stored into a local instead.
void SubstituteInPlace(const unsigned char* table, unsigned char* byte, unsigned char* discard)
{
    const unsigned char in = *byte;
    const unsigned char out = table[in];
    *Target(out != in, byte, discard) = out;
}

void InPlace(const RowTables& tables, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    unsigned char discard;
    std::size_t i = 0;
    if (n >= ShortText) {
        PositionTables byPosition;
        SetUpPositionTables(tables, rows, byPosition);
        for (; i + KeyLength <= n; i += KeyLength) {
#pragma GCC unroll 32
            for (int j = 0; j < KeyLength; ++j)
                SubstituteInPlace(byPosition[j], text + i + j, &discard);
        }
    }
    TableInPlace(tables, text + i, n - i, rows);
}

void Copy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    std::size_t i = 0;
    if (n >= ShortText) {
        PositionTables byPosition;
        SetUpPositionTables(tables, rows, byPosition);
        for (; i + KeyLength <= n; i += KeyLength) {
#pragma GCC unroll 32
            for (int j = 0; j < KeyLength; ++j)
                dst[i + j] = byPosition[j][src[i + j]];
        }
    }
    TableCopy(tables, src + i, dst + i, n - i, rows);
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

const Kernel TableKernel = {
    "scalar",
    {EncipherInPlace, DecipherInPlace},
    {EncipherCopy, DecipherCopy},
};

} // namespace tarv::scalar
