#include "cipher/kernels/scalar.hpp"

#include "cipher/tables.hpp"

namespace tarv::scalar {

namespace {
// Indexing the tables by row number straight from KeyRows needs no per-call
// setup, which keeps short texts cheap.
const unsigned char* RowTable(const RowTables& tables, const KeyRows& rows, std::size_t i)
{
    return tables[rows.Row[i % KeyLength]].data();
}

void InPlace(const RowTables& tables, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    // A byte that stays the same is stored into a local instead, choosing
    // the address without a branch: whether a byte changes follows the text
    // and would be mispredicted often.
    unsigned char discard;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char in = text[i];
        const unsigned char out = RowTable(tables, rows, i)[in];
        unsigned char* const target = out != in ? text + i : &discard;
        *target = out;
    }
}

void Copy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n,
          const KeyRows& rows)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = RowTable(tables, rows, i)[src[i]];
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
