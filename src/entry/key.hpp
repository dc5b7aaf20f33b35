// Filling WorkingKey from the caller's key argument.
#pragma once

#include "cipher/working_state.hpp"
#include "entry/default_key.hpp"
#include "tarv.h"

#include <cstddef>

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

// Writes the default key into WorkingKey; any status but Ok leaves
// WorkingKey unusable and the call must not run a pass.
KeyFileStatus BuildDefaultKey(WorkingState& state);

// "#DEFAULT" selects the default key; any other string is copied, at most
// 32 characters of it, into a WorkingKey that holds only NULs before.
// Inline, like everything on the way of a short call: for a short text a
// call, or a call into the C library, costs more than the pass.
inline KeyFileStatus LoadKey(WorkingState& state, const char* key)
{
    if (IsLiteral(key, TARV_KEY_DEFAULT))
        return BuildDefaultKey(state);
    // Reading no character after the terminating NUL; the positions after
    // it keep the state's zero filling.
#pragma GCC unroll 32
    for (int i = 0; i < KeyLength; ++i) {
        const char c = key[i];
        if (c == '\0')
            break;
        state.WorkingKey[i] = static_cast<unsigned char>(c);
    }
    return KeyFileStatus::Ok;
}

} // namespace tarv
