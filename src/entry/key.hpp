// Filling WorkingKey from the caller's key argument.
#pragma once

#include "cipher/working_state.hpp"
#include "entry/default_key.hpp"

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
// 32 characters of it, with NUL filling the rest.
KeyFileStatus LoadKey(WorkingState& state, const char* key);

} // namespace tarv
