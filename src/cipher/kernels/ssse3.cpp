#include "cipher/kernels/ssse3.hpp"

#include "cipher/kernels/changed_stores.hpp"
#include "cipher/kernels/shuffle_tables.hpp"
#include "cipher/kernels/vector_entry.hpp"

#include <tmmintrin.h>

// Everything on the path of a group is inlined: a call would spill every
// vector register.
#define TARV_INLINE inline __attribute__((always_inline))

namespace tarv::ssse3 {

namespace {
constexpr std::size_t BlockBytes = KeyLength;
constexpr std::size_t HalfBytes = 16;
constexpr std::size_t GroupBlocks = 16;
constexpr std::size_t GroupBytes = GroupBlocks * BlockBytes;
// Below this many whole blocks the table pass is faster than one transposed
// group padded with empty blocks.
constexpr std::size_t PartialGroupBlocks = 4;
constexpr std::size_t VectorFrom = PartialGroupBlocks * BlockBytes;

TARV_INLINE __m128i Load(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TARV_INLINE __m128i LoadTable(const unsigned char (&table)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

// Index of bytes first .. first + count - 1 into a group table; see
// shuffle_tables.hpp.
TARV_INLINE __m128i GroupIndex(__m128i bytes, unsigned char first, int count)
{
    const __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(first)));
    return _mm_adds_epu8(offset, _mm_set1_epi8(static_cast<char>(128 - count)));
}

template <Direction D>
TARV_INLINE __m128i Substitute(__m128i bytes, const ShuffleRow& t)
{
    const __m128i letters =
        D == Direction::Encipher ? _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xDF))) : bytes;
    const __m128i low = _mm_shuffle_epi8(LoadTable(t.Low), GroupIndex(letters, LowFirst, 16));
    const __m128i high = _mm_shuffle_epi8(LoadTable(t.High), GroupIndex(letters, HighFirst, HighCount));
    const __m128i digit = _mm_shuffle_epi8(LoadTable(t.Digit), GroupIndex(bytes, DigitFirst, DigitCount));
    const __m128i space = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), LoadTable(t.Space));
    const __m128i found = _mm_or_si128(_mm_or_si128(low, high), _mm_or_si128(digit, space));
    const __m128i kept = _mm_cmpeq_epi8(found, _mm_setzero_si128());
    return _mm_or_si128(found, _mm_and_si128(kept, bytes));
}

// Transposes 16 x 16 bytes: four rounds that each rotate the 8-bit
// (vector, byte) address left by one. Its own inverse.
TARV_INLINE void Transpose(__m128i (&v)[GroupBlocks])
{
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i w[GroupBlocks];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            w[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            w[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (std::size_t k = 0; k < GroupBlocks; ++k)
            v[k] = w[k];
    }
}

// Substitutes one half (key positions half * 16 onwards) of `blocks` (1 to
// 16) whole blocks from src into v, in block order.
template <Direction D>
TARV_INLINE void SubstituteHalf(const unsigned char* src, std::size_t blocks, std::size_t half,
                                const ShuffleRow* const* rows, __m128i (&v)[GroupBlocks])
{
#pragma GCC unroll 16
    for (std::size_t k = 0; k < GroupBlocks; ++k)
        v[k] = k < blocks ? Load(src + k * BlockBytes + half * HalfBytes) : _mm_setzero_si128();
    Transpose(v);
#pragma GCC unroll 16
    for (std::size_t j = 0; j < GroupBlocks; ++j)
        v[j] = Substitute<D>(v[j], *rows[half * HalfBytes + j]);
    Transpose(v);
}

// fresh holds the group's substituted bytes, written out before the
// comparisons so that the loads of partly changed blocks find them in the
// cache rather than waiting on vector stores to forward.
TARV_INLINE void StoreChanged(unsigned char* text, const unsigned char* fresh, std::size_t offset,
                              ChangedPieces<1, GroupBytes>& singles)
{
    const __m128i low = Load(fresh + offset);
    const __m128i high = Load(fresh + offset + HalfBytes);
    const auto kept =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, Load(text + offset)))) |
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, Load(text + offset + HalfBytes))))
            << HalfBytes;
    const std::uint32_t changed = ~kept;
    if (changed == 0)
        return;
    if (changed == ~0u) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + offset), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + offset + HalfBytes), high);
        return;
    }
    StoreChangedWords<BlockBytes>(text + offset, fresh + offset, changed, offset, singles);
}

template <Direction D>
TARV_INLINE void InPlaceGroup(unsigned char* text, std::size_t blocks, const ShuffleRow* const* rows)
{
    unsigned char fresh[GroupBytes];
    for (std::size_t half = 0; half < 2; ++half) {
        __m128i v[GroupBlocks];
        SubstituteHalf<D>(text, blocks, half, rows, v);
#pragma GCC unroll 16
        for (std::size_t k = 0; k < GroupBlocks; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(fresh + k * BlockBytes + half * HalfBytes), v[k]);
    }
    ChangedPieces<1, GroupBytes> singles;
    for (std::size_t k = 0; k < blocks; ++k)
        StoreChanged(text, fresh, k * BlockBytes, singles);
    singles.Store(text, fresh);
}

template <Direction D>
TARV_INLINE void CopyGroup(const unsigned char* src, unsigned char* dst, std::size_t blocks,
                           const ShuffleRow* const* rows)
{
    for (std::size_t half = 0; half < 2; ++half) {
        __m128i v[GroupBlocks];
        SubstituteHalf<D>(src, blocks, half, rows, v);
#pragma GCC unroll 16
        for (std::size_t k = 0; k < blocks; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k * BlockBytes + half * HalfBytes), v[k]);
    }
}

// The lookup of every key position.
struct PositionRows {
    const ShuffleRow* Row[KeyLength];
};

PositionRows RowsFor(Direction d, const KeyRows& rows)
{
    const ShuffleRows& shuffles = d == Direction::Encipher ? EncipherShuffles : DecipherShuffles;
    // Bytes of KeyRows read directly: no library template is instantiated
    // in this file, where it would be compiled for SSSE3.
    const auto* row = reinterpret_cast<const std::uint8_t*>(&rows);
    PositionRows byPosition;
    for (int j = 0; j < KeyLength; ++j)
        byPosition.Row[j] = &shuffles.Row[row[j]];
    return byPosition;
}

// Whole groups, then the last whole blocks as one padded group when there
// are enough of them; returns the bytes done, always a multiple of 32.
// Only for texts of at least one padded group's worth.
template <Direction D>
__attribute__((noinline)) std::size_t InPlaceBlocks(unsigned char* text, std::size_t n, const KeyRows& keyRows)
{
    const PositionRows rows = RowsFor(D, keyRows);
    std::size_t done = 0;
    for (; done + GroupBytes <= n; done += GroupBytes)
        InPlaceGroup<D>(text + done, GroupBlocks, rows.Row);
    const std::size_t rest = (n - done) / BlockBytes;
    if (rest >= PartialGroupBlocks) {
        InPlaceGroup<D>(text + done, rest, rows.Row);
        done += rest * BlockBytes;
    }
    return done;
}

template <Direction D>
__attribute__((noinline)) std::size_t CopyBlocks(const unsigned char* src, unsigned char* dst, std::size_t n,
                                                 const KeyRows& keyRows)
{
    const PositionRows rows = RowsFor(D, keyRows);
    std::size_t done = 0;
    for (; done + GroupBytes <= n; done += GroupBytes)
        CopyGroup<D>(src + done, dst + done, GroupBlocks, rows.Row);
    const std::size_t rest = (n - done) / BlockBytes;
    if (rest >= PartialGroupBlocks) {
        CopyGroup<D>(src + done, dst + done, rest, rows.Row);
        done += rest * BlockBytes;
    }
    return done;
}

} // namespace

const Kernel ShuffleKernel = {
    "ssse3",
    {VectorInPlace<Direction::Encipher, VectorFrom, InPlaceBlocks<Direction::Encipher>>,
     VectorInPlace<Direction::Decipher, VectorFrom, InPlaceBlocks<Direction::Decipher>>},
    {VectorCopy<Direction::Encipher, VectorFrom, CopyBlocks<Direction::Encipher>>,
     VectorCopy<Direction::Decipher, VectorFrom, CopyBlocks<Direction::Decipher>>},
};

} // namespace tarv::ssse3
