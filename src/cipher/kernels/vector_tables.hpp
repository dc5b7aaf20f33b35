// The rows as 16-entry lookups for byte shuffles, derived at compile time
// from the 256-entry tables, and the other tables of the vector kernels.
// Data only, so that the kernel files compiled for different instruction
// sets share no code.
//
// A symbol falls in one of four groups: "A" to "P", "Q" to "Z", the digits
// and the space. A group of K < 16 symbols starting at character c is looked
// up at index (byte - c + 128 - K) with unsigned saturation, so every byte
// outside the group gets an index with its top bit set and the shuffle
// yields 0; inside, the index is (byte - c - K) mod 16. An entry is the
// substituted byte, never 0, and row 0 is all 0: 0 means "keep the byte".
#pragma once

#include "cipher/tables.hpp"

#include <cstdint>

namespace tarv {

inline constexpr unsigned char LowFirst = 'A';   // 16 letters
inline constexpr unsigned char HighFirst = 'Q';  // 10 letters
inline constexpr unsigned char DigitFirst = '0'; // 10 digits
inline constexpr int HighCount = 10;
inline constexpr int DigitCount = 10;

// One row's lookups.
struct ShuffleTable {
    alignas(16) unsigned char Low[16];
    alignas(16) unsigned char High[16];
    alignas(16) unsigned char Digit[16];
    alignas(16) unsigned char Space[16]; // the space's substitute in every entry
};

struct ShuffleTables {
    ShuffleTable Row[RowCount];
};

namespace detail {
constexpr void FillGroup(unsigned char (&entries)[16], const RowTable& table, unsigned char first,
                         int count)
{
    for (int d = 0; d < count; ++d)
        entries[(d + 16 - count) % 16] = table[first + d];
}

constexpr ShuffleTables BuildShuffleTables(const RowTables& tables)
{
    ShuffleTables shuffles{};
    for (int r = 1; r < RowCount; ++r) {
        ShuffleTable& shuffle = shuffles.Row[r];
        FillGroup(shuffle.Low, tables.Row[r], LowFirst, 16);
        FillGroup(shuffle.High, tables.Row[r], HighFirst, HighCount);
        FillGroup(shuffle.Digit, tables.Row[r], DigitFirst, DigitCount);
        for (unsigned char& entry : shuffle.Space)
            entry = tables.Row[r][static_cast<unsigned char>(' ')];
    }
    return shuffles;
}
} // namespace detail

// Enciphering looks letters up after clearing bit 5, which folds lower case
// onto upper case and moves no other byte into "A" to "Z".
inline constexpr ShuffleTables EncipherShuffles = detail::BuildShuffleTables(EncipherTables);
inline constexpr ShuffleTables DecipherShuffles = detail::BuildShuffleTables(DecipherTables);

constexpr const ShuffleTables& ShufflesOf(Direction d)
{
    return d == Direction::Encipher ? EncipherShuffles : DecipherShuffles;
}

// The set bits of every byte value, in ascending order, and their count:
// the vector kernels' lists of changed pieces are appended from it.
struct BitPositionTable {
    std::uint16_t Position[256][8];
    std::uint8_t Count[256];
};

namespace detail {
constexpr BitPositionTable BuildBitPositions()
{
    BitPositionTable table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            if ((value >> bit) & 1)
                table.Position[value][table.Count[value]++] = static_cast<std::uint16_t>(bit);
    return table;
}
} // namespace detail

inline constexpr BitPositionTable BitPositions = detail::BuildBitPositions();

} // namespace tarv
