#include "cipher/kernels/avx2.hpp"

#include "cipher/kernels/changed_stores.hpp"
#include "cipher/kernels/shuffle_tables.hpp"
#include "cipher/kernels/vector_entry.hpp"

#include <immintrin.h>

#include <cstring>

// The 32-bit Windows ABI keeps the stack aligned to 4 bytes only; the
// functions that hold 256-bit registers realign it so that their spills are
// aligned.
#if defined(__i386__)
#define TARV_REALIGNS_STACK __attribute__((force_align_arg_pointer))
#else
#define TARV_REALIGNS_STACK
#endif

// Everything on the path of a group is inlined: a call would spill every
// vector register.
#define TARV_INLINE inline __attribute__((always_inline))

namespace tarv::avx2 {

namespace {
constexpr std::size_t BlockBytes = KeyLength;
constexpr std::size_t GroupBlocks = 16;
constexpr std::size_t GroupBytes = GroupBlocks * BlockBytes;
// Below this many whole blocks the table pass is faster than one transposed
// group padded with empty blocks.
constexpr std::size_t PartialGroupBlocks = 4;
constexpr std::size_t VectorFrom = PartialGroupBlocks * BlockBytes;

// The row lookups of key positions j (low half) and j + 16 (high half),
// one entry per transposed vector.
struct PairTables {
    unsigned char Low[32];
    unsigned char High[32];
    unsigned char Digit[32];
    unsigned char Space[32];
};

struct CallTables {
    PairTables Pair[GroupBlocks];
};

void FillPair(unsigned char (&pair)[32], const unsigned char (&low)[16], const unsigned char (&high)[16])
{
    std::memcpy(pair, low, 16);
    std::memcpy(pair + 16, high, 16);
}

void BuildCallTables(const ShuffleRows& shuffles, const KeyRows& rows, CallTables& tables)
{
    // Bytes of KeyRows read directly: no library template is instantiated
    // in this file, where it would be compiled for AVX2.
    const auto* row = reinterpret_cast<const std::uint8_t*>(&rows);
    for (std::size_t j = 0; j < GroupBlocks; ++j) {
        const ShuffleRow& low = shuffles.Row[row[j]];
        const ShuffleRow& high = shuffles.Row[row[j + GroupBlocks]];
        PairTables& pair = tables.Pair[j];
        FillPair(pair.Low, low.Low, high.Low);
        FillPair(pair.High, low.High, high.High);
        FillPair(pair.Digit, low.Digit, high.Digit);
        FillPair(pair.Space, low.Space, high.Space);
    }
}

TARV_INLINE __m256i Load(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Index of bytes first .. first + count - 1 into a group table; see
// shuffle_tables.hpp.
TARV_INLINE __m256i GroupIndex(__m256i bytes, unsigned char first, int count)
{
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(first)));
    return _mm256_adds_epu8(offset, _mm256_set1_epi8(static_cast<char>(128 - count)));
}

template <Direction D>
TARV_INLINE __m256i Substitute(__m256i bytes, const PairTables& t)
{
    const __m256i letters =
        D == Direction::Encipher ? _mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xDF))) : bytes;
    const __m256i low = _mm256_shuffle_epi8(Load(t.Low), GroupIndex(letters, LowFirst, 16));
    const __m256i high = _mm256_shuffle_epi8(Load(t.High), GroupIndex(letters, HighFirst, HighCount));
    const __m256i digit = _mm256_shuffle_epi8(Load(t.Digit), GroupIndex(bytes, DigitFirst, DigitCount));
    const __m256i space = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')), Load(t.Space));
    const __m256i found = _mm256_or_si256(_mm256_or_si256(low, high), _mm256_or_si256(digit, space));
    const __m256i kept = _mm256_cmpeq_epi8(found, _mm256_setzero_si256());
    return _mm256_or_si256(found, _mm256_and_si256(kept, bytes));
}

// Transposes the 16 x 16 bytes of each 128-bit half: four rounds that each
// rotate the 8-bit (vector, byte) address left by one. Its own inverse.
TARV_INLINE void Transpose(__m256i (&v)[GroupBlocks])
{
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m256i w[GroupBlocks];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            w[2 * i] = _mm256_unpacklo_epi8(v[i], v[i + 8]);
            w[2 * i + 1] = _mm256_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (std::size_t k = 0; k < GroupBlocks; ++k)
            v[k] = w[k];
    }
}

// Substitutes `blocks` (1 to 16) whole blocks from src into v, in block order.
template <Direction D>
TARV_INLINE void SubstituteGroup(const unsigned char* src, std::size_t blocks, const CallTables& tables,
                                 __m256i (&v)[GroupBlocks])
{
#pragma GCC unroll 16
    for (std::size_t k = 0; k < GroupBlocks; ++k)
        v[k] = k < blocks ? Load(src + k * BlockBytes) : _mm256_setzero_si256();
    Transpose(v);
#pragma GCC unroll 16
    for (std::size_t j = 0; j < GroupBlocks; ++j)
        v[j] = Substitute<D>(v[j], tables.Pair[j]);
    Transpose(v);
}

// The changed pieces of a group's partly changed blocks, largest first.
struct GroupPieces {
    ChangedPieces<8, GroupBytes> Words8;
    ChangedPieces<4, GroupBytes> Words4;
    ChangedPieces<1, GroupBytes> Bytes;

    void Store(unsigned char* text, const unsigned char* fresh) const
    {
        Words8.Store(text, fresh);
        Words4.Store(text, fresh);
        Bytes.Store(text, fresh);
    }
};

// fresh holds the group's substituted bytes; written out before the
// comparisons so that the loads of partly changed blocks find them in the
// cache rather than waiting on a vector store to forward. A partly changed
// block adds its wholly changed 8-byte words, the wholly changed 4-byte
// words outside them and the other changed bytes to the group's pieces.
TARV_INLINE void StoreChanged(unsigned char* text, const unsigned char* fresh, std::size_t offset,
                              GroupPieces& pieces)
{
    const __m256i substituted = Load(fresh + offset);
    const __m256i kept = _mm256_cmpeq_epi8(substituted, Load(text + offset));
    const std::uint32_t changed = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(kept));
    if (changed == 0)
        return;
    if (changed == ~0u) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + offset), substituted);
        return;
    }
    const __m256i whole8 = _mm256_cmpeq_epi64(kept, _mm256_setzero_si256());
    const __m256i whole4 = _mm256_cmpeq_epi32(kept, _mm256_setzero_si256());
    const auto words8 = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(whole8)));
    const auto inWords8 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(whole8)));
    const auto words4 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(whole4)));
    pieces.Words8.Add(words8, offset);
    pieces.Words4.Add(words4 & ~inWords8, offset);
    AddBytes(pieces.Bytes, changed & ~static_cast<std::uint32_t>(_mm256_movemask_epi8(whole4)), offset);
}

template <Direction D>
TARV_INLINE void InPlaceGroup(unsigned char* text, std::size_t blocks, const CallTables& tables)
{
    __m256i v[GroupBlocks];
    SubstituteGroup<D>(text, blocks, tables, v);
    unsigned char fresh[GroupBytes];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < GroupBlocks; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(fresh + k * BlockBytes), v[k]);
    GroupPieces pieces;
    for (std::size_t k = 0; k < blocks; ++k)
        StoreChanged(text, fresh, k * BlockBytes, pieces);
    pieces.Store(text, fresh);
}

template <Direction D>
TARV_INLINE void CopyGroup(const unsigned char* src, unsigned char* dst, std::size_t blocks, const CallTables& tables)
{
    __m256i v[GroupBlocks];
    SubstituteGroup<D>(src, blocks, tables, v);
#pragma GCC unroll 16
    for (std::size_t k = 0; k < blocks; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * BlockBytes), v[k]);
}

const ShuffleRows& ShufflesFor(Direction d)
{
    return d == Direction::Encipher ? EncipherShuffles : DecipherShuffles;
}

// Whole groups, then the last whole blocks as one padded group when there
// are enough of them; returns the bytes done, always a multiple of 32.
// Only for texts of at least one padded group's worth.
template <Direction D>
__attribute__((noinline)) TARV_REALIGNS_STACK std::size_t InPlaceBlocks(unsigned char* text, std::size_t n,
                                                                        const KeyRows& rows)
{
    CallTables tables;
    BuildCallTables(ShufflesFor(D), rows, tables);
    std::size_t done = 0;
    for (; done + GroupBytes <= n; done += GroupBytes)
        InPlaceGroup<D>(text + done, GroupBlocks, tables);
    const std::size_t rest = (n - done) / BlockBytes;
    if (rest >= PartialGroupBlocks) {
        InPlaceGroup<D>(text + done, rest, tables);
        done += rest * BlockBytes;
    }
    return done;
}

template <Direction D>
__attribute__((noinline)) TARV_REALIGNS_STACK std::size_t CopyBlocks(const unsigned char* src, unsigned char* dst,
                                                                     std::size_t n, const KeyRows& rows)
{
    CallTables tables;
    BuildCallTables(ShufflesFor(D), rows, tables);
    std::size_t done = 0;
    for (; done + GroupBytes <= n; done += GroupBytes)
        CopyGroup<D>(src + done, dst + done, GroupBlocks, tables);
    const std::size_t rest = (n - done) / BlockBytes;
    if (rest >= PartialGroupBlocks) {
        CopyGroup<D>(src + done, dst + done, rest, tables);
        done += rest * BlockBytes;
    }
    return done;
}

} // namespace

const Kernel ShuffleKernel = {
    "avx2",
    {VectorInPlace<Direction::Encipher, VectorFrom, InPlaceBlocks<Direction::Encipher>>,
     VectorInPlace<Direction::Decipher, VectorFrom, InPlaceBlocks<Direction::Decipher>>},
    {VectorCopy<Direction::Encipher, VectorFrom, CopyBlocks<Direction::Encipher>>,
     VectorCopy<Direction::Decipher, VectorFrom, CopyBlocks<Direction::Decipher>>},
};

} // namespace tarv::avx2
