// The library's passes over a whole text, run by the active kernel.
#pragma once

#include "cipher/dispatch.hpp"
#include "cipher/kernel.hpp"
#include "cipher/working_state.hpp"

#include <cstddef>

namespace tarv {

// The rows of a working key, which is NUL-filled.
inline KeyRows RowsOf(const unsigned char (&workingKey)[KeyLength + 1])
{
    return RowsOf(std::string_view(reinterpret_cast<const char*>(workingKey), KeyLength));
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
