#include "cipher/alphabet.hpp"
#include "cipher/reference.hpp"
#include "cipher/tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarv {
namespace {

std::string RowString(int row)
{
    // With 37 symbols to a row, row 2 is entries 74 to 110.
    return std::string(AlphabetTable.begin() + row * SymbolCount, AlphabetTable.begin() + (row + 1) * SymbolCount);
}

// Each symbol once and no other byte; the known answers
// (tests/vectors/known_answers.txt) fix the order of the rows.
TEST(AlphabetTable, PlainRowHoldsEachSymbolOnce)
{
    const std::string plain = RowString(0);
    for (int c = 0; c < 256; ++c) {
        const bool symbol = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ';
        EXPECT_EQ(std::count(plain.begin(), plain.end(), static_cast<char>(c)), symbol ? 1 : 0) << c;
    }
}

TEST(AlphabetTable, EveryCipherRowIsAPermutationThatMovesEverySymbol)
{
    std::string plain = RowString(0);
    std::sort(plain.begin(), plain.end());
    for (int row = 1; row < RowCount; ++row) {
        std::string cipher = RowString(row);
        for (int s = 0; s < SymbolCount; ++s)
            EXPECT_NE(cipher[s], PlainRow[s]) << "row " << row << " leaves symbol " << s << " in place";
        // Sorted only after the loop above, which needs the symbols in their places.
        std::sort(cipher.begin(), cipher.end());
        EXPECT_EQ(cipher, plain) << "row " << row;
    }
}

// The digits 1 to 9 at both ends and the bytes either side of them, and
// bytes that only look like digits.
TEST(AlphabetTable, SelectRowKnownAnswers)
{
    const struct {
        unsigned char KeyChar;
        int Row;
    } cases[] = {
        {'1', 1}, {'2', 2}, {'5', 5}, {'9', 9}, {'0', 0},  {'/', 0},  {':', 0},        {'A', 0},
        {'a', 0}, {' ', 0}, {0, 0},   {0xB9, 0}, {0xB2, 0}, {0xFF, 0}, {0x80 | '1', 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectRow(c.KeyChar), c.Row) << "key byte " << int{c.KeyChar};
    int rows = 0;
    for (int c = 0; c < 256; ++c)
        rows += SelectRow(static_cast<unsigned char>(c)) != 0;
    EXPECT_EQ(rows, CipherRowCount) << "a row for each of the nine digits, none for any other byte";
}

// The letters at both ends, the bytes either side of the lower-case range,
// and Latin-1 letters, which no code page may fold.
TEST(AlphabetTable, FoldUpperKnownAnswers)
{
    const struct {
        unsigned char Byte;
        unsigned char Folded;
    } cases[] = {
        {'a', 'A'}, {'m', 'M'}, {'z', 'Z'}, {'A', 'A'}, {'Z', 'Z'},   {'`', '`'},   {'{', '{'},
        {'@', '@'}, {'[', '['}, {'0', '0'}, {' ', ' '}, {0xE1, 0xE1}, {0xC1, 0xC1}, {0xFF, 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldUpper(c.Byte), c.Folded) << "byte " << int{c.Byte};
    int folded = 0;
    for (int c = 0; c < 256; ++c)
        folded += FoldUpper(static_cast<unsigned char>(c)) != c;
    EXPECT_EQ(folded, 26) << "the 26 lower-case letters alone change";
}

// The lookup tables must say, for every row and byte, exactly what the plain
// pass does to that byte at a position governed by that row.
TEST(LookupTables, AgreeWithThePlainPassForEveryRowAndByte)
{
    for (int row = 0; row < RowCount; ++row) {
        for (int b = 0; b < 256; ++b) {
            // SelectRow maps the one key character to the row under test: '3' to row 3, and '0' to
            // row 0, which substitutes nothing.
            const char key[] = {static_cast<char>('0' + row), '\0'};
            unsigned char byte = static_cast<unsigned char>(b);
            ReferencePass(Direction::Encipher, &byte, 1, key);
            EXPECT_EQ(EncipherTables.Row[row][b], byte) << "encipher row " << row << " byte " << b;
            // The pass overwrote byte, so deciphering starts from b again.
            byte = static_cast<unsigned char>(b);
            ReferencePass(Direction::Decipher, &byte, 1, key);
            EXPECT_EQ(DecipherTables.Row[row][b], byte) << "decipher row " << row << " byte " << b;
        }
    }
}

} // namespace
} // namespace tarv
