// The vector kernel on 16-byte vectors: two slices of 16 bytes per block,
// each vector a key position.
#include "cipher/kernels/scalar.hpp"
#include "cipher/kernels/target.hpp"
#include "cipher/kernels/vector/kernels.hpp"
#include "cipher/kernels/vector/tables.hpp"

#include <tmmintrin.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

TARV_TARGET_BEGIN("ssse3")
namespace tarv::ssse3 {
namespace {

// SSSE3 broadcasts bytes and words only by shuffles.
constexpr bool BroadcastsWords = false;

#include "cipher/kernels/x86/lane.hpp"

using Vector = __m128i;
constexpr std::size_t VectorBytes = 16;

// A vector is a lane: the lane operations serve.
TARV_INLINE Vector Load(const unsigned char* p)
{
    return LoadLane(p);
}

TARV_INLINE void Store(unsigned char* p, Vector v)
{
    StoreWholeLane(p, v);
}

TARV_INLINE Vector Zero()
{
    return ZeroLane();
}

TARV_INLINE Vector Splat(unsigned char byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

TARV_INLINE Vector And(Vector a, Vector b)
{
    return _mm_and_si128(a, b);
}

TARV_INLINE Vector Or(Vector a, Vector b)
{
    return _mm_or_si128(a, b);
}

TARV_INLINE Vector Subtract(Vector a, Vector b)
{
    return _mm_sub_epi8(a, b);
}

TARV_INLINE Vector AddSaturated(Vector a, Vector b)
{
    return _mm_adds_epu8(a, b);
}

// All ones in each byte where a and b are equal.
TARV_INLINE Vector Equal(Vector a, Vector b)
{
    return _mm_cmpeq_epi8(a, b);
}

TARV_INLINE Vector Shuffle(Vector table, Vector index)
{
    return ShuffleLane(table, index);
}

// The bytes of the low (high) halves of a and b, alternating.
TARV_INLINE Vector InterleaveLow(Vector a, Vector b)
{
    return _mm_unpacklo_epi8(a, b);
}

TARV_INLINE Vector InterleaveHigh(Vector a, Vector b)
{
    return _mm_unpackhi_epi8(a, b);
}

// All ones in each 4-byte (8-byte) word of v that is zero. SSSE3 has no
// 64-bit compare: a word is zero when both its halves are.
TARV_INLINE Vector ZeroWords4(Vector v)
{
    return _mm_cmpeq_epi32(v, Zero());
}

TARV_INLINE Vector ZeroWords8(Vector v)
{
    const Vector halves = ZeroWords4(v);
    return _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The top bit of each byte, 4-byte word or 8-byte word.
TARV_INLINE std::uint32_t ByteMask(Vector v)
{
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

TARV_INLINE unsigned WordMask4(Vector v)
{
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v)));
}

TARV_INLINE unsigned WordMask8(Vector v)
{
    return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(v)));
}

// The sum of all bytes of v.
TARV_INLINE std::size_t SumBytes(Vector v)
{
    const __m128i sums = _mm_sad_epu8(v, Zero());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

// The 16 bytes in every 16-byte lane, and the lanes ORed together.
TARV_INLINE Vector Broadcast(Lane lane)
{
    return lane;
}

TARV_INLINE Vector BroadcastLane(const unsigned char* p)
{
    return LoadLane(p);
}

TARV_INLINE Lane FoldLanes(Vector v)
{
    return v;
}

// The 16-byte lanes of v, lowest first.
TARV_INLINE void LanesOf(Vector v, Lane (&lanes)[1])
{
    lanes[0] = v;
}

// The row numbers of vector c of a text that starts at key position 0,
// from the two halves of the key's rows.
TARV_INLINE Vector KeyRowsOf(const Lane (&halves)[2], std::size_t c)
{
    return halves[c % 2];
}

#include "cipher/kernels/vector/body.hpp"

} // namespace
} // namespace tarv::ssse3
TARV_TARGET_END

namespace tarv {
const Kernel Ssse3Kernel = ssse3::VectorKernel("ssse3", Ssse3);
} // namespace tarv
