#include "ceiling.hpp"

#include "cipher/cpu.hpp"

#if TARV_X86
#include <immintrin.h>
#else
#include <cstring>
#endif

namespace tarv::bench {

namespace {
constexpr unsigned char Flip = 0x5A;

void LoadStoreTail(unsigned char* text, std::size_t i, std::size_t n)
{
    for (; i < n; ++i)
        text[i] ^= Flip;
}

#if TARV_X86
[[gnu::target("avx512f")]] void LoadStore512(unsigned char* text, std::size_t n)
{
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(Flip));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(text + i, _mm512_xor_si512(_mm512_loadu_si512(text + i), flip));
    LoadStoreTail(text, i, n);
}

[[gnu::target("avx")]] void LoadStore256(unsigned char* text, std::size_t n)
{
    const __m256 flip = _mm256_castsi256_ps(_mm256_set1_epi8(static_cast<char>(Flip)));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (std::size_t half = i; half < i + 64; half += 32) {
            auto* p = reinterpret_cast<float*>(text + half);
            _mm256_storeu_ps(p, _mm256_xor_ps(_mm256_loadu_ps(p), flip));
        }
    LoadStoreTail(text, i, n);
}

[[gnu::target("sse2")]] void LoadStore128(unsigned char* text, std::size_t n)
{
    const __m128i flip = _mm_set1_epi8(static_cast<char>(Flip));
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (std::size_t quarter = i; quarter < i + 64; quarter += 16) {
            auto* p = reinterpret_cast<__m128i*>(text + quarter);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), flip));
        }
    LoadStoreTail(text, i, n);
}
#else
// Elsewhere the vector kernels' 16-byte lanes, as the compiler's generic
// vectors give them.
void LoadStore16(unsigned char* text, std::size_t n)
{
    using Vector = unsigned char __attribute__((vector_size(16)));
    const Vector flip = Vector{} + Flip;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        for (std::size_t quarter = i; quarter < i + 64; quarter += 16) {
            Vector v;
            std::memcpy(&v, text + quarter, sizeof v);
            v ^= flip;
            std::memcpy(text + quarter, &v, sizeof v);
        }
    LoadStoreTail(text, i, n);
}
#endif

using LoadStore = void (*)(unsigned char*, std::size_t);

struct Width {
    LoadStore Loop;
    const char* Name;
};

// The widths the kernels' own detection finds, so that the ceiling uses
// what the library would: registers the operating system saves included.
Width Widest()
{
#if TARV_X86
    const InstructionSets present = DetectInstructionSets();
    if ((present & Avx512) != 0)
        return {LoadStore512, "64-byte AVX-512"};
    if ((present & Avx2) != 0)
        return {LoadStore256, "32-byte AVX"};
    return {LoadStore128, "16-byte SSE2"};
#else
    return {LoadStore16, "16-byte"};
#endif
}

const Width& Chosen()
{
    static const Width width = Widest();
    return width;
}
} // namespace

void LoadStoreInPlace(unsigned char* text, std::size_t n)
{
    Chosen().Loop(text, n);
}

const char* LoadStoreWidth()
{
    return Chosen().Name;
}

} // namespace tarv::bench
