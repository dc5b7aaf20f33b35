// The tables of the masked kernel, derived at compile time from the
// 256-entry row tables. Data only, so that the native and the portable
// build of the kernel share no code.
//
// A byte's class is its symbol's index in PlainRow plus 1 (for enciphering,
// a lower-case letter's capital's), and 0 for a byte that is no symbol. The
// lookups hold the rows in threes, 128 entries each, as one two-register
// byte permute indexes them: lookup t holds row 3t + 1 + k at entries
// 37k + class, so that a position's index is its byte's class plus its
// row's offset, 37k. Entry 0 of a lookup and the entries past 111 are never
// stored.
#pragma once

#include "cipher/tables.hpp"

#include <cstddef>

namespace tarv::masked {

inline constexpr std::size_t TableBytes = 64;
inline constexpr int RowsPerLookup = 3;
inline constexpr int LookupCount = CipherRowCount / RowsPerLookup;

struct DirectionLookups {
    // By the byte's low 7 bits; a byte with its top bit set is no symbol,
    // and its class is cleared before it is used.
    alignas(TableBytes) unsigned char Class[2 * TableBytes];
    alignas(TableBytes) unsigned char Lookup[LookupCount][2 * TableBytes];
};

namespace detail {
constexpr DirectionLookups BuildDirectionLookups(const RowTables& tables, Direction d)
{
    DirectionLookups built{};
    for (int byte = 0; byte < 2 * static_cast<int>(TableBytes); ++byte) {
        const unsigned char looked = d == Direction::Encipher ? FoldUpper(static_cast<unsigned char>(byte))
                                                              : static_cast<unsigned char>(byte);
        for (int s = 0; s < SymbolCount; ++s)
            if (PlainRow[s] == looked)
                built.Class[byte] = static_cast<unsigned char>(s + 1);
    }
    for (int row = 1; row < RowCount; ++row)
        for (int s = 0; s < SymbolCount; ++s)
            built.Lookup[(row - 1) / RowsPerLookup][(row - 1) % RowsPerLookup * SymbolCount + s + 1] =
                tables.Row[row][PlainRow[s]];
    return built;
}

// The entry offset of each row within its lookup, by row number; 64 entries
// for a one-register byte permute.
struct RowOffsetTable {
    alignas(TableBytes) unsigned char Offset[TableBytes];
};

constexpr RowOffsetTable BuildRowOffsets()
{
    RowOffsetTable offsets{};
    for (int row = 1; row < RowCount; ++row)
        offsets.Offset[row] = static_cast<unsigned char>((row - 1) % RowsPerLookup * SymbolCount);
    return offsets;
}

struct IotaTable {
    alignas(TableBytes) unsigned char Byte[TableBytes];
};

constexpr IotaTable BuildIota()
{
    IotaTable iota{};
    for (std::size_t i = 0; i < TableBytes; ++i)
        iota.Byte[i] = static_cast<unsigned char>(i);
    return iota;
}
} // namespace detail

inline constexpr DirectionLookups EncipherLookups =
    detail::BuildDirectionLookups(tarv::EncipherTables, Direction::Encipher);
inline constexpr DirectionLookups DecipherLookups =
    detail::BuildDirectionLookups(tarv::DecipherTables, Direction::Decipher);

constexpr const DirectionLookups& LookupsOf(Direction d)
{
    return d == Direction::Encipher ? EncipherLookups : DecipherLookups;
}

inline constexpr detail::RowOffsetTable RowOffsets = detail::BuildRowOffsets();
// 0 to 63: lane numbers, for the masks of a text's first bytes.
inline constexpr detail::IotaTable Iota = detail::BuildIota();

// A byte of 0, which a masked load leaves outside its mask, is no symbol:
// a lane outside the mask of a text below a vector is never stored.
static_assert(EncipherLookups.Class[0] == 0 && DecipherLookups.Class[0] == 0);
static_assert(CipherRowCount % RowsPerLookup == 0 && RowsPerLookup * SymbolCount < 2 * static_cast<int>(TableBytes));

} // namespace tarv::masked
