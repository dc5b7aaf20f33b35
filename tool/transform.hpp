// One run over a whole stream, in buffers of bounded size.
#pragma once

#include "cipher/kernel.hpp"
#include "failure.hpp"
#include "file.hpp"
#include "report.hpp"

#include <cstddef>
#include <vector>

namespace tarv::tool {

// What the tool reads, passes and writes at a time. A multiple of 32, so
// that every buffer starts at key position 0 as the whole text would at
// that offset. Small enough that the buffer and its result stay in the
// processor's cache between the read, the pass and the write.
inline constexpr std::size_t BufferSize = std::size_t{1} << 16;
static_assert(BufferSize % KeyLength == 0);

// One pass of the cipher under one key.
struct KeyedPass {
    tarv::Direction Direction;
    KeyRows Rows;
};

// What a command does to a text: encrypt and decrypt one pass; rekey
// deciphers under the old key and enciphers under the new one, buffer by
// buffer in memory, so that the plain text never leaves the process.
using Recipe = std::vector<KeyedPass>;

// What a text must be for a run to take it.
enum class TextRule {
    AnyBytes,
    // A file rewritten in place: one that holds a NUL byte is taken for a
    // binary file, whose lower-case bytes would come back as capitals.
    NoNulBytes,
};

// A text refused by TextRule::NoNulBytes.
struct BinaryText : Failure {
    using Failure::Failure;
};

// Writes to output every byte of input passed through each pass of recipe
// in turn, the byte at offset i governed by key position i mod 32; counts
// the bytes done on progress. A recipe that starts by deciphering refuses,
// before writing its buffer, a text with a lower-case ASCII letter where
// the key substitutes: enciphering folds letters to capitals there, so
// such a text was never enciphered with this key.
void Transform(const Recipe& recipe, File& input, File& output, Progress& progress, TextRule rule);

} // namespace tarv::tool
