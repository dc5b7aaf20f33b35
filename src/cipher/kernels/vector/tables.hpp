// The rows as 16-entry lookups for byte shuffles, derived at compile time
// from the 256-entry tables, and the other tables of the vector kernels.
// Data only, so that the kernel files compiled for different instruction
// sets share no code.
//
// A symbol falls in one of three ranges: "A" to "P", "Q" to "Z", and the
// digits with the space. A range of K < 16 symbols starting at character c
// is looked up at index (byte - c + 128 - K) with unsigned saturation, so
// every byte outside the range gets an index with its top bit set and the
// shuffle yields 0; inside, the index is (byte - c - K) mod 16. The digits
// take entries 6 to 15; the space, whose index saturates to 0xFF, is moved
// to entry 0 by subtracting its compare mask (SpaceIndex). An entry is the
// substituted byte, never 0, and row 0 is all 0: 0 means "keep the byte".
#pragma once

#include "cipher/tables.hpp"

#include <cstddef>
#include <cstdint>

namespace tarv {

inline constexpr unsigned char LowFirst = 'A';   // 16 letters
inline constexpr unsigned char HighFirst = 'Q';  // 10 letters
inline constexpr unsigned char DigitFirst = '0'; // 10 digits
inline constexpr int HighCount = 10;
inline constexpr int DigitCount = 10;

// One row's lookups of the three ranges, each 16 entries repeated over
// Bytes / 16 lanes: "A" to "P", "Q" to "Z", the digits (and the space's
// substitute in entry 0).
template <std::size_t Bytes>
struct RangeLookup {
    alignas(16) unsigned char Low[Bytes];
    alignas(16) unsigned char High[Bytes];
    alignas(16) unsigned char Digit[Bytes];
};

struct ShuffleTables {
    RangeLookup<16> Row[RowCount];
};

namespace detail {
constexpr void FillRange(unsigned char (&entries)[16], const RowTable& table, unsigned char first,
                         int count)
{
    for (int d = 0; d < count; ++d)
        entries[(d + 16 - count) % 16] = table[first + d];
}

constexpr ShuffleTables BuildShuffleTables(const RowTables& tables)
{
    ShuffleTables shuffles{};
    for (int r = 1; r < RowCount; ++r) {
        RangeLookup<16>& shuffle = shuffles.Row[r];
        FillRange(shuffle.Low, tables.Row[r], LowFirst, 16);
        FillRange(shuffle.High, tables.Row[r], HighFirst, HighCount);
        FillRange(shuffle.Digit, tables.Row[r], DigitFirst, DigitCount);
        shuffle.Digit[0] = tables.Row[r][static_cast<unsigned char>(' ')];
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

// A partly changed 8-byte word is written by the same six stores whatever
// its bytes: one of 4 bytes, one of 2 and four of 1, each covering only
// bytes that change. Indexed by the word's change mask (bit i: byte i).
// Unused 1-byte stores repeat a changed byte; an unused 4- or 2-byte store
// goes to scratch. Mask 0 has no store to make and is not looked up.
struct WordSchedule {
    std::uint8_t Offset[6]; // the 4-byte store, the 2-byte store, the 1-byte stores
    bool Uses4;
    bool Uses2;
};

namespace detail {
constexpr bool Covers(unsigned mask, int offset, int size)
{
    const unsigned piece = ((1u << size) - 1) << offset;
    return offset + size <= 8 && (mask & piece) == piece;
}

// The stores that leave the fewest single bytes; 4 or fewer for every
// mask, checked below.
constexpr WordSchedule ScheduleOf(unsigned mask)
{
    WordSchedule best{};
    int bestSingles = 9;
    for (int at4 = -1; at4 <= 4; ++at4) {
        if (at4 >= 0 && !Covers(mask, at4, 4))
            continue;
        for (int at2 = -1; at2 <= 6; ++at2) {
            if (at2 >= 0 && !Covers(mask, at2, 2))
                continue;
            unsigned left = mask;
            if (at4 >= 0)
                left &= ~(0xFu << at4);
            if (at2 >= 0)
                left &= ~(0x3u << at2);
            int singles = 0;
            for (int bit = 0; bit < 8; ++bit)
                singles += (left >> bit) & 1;
            if (singles > 4 || singles >= bestSingles)
                continue;
            bestSingles = singles;
            best = {};
            best.Uses4 = at4 >= 0;
            best.Uses2 = at2 >= 0;
            best.Offset[0] = static_cast<std::uint8_t>(at4 >= 0 ? at4 : 0);
            best.Offset[1] = static_cast<std::uint8_t>(at2 >= 0 ? at2 : 0);
            int lowest = 0;
            while (mask != 0 && ((mask >> lowest) & 1) == 0)
                ++lowest;
            int slot = 2;
            for (int bit = 0; bit < 8; ++bit)
                if ((left >> bit) & 1)
                    best.Offset[slot++] = static_cast<std::uint8_t>(bit);
            for (; slot < 6; ++slot)
                best.Offset[slot] = static_cast<std::uint8_t>(lowest);
        }
    }
    return bestSingles <= 4 ? best : WordSchedule{{9, 9, 9, 9, 9, 9}, false, false};
}

struct WordScheduleTable {
    WordSchedule Mask[256];
};

constexpr WordScheduleTable BuildWordSchedules()
{
    WordScheduleTable schedules{};
    for (unsigned mask = 0; mask < 256; ++mask)
        schedules.Mask[mask] = ScheduleOf(mask);
    return schedules;
}

// Every store of every schedule lies inside the word and on changed bytes.
constexpr bool SchedulesTouchOnlyChangedBytes(const WordScheduleTable& schedules)
{
    for (unsigned mask = 1; mask < 256; ++mask) {
        const WordSchedule& s = schedules.Mask[mask];
        unsigned written = 0;
        if (s.Uses4) {
            if (!Covers(mask, s.Offset[0], 4))
                return false;
            written |= 0xFu << s.Offset[0];
        }
        if (s.Uses2) {
            if (!Covers(mask, s.Offset[1], 2))
                return false;
            written |= 0x3u << s.Offset[1];
        }
        for (int slot = 2; slot < 6; ++slot) {
            if (!Covers(mask, s.Offset[slot], 1))
                return false;
            written |= 1u << s.Offset[slot];
        }
        if (written != mask)
            return false;
    }
    return true;
}
} // namespace detail

inline constexpr detail::WordScheduleTable WordSchedules = detail::BuildWordSchedules();
static_assert(detail::SchedulesTouchOnlyChangedBytes(WordSchedules));

// For each mask, the shuffle that gathers the bytes the six stores write,
// in store order: 4, 2, 1, 1, 1, 1 bytes from the word's bytes 0 to 7.
struct WordGathers {
    alignas(16) unsigned char Mask[256][16];
};

namespace detail {
constexpr WordGathers BuildWordGathers(const WordScheduleTable& schedules)
{
    WordGathers gathers{};
    for (int mask = 0; mask < 256; ++mask) {
        const WordSchedule& s = schedules.Mask[mask];
        unsigned char* g = gathers.Mask[mask];
        for (int i = 0; i < 4; ++i)
            g[i] = static_cast<unsigned char>(s.Offset[0] + i);
        for (int i = 0; i < 2; ++i)
            g[4 + i] = static_cast<unsigned char>(s.Offset[1] + i);
        for (int slot = 2; slot < 6; ++slot)
            g[4 + slot] = s.Offset[slot];
        for (int i = 10; i < 16; ++i)
            g[i] = 0x80;
    }
    return gathers;
}
} // namespace detail

inline constexpr WordGathers WordGathering = detail::BuildWordGathers(WordSchedules);

// A word's changed bytes, for the eight 1-byte stores that write it
// whatever it holds: entry k is the offset of its k-th changed byte, the
// first one again once they run out, so that every store lands on a changed
// byte. Indexed by the word's change mask (bit i: byte i); mask 0 has none,
// its entries 0 and its stores sent elsewhere.
struct ChangedByteTable {
    alignas(8) std::uint8_t Mask[256][8];
};

namespace detail {
constexpr ChangedByteTable BuildChangedBytes()
{
    ChangedByteTable table{};
    for (unsigned mask = 1; mask < 256; ++mask) {
        int count = 0;
        for (int bit = 0; bit < 8; ++bit)
            if ((mask >> bit) & 1)
                table.Mask[mask][count++] = static_cast<std::uint8_t>(bit);
        for (int k = count; k < 8; ++k)
            table.Mask[mask][k] = table.Mask[mask][0];
    }
    return table;
}
} // namespace detail

inline constexpr ChangedByteTable ChangedBytes = detail::BuildChangedBytes();

} // namespace tarv
