// The vector kernel on 32-byte vectors: one vector per block, each 16-byte
// lane a key position.
#include "cipher/kernels/scalar.hpp"
#include "cipher/kernels/target.hpp"
#include "cipher/kernels/vector/kernels.hpp"
#include "cipher/kernels/vector/tables.hpp"

#include <immintrin.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

TARV_TARGET_BEGIN("avx2")
namespace tarv::avx2 {
namespace {

// vpbroadcastw takes a word from a general register.
constexpr bool BroadcastsWords = true;

#include "cipher/kernels/x86/lane.hpp"

using Vector = __m256i;
constexpr std::size_t VectorBytes = 32;

TARV_INLINE Vector Load(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARV_INLINE void Store(unsigned char* p, Vector v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

TARV_INLINE Vector Zero()
{
    return _mm256_setzero_si256();
}

TARV_INLINE Vector Splat(unsigned char byte)
{
    return _mm256_set1_epi8(static_cast<char>(byte));
}

TARV_INLINE Vector And(Vector a, Vector b)
{
    return _mm256_and_si256(a, b);
}

TARV_INLINE Vector Or(Vector a, Vector b)
{
    return _mm256_or_si256(a, b);
}

TARV_INLINE Vector Subtract(Vector a, Vector b)
{
    return _mm256_sub_epi8(a, b);
}

TARV_INLINE Vector AddSaturated(Vector a, Vector b)
{
    return _mm256_adds_epu8(a, b);
}

// All ones in each byte where a and b are equal.
TARV_INLINE Vector Equal(Vector a, Vector b)
{
    return _mm256_cmpeq_epi8(a, b);
}

// table[index] per byte within each 16-byte lane; 0 where index has its top
// bit set.
TARV_INLINE Vector Shuffle(Vector table, Vector index)
{
    return _mm256_shuffle_epi8(table, index);
}

// The bytes of the low (high) halves of a's and b's lanes, alternating.
TARV_INLINE Vector InterleaveLow(Vector a, Vector b)
{
    return _mm256_unpacklo_epi8(a, b);
}

TARV_INLINE Vector InterleaveHigh(Vector a, Vector b)
{
    return _mm256_unpackhi_epi8(a, b);
}

// All ones in each 4-byte (8-byte) word of v that is zero.
TARV_INLINE Vector ZeroWords4(Vector v)
{
    return _mm256_cmpeq_epi32(v, Zero());
}

TARV_INLINE Vector ZeroWords8(Vector v)
{
    return _mm256_cmpeq_epi64(v, Zero());
}

// The top bit of each byte, 4-byte word or 8-byte word.
TARV_INLINE std::uint32_t ByteMask(Vector v)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

TARV_INLINE unsigned WordMask4(Vector v)
{
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
}

TARV_INLINE unsigned WordMask8(Vector v)
{
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(v)));
}

// The sum of all bytes of v.
TARV_INLINE std::size_t SumBytes(Vector v)
{
    const __m256i sums = _mm256_sad_epu8(v, Zero());
    const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(both)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both)));
}

// The 16 bytes in every 16-byte lane, and the lanes ORed together.
TARV_INLINE Vector Broadcast(Lane lane)
{
    return _mm256_broadcastsi128_si256(lane);
}

TARV_INLINE Vector BroadcastLane(const unsigned char* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

TARV_INLINE Lane FoldLanes(Vector v)
{
    return _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The 16-byte lanes of v, lowest first.
TARV_INLINE void LanesOf(Vector v, Lane (&lanes)[2])
{
    lanes[0] = _mm256_castsi256_si128(v);
    lanes[1] = _mm256_extracti128_si256(v, 1);
}

// The row numbers of vector c of a text that starts at key position 0,
// from the two halves of the key's rows: joined in registers, since a
// 32-byte load is not forwarded from the two 16-byte stores that wrote the
// rows.
TARV_INLINE Vector KeyRowsOf(const Lane (&halves)[2], std::size_t)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(halves[0]), halves[1], 1);
}

#include "cipher/kernels/vector/body.hpp"

} // namespace
} // namespace tarv::avx2
TARV_TARGET_END

namespace tarv {
const Kernel Avx2Kernel = avx2::VectorKernel("avx2", Ssse3 | Avx2);
} // namespace tarv
