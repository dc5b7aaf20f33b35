// Filling WorkingKey from the caller's key argument.
#pragma once

#include "cipher/working_state.hpp"
#include "entry/default_key.hpp"
#include "tarv.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarv {

// Whole-string, case-sensitive comparison with a literal, inlined and
// unrolled into one compare with an immediate per character: it stops at the
// first difference, so it never reads past the end of a shorter s.
template <std::size_t N>
constexpr bool IsLiteral(const char* s, const char (&literal)[N])
{
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i)
        if (s[i] != literal[i])
            return false;
    return true;
}

// Writes the default key into WorkingKey, whose last byte stays NUL; any
// status but Ok leaves WorkingKey unusable and the call must not run a pass.
inline KeyFileStatus BuildDefaultKey(WorkingState& state)
{
    DefaultKey key;
    const KeyFileStatus status = LoadDefaultKey(key);
    if (status == KeyFileStatus::Ok)
        __builtin_memcpy(state.WorkingKey, key.data(), KeyLength);
    return status;
}

#if defined(__SSE2__)
// Bit i set where byte i of the aligned block at is NUL.
__attribute__((no_sanitize("address", "thread"))) inline unsigned NulsIn(const __m128i* at)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(at), _mm_setzero_si128())));
}

// The length of key, at most KeyLength, read in the aligned 16-byte blocks
// that hold its characters: an aligned block never spans two pages, so no
// read can fault, though it may see bytes on either side of the string.
inline int KeyStringLength(const char* key)
{
    const auto address = reinterpret_cast<std::uintptr_t>(key);
    const auto* block = reinterpret_cast<const __m128i*>(address & ~std::uintptr_t{15});
    const int skipped = static_cast<int>(address & 15);
    unsigned nuls = NulsIn(block) >> skipped; // bit i: key[start + i] is NUL
    int start = 0;
    int next = 16 - skipped; // the index in key of the next block's first byte
    while (nuls == 0) {
        if (next >= KeyLength)
            return KeyLength;
        nuls = NulsIn(++block);
        start = next;
        next += 16;
    }
    const int length = start + __builtin_ctz(nuls);
    return length < KeyLength ? length : KeyLength;
}
#else
inline int KeyStringLength(const char* key)
{
    int length = 0;
    while (length < KeyLength && key[length] != '\0')
        ++length;
    return length;
}
#endif

// "#DEFAULT" selects the default key; any other string is copied, at most
// 32 characters of it, into a WorkingKey that holds only NULs before.
// Inline, like everything on the way of a short call: for a short text a
// call, or a call into the C library, costs more than the pass.
inline KeyFileStatus LoadKey(WorkingState& state, const char* key)
{
    if (IsLiteral(key, TARV_KEY_DEFAULT))
        return BuildDefaultKey(state);
    const int length = KeyStringLength(key);
    if (length == KeyLength) {
        // Copied whole, so that the pass reads the positions back from
        // stores as wide as its own loads instead of waiting for narrow ones.
        __builtin_memcpy(state.WorkingKey, key, KeyLength);
        return KeyFileStatus::Ok;
    }
    for (int i = 0; i < length; ++i)
        state.WorkingKey[i] = static_cast<unsigned char>(key[i]);
    return KeyFileStatus::Ok;
}

} // namespace tarv
