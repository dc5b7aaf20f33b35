// Writing back only the bytes of a block that a pass changed. Included by
// the vector kernel files and compiled with their instruction set, so
// everything here has internal linkage.
//
// Which bytes change follows the text, so branches on it are mispredicted
// often. Without masked stores every 4-byte word is stored, the ones that
// must not reach the text into a local discard buffer whose address is
// chosen by arithmetic; the changed bytes outside wholly changed words are
// gathered over a whole group and stored by one loop.
#pragma once

#include "cipher/kernels/table_pass.hpp"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarv {
namespace {

constexpr unsigned WordBytes = 4;

// The set bits of every byte value, in ascending order, and their count.
struct BitPositionTable {
    std::uint16_t Position[256][8];
    std::uint8_t Count[256];
};

constexpr BitPositionTable BuildBitPositions()
{
    BitPositionTable table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            if ((value >> bit) & 1)
                table.Position[value][table.Count[value]++] = static_cast<std::uint16_t>(bit);
    return table;
}

constexpr BitPositionTable BitPositions = BuildBitPositions();

// Changed pieces of PieceBytes bytes each (1, 4 or 8) of a group, gathered
// from every block so that one loop at the end of the group stores them: a
// loop per block would mispredict its exit in nearly every block.
template <unsigned PieceBytes, std::size_t GroupBytes>
struct ChangedPieces {
    static constexpr int Shift = PieceBytes == 8 ? 3 : PieceBytes == 4 ? 2 : 0;

    // Appends write 8 entries at a time.
    std::uint16_t Position[GroupBytes / PieceBytes + 8];
    std::size_t Count = 0;

    // Adds the pieces of the set bits of bits (8 at most), bit i being the
    // piece at offset + i * PieceBytes.
    inline __attribute__((always_inline)) void Add(unsigned bits, std::size_t offset)
    {
        const __m128i indexes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BitPositions.Position[bits]));
        const __m128i positions =
            _mm_add_epi16(_mm_slli_epi16(indexes, Shift), _mm_set1_epi16(static_cast<short>(offset)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Position + Count), positions);
        Count += BitPositions.Count[bits];
    }

    void Store(unsigned char* text, const unsigned char* fresh) const
    {
        for (std::size_t i = 0; i < Count; ++i)
            std::memcpy(text + Position[i], fresh + Position[i], PieceBytes);
    }
};

// Adds the set bits of a block's 32-bit byte mask.
template <std::size_t GroupBytes>
inline __attribute__((always_inline)) void AddBytes(ChangedPieces<1, GroupBytes>& singles, std::uint32_t bytes,
                                                    std::size_t offset)
{
#pragma GCC unroll 4
    for (unsigned chunk = 0; chunk < 4; ++chunk)
        singles.Add((bytes >> (chunk * 8)) & 0xFFu, offset + chunk * 8);
}

// Writes fresh[i] to dst[i] for every set bit i of changed whose 4-byte
// word changes whole (Width bytes, Width a multiple of 4), and adds the
// other changed bytes to singles; touches no other byte of dst.
template <unsigned Width, std::size_t GroupBytes>
inline __attribute__((always_inline)) void StoreChangedWords(unsigned char* dst, const unsigned char* fresh,
                                                             std::uint32_t changed, std::size_t offset,
                                                             ChangedPieces<1, GroupBytes>& singles)
{
    unsigned char discard[WordBytes];
    std::uint32_t single = changed;
#pragma GCC unroll 8
    for (unsigned w = 0; w < Width / WordBytes; ++w) {
        const std::uint32_t wordBits = ((1u << WordBytes) - 1) << (w * WordBytes);
        const bool whole = (changed & wordBits) == wordBits;
        std::memcpy(Target(whole, dst + w * WordBytes, discard), fresh + w * WordBytes, WordBytes);
        single &= ~(wordBits & (0u - static_cast<std::uint32_t>(whole)));
    }
    AddBytes(singles, single, offset);
}

} // namespace
} // namespace tarv
