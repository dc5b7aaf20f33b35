// The library's passes over a whole text, run by the active kernel.
#pragma once

#include "cipher/dispatch.hpp"
#include "cipher/kernel.hpp"
#include "cipher/working_state.hpp"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarv {

// The rows of a working key, which is NUL-filled.
inline KeyRows RowsOf(const unsigned char (&workingKey)[KeyLength + 1])
{
#if defined(__SSE2__)
    // SelectRow on 16 characters at a time: c - '0' where c - '1' is 0 to 8
    // unsigned, 0 elsewhere.
    KeyRows rows;
    for (int half = 0; half < KeyLength / 16; ++half) {
        const __m128i fromOne = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(workingKey + 16 * half)),
                                             _mm_set1_epi8('1'));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(fromOne, _mm_set1_epi8(8)), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.Row + 16 * half),
                         _mm_and_si128(_mm_add_epi8(fromOne, _mm_set1_epi8(1)), isDigit));
    }
    return rows;
#else
    return RowsOf(std::string_view(reinterpret_cast<const char*>(workingKey), KeyLength));
#endif
}

// Rewrites state.Text[0, state.Length) in place under state.WorkingKey,
// writing only the bytes it substitutes. Inline, so that a short call makes
// one call, the kernel's, and the 32-bit build passes no more arguments on
// the stack than that one needs.
inline void RunPass(Direction direction, const WorkingState& state)
{
    if (state.Length <= 0)
        return;
    const KeyRows rows = RowsOf(state.WorkingKey);
    ActiveKernel().InPlace[static_cast<int>(direction)](state.Text, static_cast<std::size_t>(state.Length),
                                                         rows);
}

// Writes dst[0, n) from src[0, n); src[0] is governed by key position 0.
void RunCopyPass(Direction direction, const unsigned char* src, unsigned char* dst, std::size_t n,
                 const KeyRows& rows);

} // namespace tarv
