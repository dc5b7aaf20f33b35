// The rows as 16-entry lookups for byte shuffles, derived at compile time
// from the 256-entry tables. Data only, so that the kernel files compiled
// for different instruction sets share no code.
//
// A symbol falls in one of four groups: "A" to "P", "Q" to "Z", the digits
// and the space. A group of K < 16 symbols starting at character c is looked
// up at index (byte - c + 128 - K) with unsigned saturation, so every byte
// outside the group gets an index with its top bit set and the shuffle
// yields 0; inside, the index is (byte - c - K) mod 16. An entry is the
// substituted byte, never 0, and row 0 is all 0: 0 means "keep the byte".
#pragma once

#include "cipher/tables.hpp"

namespace tarv {

inline constexpr unsigned char LowFirst = 'A';   // 16 letters
inline constexpr unsigned char HighFirst = 'Q';  // 10 letters
inline constexpr unsigned char DigitFirst = '0'; // 10 digits
inline constexpr int HighCount = 10;
inline constexpr int DigitCount = 10;

struct ShuffleRow {
    alignas(16) unsigned char Low[16];
    alignas(16) unsigned char High[16];
    alignas(16) unsigned char Digit[16];
    alignas(16) unsigned char Space[16]; // the space's substitute in every entry
};

struct ShuffleRows {
    ShuffleRow Row[RowCount];
};

namespace detail {
constexpr void FillGroup(unsigned char (&entries)[16], const ByteTable& table, unsigned char first,
                         int count)
{
    for (int d = 0; d < count; ++d)
        entries[(d + 16 - count) % 16] = table[first + d];
}

constexpr ShuffleRows BuildShuffleRows(const RowTables& tables)
{
    ShuffleRows rows{};
    for (int r = 1; r < RowCount; ++r) {
        ShuffleRow& row = rows.Row[r];
        FillGroup(row.Low, tables[r], LowFirst, 16);
        FillGroup(row.High, tables[r], HighFirst, HighCount);
        FillGroup(row.Digit, tables[r], DigitFirst, DigitCount);
        for (unsigned char& entry : row.Space)
            entry = tables[r][' '];
    }
    return rows;
}
} // namespace detail

// Enciphering looks letters up after clearing bit 5, which folds lower case
// onto upper case and moves no other byte into "A" to "Z".
inline constexpr ShuffleRows EncipherShuffles = detail::BuildShuffleRows(EncipherTables);
inline constexpr ShuffleRows DecipherShuffles = detail::BuildShuffleRows(DecipherTables);

} // namespace tarv
