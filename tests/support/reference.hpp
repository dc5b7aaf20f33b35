// The plain reference pass's result, the oracle of the tests and fuzzers.
// Header only: the fuzz targets use it too.
#pragma once

#include "cipher/reference.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarv::test {

// What the plain pass makes of text[0, n) under the rows.
inline std::string Reference(Direction direction, const void* text, std::size_t n, const KeyRows& rows)
{
    std::string result(static_cast<const char*>(text), n);
    ReferencePass(direction, reinterpret_cast<unsigned char*>(result.data()), n, rows);
    return result;
}

inline std::string Reference(Direction direction, std::string_view text, const KeyRows& rows)
{
    return Reference(direction, text.data(), text.size(), rows);
}

} // namespace tarv::test
