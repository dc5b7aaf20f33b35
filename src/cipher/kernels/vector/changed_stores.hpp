// Writing back only the bytes of a group that a pass changed. A part of
// the vector body (body.hpp).
#pragma once

#include "cipher/kernels/vector/substitute.hpp"

//
// Which bytes change follows the text, so branches on it are mispredicted
// often. A wholly changed block is stored whole; a partly changed block
// gives its wholly changed 8-byte words, the wholly changed 4-byte words
// outside them and its other changed bytes to per-group lists, each stored
// by one loop at the end of the group: a loop per block would mispredict
// its exit in nearly every block.

// An 8-byte unit is copied through a lane where the wrapper asks for it
// (StoreWordFromLane), in one load and one store instead of two each.
template <unsigned UnitBytes>
TARV_INLINE void CopyUnit(unsigned char* to, const unsigned char* from)
{
    if constexpr (UnitBytes == 8 && StoreWordFromLane)
        StoreHalfLane(to, LoadHalfLane(from));
    else
        std::memcpy(to, from, UnitBytes);
}

// Changed units of UnitBytes bytes each (a power of two) of SpanBytes
// (a group, by default): their positions, and how many there are. The count is a local of the group's
// pass, not a member beside the positions: the vector stores of an append
// could alias a member, which would send every count through memory.
template <unsigned UnitBytes, std::size_t SpanBytes = GroupBytes>
struct ChangedList {
    static constexpr int Shift = __builtin_ctz(UnitBytes);

    // Appends write 8 entries at a time.
    std::uint16_t Position[SpanBytes / UnitBytes + 8];

    // Adds the units of the set bits of bits (8 at most), bit i being the
    // unit at offset + i * UnitBytes, after the count already listed.
    TARV_INLINE void Add(std::size_t& count, unsigned bits, std::size_t offset)
    {
        ScalePositions<Shift>(Position + count, BitPositions.Position[bits], offset);
        count += BitPositions.Count[bits];
    }

    TARV_INLINE void Store(std::size_t count, unsigned char* text, const unsigned char* found) const
    {
        for (std::size_t i = 0; i < count; ++i)
            CopyUnit<UnitBytes>(text + Position[i], found + Position[i]);
    }
};

// The changed pieces of a group's partly changed blocks, largest first.
struct GroupPieces {
    ChangedList<8> Words8;
    ChangedList<4> Words4;
    ChangedList<1> Bytes;
};

// How many pieces of each size a group has listed, and from how many
// partly changed blocks.
struct PieceCounts {
    std::size_t Words8 = 0;
    std::size_t Words4 = 0;
    std::size_t Bytes = 0;
    std::size_t PartlyBlocks = 0;

    std::size_t ChangedBytes() const { return Words8 * 8 + Words4 * 4 + Bytes; }
};

TARV_INLINE void StorePieces(const GroupPieces& pieces, PieceCounts counts, unsigned char* text,
                             const unsigned char* found)
{
    pieces.Words8.Store(counts.Words8, text, found);
    pieces.Words4.Store(counts.Words4, text, found);
    pieces.Bytes.Store(counts.Bytes, text, found);
}

// found holds the group's substitutes, 0 where a byte stays (Found), so
// the text is not read again: what a block changes and what it stores come
// from the group's one load of it. Staged before the comparisons so that
// the loads of partly changed blocks find them in the cache rather than
// waiting on a vector store to forward.
TARV_INLINE void StoreChanged(unsigned char* text, const unsigned char* found, std::size_t offset,
                              GroupPieces& pieces, PieceCounts& counts)
{
    Vector substituted[Slices];
    Vector kept[Slices];
    std::uint32_t keptBytes = 0;
#pragma GCC unroll 2
    for (std::size_t s = 0; s < Slices; ++s) {
        substituted[s] = Load(found + offset + s * VectorBytes);
        kept[s] = Equal(substituted[s], Zero());
        keptBytes |= ByteMask(kept[s]) << (s * VectorBytes);
    }
    const std::uint32_t changed = ~keptBytes;
    if (changed == 0)
        return;
    if (changed == ~0u) {
#pragma GCC unroll 2
        for (std::size_t s = 0; s < Slices; ++s)
            Store(text + offset + s * VectorBytes, substituted[s]);
        return;
    }
    // Per slice: its 8-byte words, 4-byte words and bytes that change whole.
    unsigned words8 = 0;
    unsigned inWords8 = 0;
    unsigned words4 = 0;
    std::uint32_t inWords4 = 0;
#pragma GCC unroll 2
    for (std::size_t s = 0; s < Slices; ++s) {
        const Vector whole8 = ZeroWords8(kept[s]);
        const Vector whole4 = ZeroWords4(kept[s]);
        words8 |= WordMask8(whole8) << (s * VectorBytes / 8);
        inWords8 |= WordMask4(whole8) << (s * VectorBytes / 4);
        words4 |= WordMask4(whole4) << (s * VectorBytes / 4);
        inWords4 |= ByteMask(whole4) << (s * VectorBytes);
    }
    ++counts.PartlyBlocks;
    pieces.Words8.Add(counts.Words8, words8, offset);
    pieces.Words4.Add(counts.Words4, words4 & ~inWords8, offset);
    const std::uint32_t bytes = changed & ~inWords4;
#pragma GCC unroll 4
    for (unsigned eighth = 0; eighth < 4; ++eighth) // of the mask: 8 bytes of the block each
        pieces.Bytes.Add(counts.Bytes, (bytes >> (eighth * 8)) & 0xFFu, offset + eighth * 8);
}
