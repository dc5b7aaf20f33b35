// The masked kernel on 512-bit vectors, AVX-512 BW and VBMI.
#include "cipher/kernels/masked/tables.hpp"
#include "cipher/kernels/masked/kernels.hpp"
#include "cipher/kernels/target.hpp"

#include <immintrin.h>

#include <concepts>
#include <cstddef>
#include <cstdint>

// GCC 12 warns of the undefined vector that its one-table byte permute
// starts from, inside its own intrinsic; the permute writes every lane.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TARV_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi")
namespace tarv::avx512 {
namespace {
using namespace tarv::masked;

using Vector = __m512i;
using Mask = __mmask64;
constexpr std::size_t VectorBytes = 64;

TARV_INLINE Vector LoadTable(const unsigned char* p)
{
    return _mm512_load_si512(p);
}

// The 32 rows in lanes 0 to 31 and again in 32 to 63, each 16-byte half
// loaded and broadcast to its lanes: the entry stores the rows as two
// halves, and one wider load of them would wait for both stores instead of
// taking its bytes from them.
TARV_INLINE Vector LoadKeyRows(const KeyRows& rows)
{
    constexpr __mmask16 FirstHalves = 0x0F0F; // 4-byte words of lanes 0-15 and 32-47
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.Row));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.Row + 16));
    return _mm512_mask_broadcast_i32x4(_mm512_maskz_broadcast_i32x4(FirstHalves, low), static_cast<__mmask16>(~FirstHalves),
                                       high);
}

TARV_INLINE Vector Splat(unsigned char byte)
{
    return _mm512_set1_epi8(static_cast<char>(byte));
}

TARV_INLINE Vector Add(Vector a, Vector b)
{
    return _mm512_add_epi8(a, b);
}

// Lanes 0 to n - 1, for n from 0 to 64.
TARV_INLINE Mask FirstBytes(std::size_t n)
{
    return _mm512_cmplt_epu8_mask(LoadTable(Iota.Byte), Splat(static_cast<unsigned char>(n)));
}

// The empty asm takes the loaded value as its own output: the compiler
// cannot know that it still equals the text, so it neither reads the text
// again for a later use nor folds the load into several instructions.
TARV_INLINE Vector Held(Vector v)
{
    __asm__("" : "+v"(v));
    return v;
}

TARV_INLINE Vector LoadText(const unsigned char* p)
{
    return Held(_mm512_loadu_si512(p));
}

// The first n bytes from p, 0 to 64, and 0 in the other lanes: reads only
// those bytes, so that the others may lie past the text, on a page that is
// not mapped.
TARV_INLINE Vector LoadText(const unsigned char* p, std::size_t n)
{
    return Held(_mm512_maskz_loadu_epi8(FirstBytes(n), p));
}

// Writes only the bytes of the mask: a masked-off byte is neither written
// nor checked for access.
TARV_INLINE void StoreText(unsigned char* p, Mask bytes, Vector v)
{
    _mm512_mask_storeu_epi8(p, bytes, v);
}

// The same into the 64 bytes that end at `end`, of which the mask's lie in
// the text; the address is computed as a number, as the others may lie
// before the text.
TARV_INLINE void StoreTextEndingAt(unsigned char* end, Mask bytes, Vector v)
{
    _mm512_mask_storeu_epi8(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(end) - VectorBytes), bytes, v);
}

TARV_INLINE Mask AllBytes()
{
    return ~Mask{0};
}

TARV_INLINE Mask NonZero(Vector v)
{
    return _mm512_test_epi8_mask(v, v);
}

TARV_INLINE Mask AtMost(Vector v, unsigned char bound)
{
    return _mm512_cmple_epu8_mask(v, Splat(bound));
}

// a and not b.
TARV_INLINE Mask AndNot(Mask a, Mask b)
{
    return _kandn_mask64(b, a);
}

TARV_INLINE Mask Not(Mask a)
{
    return _knot_mask64(a);
}

// The lanes of `within` whose byte is below 128.
TARV_INLINE Mask SevenBit(Mask within, Vector v)
{
    return _mm512_mask_testn_epi8_mask(within, v, Splat(0x80));
}

// table[index % 64] per byte.
TARV_INLINE Vector Permute(Vector table, Vector index)
{
    return _mm512_permutexvar_epi8(index, table);
}

// (low, high)[index % 128] per byte in the lanes of k, 0 elsewhere.
TARV_INLINE Vector PermuteZero(Mask k, Vector low, Vector index, Vector high)
{
    return _mm512_maskz_permutex2var_epi8(k, low, index, high);
}

// (low, high)[index % 128] per byte in the lanes of k, index elsewhere.
TARV_INLINE Vector PermuteInto(Vector low, Vector index, Mask k, Vector high)
{
    return _mm512_mask2_permutex2var_epi8(low, index, k, high);
}

// b in the lanes of k, a elsewhere.
TARV_INLINE Vector Select(Mask k, Vector a, Vector b)
{
    return _mm512_mask_blend_epi8(k, a, b);
}

#include "cipher/kernels/masked/body.hpp"

} // namespace
} // namespace tarv::avx512
TARV_TARGET_END
#pragma GCC diagnostic pop

namespace tarv {
const Kernel Avx512Kernel = avx512::MaskedKernel("avx512", Ssse3 | Avx2 | Avx512);
} // namespace tarv
