#include "cipher/kernels/scalar.hpp"

#include "cipher/tables.hpp"

namespace tarv::scalar {

namespace {
using PositionTables = std::array<const unsigned char*, KeyLength>;

PositionTables TablesFor(const RowTables& tables, const KeyRows& rows)
{
    PositionTables byPosition;
    for (int j = 0; j < KeyLength; ++j)
        byPosition[j] = tables[rows.Row[j]].data();
    return byPosition;
}

void InPlace(const RowTables& tables, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    const PositionTables byPosition = TablesFor(tables, rows);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char in = text[i];
        const unsigned char out = byPosition[i % KeyLength][in];
        if (out != in)
            text[i] = out;
    }
}

void Copy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n,
          const KeyRows& rows)
{
    const PositionTables byPosition = TablesFor(tables, rows);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = byPosition[i % KeyLength][src[i]];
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
