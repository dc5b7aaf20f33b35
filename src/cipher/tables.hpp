// Byte-indexed lookup tables derived at compile time from AlphabetTable:
// Row[n][byte] is what the byte becomes under row n. Row 0 is the identity,
// so pass-through key positions need no special case. Bytes that are not
// symbols map to themselves in every row.
#pragma once

#include "cipher/alphabet.hpp"
#include "cipher/kernel.hpp"

namespace tarv {

// One row's lookup: what each byte value becomes.
using RowTable = unsigned char[256];

struct RowTables {
    RowTable Row[RowCount];
};

namespace detail {
constexpr RowTables IdentityTables()
{
    RowTables tables{};
    for (RowTable& table : tables.Row)
        for (int b = 0; b < 256; ++b)
            table[b] = static_cast<unsigned char>(b);
    return tables;
}

constexpr RowTables BuildEncipherTables()
{
    RowTables tables = IdentityTables();
    for (int row = 1; row < RowCount; ++row)
        for (int b = 0; b < 256; ++b)
            for (int s = 0; s < SymbolCount; ++s)
                if (PlainRow[s] == FoldUpper(static_cast<unsigned char>(b)))
                    tables.Row[row][b] = CipherRow(row)[s];
    return tables;
}

constexpr RowTables BuildDecipherTables()
{
    RowTables tables = IdentityTables();
    for (int row = 1; row < RowCount; ++row)
        for (int s = 0; s < SymbolCount; ++s)
            tables.Row[row][CipherRow(row)[s]] = PlainRow[s];
    return tables;
}
} // namespace detail

inline constexpr RowTables EncipherTables = detail::BuildEncipherTables();
inline constexpr RowTables DecipherTables = detail::BuildDecipherTables();

constexpr const RowTables& TablesOf(Direction d)
{
    return d == Direction::Encipher ? EncipherTables : DecipherTables;
}

} // namespace tarv
