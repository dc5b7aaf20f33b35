// One pass over a whole stream, in pieces of bounded size.
#pragma once

#include "cipher/kernel.hpp"
#include "file.hpp"

#include <cstddef>

namespace tarv::tool {

// A multiple of 32, so that every piece starts at key position 0 as the
// whole text would at that offset. 64 KiB measured fastest: the piece and
// its result stay in the processor's cache between the read, the pass and
// the write (1 MiB pieces took twice as long over 1 GiB).
inline constexpr std::size_t PieceSize = std::size_t{1} << 16;
static_assert(PieceSize % KeyLength == 0);

// Writes to output every byte of input passed through the cipher, the byte
// at offset i governed by key position i mod 32.
void Transform(Direction direction, const KeyRows& rows, File& input, File& output);

} // namespace tarv::tool
