// The bytes that no key substitutes, and the texts made of them that the
// tests run the passes over to see that a pass leaves what it must leave.
#pragma once

#include "cipher/alphabet.hpp"
#include "cipher/kernel.hpp"

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace tarv::test {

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
