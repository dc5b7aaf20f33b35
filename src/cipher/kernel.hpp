// The one shape every kernel has. Kernels see neither modes nor key files:
// only the row number of each key position and the bytes. Every kernel
// starts at key position 0, so callers hand them texts (or pieces of a text)
// that begin at a multiple of 32 bytes.
#pragma once

#include "cipher/alphabet.hpp"
#include "cipher/cpu.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarv {

// A whole word: passed on the 32-bit stack as one byte, it would be stored
// as a byte and read back as a word, a store the processor cannot forward.
enum class Direction : int { Encipher = 0, Decipher = 1 };

// Both, for the tests and benchmarks that run each.
inline constexpr Direction Directions[] = {Direction::Encipher, Direction::Decipher};

// As the tests and benchmarks show it.
constexpr const char* DirectionName(Direction direction)
{
    return direction == Direction::Encipher ? "encipher" : "decipher";
}

// The row number, 0 to 9, of each key position; 0 passes the position
// through.
struct KeyRows {
    std::uint8_t Row[KeyLength] = {};
};

// The rows of a key string: the rows of its first 32 characters, no row
// past its end.
constexpr KeyRows RowsOf(std::string_view key)
{
    KeyRows rows;
    for (std::size_t j = 0; j < KeyLength && j < key.size(); ++j)
        rows.Row[j] = static_cast<std::uint8_t>(SelectRow(static_cast<unsigned char>(key[j])));
    return rows;
}

// Rewrites text[0, n) in place, writing only the bytes it substitutes.
using InPlacePass = void (*)(unsigned char* text, std::size_t n, const KeyRows& rows);

// Writes every byte of dst[0, n) from src[0, n); the buffers do not overlap.
using CopyPass = void (*)(const unsigned char* src, unsigned char* dst, std::size_t n,
                          const KeyRows& rows);

// One way of writing an in-place pass's changes back, held to for a whole
// text. A kernel's InPlace chooses among its plans as it goes; each plan's
// own passes are for the tests and benchmarks that compare them.
struct StorePlan {
    const char* Name;
    InPlacePass InPlace[2]; // indexed by Direction
};

struct Kernel {
    const char* Name;
    InstructionSets Needs; // what the processor must run for this kernel
    InPlacePass InPlace[2]; // indexed by Direction
    CopyPass Copy[2];
    std::span<const StorePlan> StorePlans = {}; // empty where a kernel has one way to store
};

} // namespace tarv
