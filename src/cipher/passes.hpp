// The library's passes over a whole text, run by the active kernel.
#pragma once

#include "cipher/kernel.hpp"
#include "cipher/working_state.hpp"

#include <cstddef>

namespace tarv {

// The rows of a working key, which is NUL-filled.
KeyRows RowsOf(const unsigned char (&workingKey)[KeyLength + 1]);

// Rewrites state.Text[0, state.Length) in place under state.WorkingKey,
// writing only the bytes it substitutes.
void RunPass(Direction direction, const WorkingState& state);

// Writes dst[0, n) from src[0, n); src[0] is governed by key position 0.
void RunCopyPass(Direction direction, const unsigned char* src, unsigned char* dst, std::size_t n,
                 const KeyRows& rows);

} // namespace tarv
