// The texts the tests and fuzz targets run the passes over: random texts of
// a few kinds, and texts that no pass substitutes. Each takes the caller's
// generator, so that a test's texts are the same on every run. Header only:
// the fuzz targets use it too.
#pragma once

#include "cipher/alphabet.hpp"
#include "cipher/kernel.hpp"

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace tarv::test {

// Letters of both cases, where whole blocks change; a few words of prose,
// where most blocks are mixed; any byte, where few change; symbols of both
// cases with punctuation, NUL and high bytes.
enum class TextKind { Letters, Prose, Anything, Mixed };

// n bytes of that kind, as a std::string or a std::vector<unsigned char>.
template <class Text = std::string>
Text RandomText(std::mt19937& random, std::size_t n, TextKind kind)
{
    static constexpr char Prose[] = "The quick brown fox, 42 jumps!\n over THE lazy dog's back.";
    static constexpr char Common[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz.,";
    using Byte = typename Text::value_type;
    Text text(n, Byte{});
    for (Byte& byte : text) {
        switch (kind) {
        case TextKind::Letters:
            byte = static_cast<Byte>((random() % 2 ? 'a' : 'A') + random() % 26);
            break;
        case TextKind::Prose:
            byte = static_cast<Byte>(Prose[random() % (sizeof Prose - 1)]);
            break;
        case TextKind::Anything:
            byte = static_cast<Byte>(random());
            break;
        case TextKind::Mixed:
            byte = static_cast<Byte>(random() % 4 == 0 ? random() : Common[random() % (sizeof Common - 1)]);
            break;
        }
    }
    return text;
}

// Every byte value that is no symbol even after folding to upper case: no
// key substitutes it in either direction.
inline const std::vector<unsigned char>& NonSymbols()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> found;
        for (int b = 0; b < 256; ++b) {
            const unsigned char folded = FoldUpper(static_cast<unsigned char>(b));
            if (std::find(PlainRow, PlainRow + SymbolCount, folded) == PlainRow + SymbolCount)
                found.push_back(static_cast<unsigned char>(b));
        }
        return found;
    }();
    return bytes;
}

// A byte that the direction leaves as it is at a key position of that row:
// at a pass-through position often a symbol, in deciphering often a
// lower-case letter (no cipher row holds one), otherwise a non-symbol.
inline unsigned char Unchanged(std::mt19937& random, Direction direction, int row)
{
    static constexpr char Symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abcxyz";
    static constexpr char Lower[] = "abcdefghijklmnopqrstuvwxyz";
    if (row == 0 && random() % 2 == 0)
        return static_cast<unsigned char>(Symbols[random() % (sizeof Symbols - 1)]);
    if (direction == Direction::Decipher && random() % 3 == 0)
        return static_cast<unsigned char>(Lower[random() % (sizeof Lower - 1)]);
    return NonSymbols()[random() % NonSymbols().size()];
}

// n bytes that neither direction substitutes under the rows: anything at a
// pass-through position, a non-symbol elsewhere.
inline std::string NeedingNoSubstitution(std::mt19937& random, std::size_t n, const KeyRows& rows)
{
    const std::vector<unsigned char>& nonSymbols = NonSymbols();
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(rows.Row[i % KeyLength] == 0 ? random() : nonSymbols[random() % nonSymbols.size()]);
    return text;
}

} // namespace tarv::test
