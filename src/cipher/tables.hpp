// Byte-indexed lookup tables derived at compile time from AlphabetTable:
// Table[row][byte] is what the byte becomes under that row. Row 0 is the
// identity, so pass-through key positions need no special case. Bytes that
// are not symbols map to themselves in every row.
#pragma once

#include "cipher/alphabet.hpp"

#include <array>

namespace tarv {

using ByteTable = std::array<unsigned char, 256>;
using RowTables = std::array<ByteTable, RowCount>;

namespace detail {
constexpr RowTables IdentityTables()
{
    RowTables tables{};
    for (auto& table : tables)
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
                    tables[row][b] = CipherRow(row)[s];
    return tables;
}

constexpr RowTables BuildDecipherTables()
{
    RowTables tables = IdentityTables();
    for (int row = 1; row < RowCount; ++row)
        for (int s = 0; s < SymbolCount; ++s)
            tables[row][CipherRow(row)[s]] = PlainRow[s];
    return tables;
}
} // namespace detail

inline constexpr RowTables EncipherTables = detail::BuildEncipherTables();
inline constexpr RowTables DecipherTables = detail::BuildDecipherTables();

} // namespace tarv
