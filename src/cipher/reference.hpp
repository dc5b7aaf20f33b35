// The plain passes, byte by byte with a linear search of each row: the
// definition of the cipher, and the oracle every fast kernel is tested
// against. Nothing in the library's call path uses them.
#pragma once

#include "cipher/kernel.hpp"

#include <cstddef>
#include <string_view>

namespace tarv {

// Rewrites text[0, n) in place; text[0] is governed by key position 0.
void ReferencePass(Direction direction, unsigned char* text, std::size_t n, const KeyRows& rows);

inline void ReferencePass(Direction direction, unsigned char* text, std::size_t n, std::string_view key)
{
    ReferencePass(direction, text, n, RowsOf(key));
}

} // namespace tarv
