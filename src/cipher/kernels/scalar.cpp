#include "cipher/kernels/scalar.hpp"

#include "cipher/tables.hpp"

#include <cstdint>

namespace tarv::scalar {

namespace {
// From this length on, a table pointer per key position, set up once per
// call, saves more than it costs.
constexpr std::size_t PositionTablesFrom = 2 * KeyLength;

using PositionTables = const unsigned char* [KeyLength];

void SetUpPositionTables(const RowTables& tables, const KeyRows& rows, PositionTables& byPosition)
{
    for (int j = 0; j < KeyLength; ++j)
        byPosition[j] = tables[rows.Row[j]].data();
}

// text when write is true, discard otherwise. Arithmetic, because
// compilers turn a conditional expression back into a branch, and whether a
// byte changes follows the text, so a branch would be mispredicted often.
unsigned char* Target(bool write, unsigned char* text, unsigned char* discard)
{
    const auto t = reinterpret_cast<std::uintptr_t>(text);
    const auto d = reinterpret_cast<std::uintptr_t>(discard);
    return reinterpret_cast<unsigned char*>(d ^ ((t ^ d) & (0 - static_cast<std::uintptr_t>(write))));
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
    if (n >= PositionTablesFrom) {
        PositionTables byPosition;
        SetUpPositionTables(tables, rows, byPosition);
        for (; i + KeyLength <= n; i += KeyLength) {
#pragma GCC unroll 32
            for (int j = 0; j < KeyLength; ++j)
                SubstituteInPlace(byPosition[j], text + i + j, &discard);
        }
    }
    // Short texts and tails index the tables by row number directly.
    for (; i < n; ++i)
        SubstituteInPlace(tables[rows.Row[i % KeyLength]].data(), text + i, &discard);
}

void Copy(const RowTables& tables, const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    std::size_t i = 0;
    if (n >= PositionTablesFrom) {
        PositionTables byPosition;
        SetUpPositionTables(tables, rows, byPosition);
        for (; i + KeyLength <= n; i += KeyLength) {
#pragma GCC unroll 32
            for (int j = 0; j < KeyLength; ++j)
                dst[i + j] = byPosition[j][src[i + j]];
        }
    }
    for (; i < n; ++i)
        dst[i] = tables[rows.Row[i % KeyLength]][src[i]];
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
