/*
 * Checks the substitution table, two character helpers and the lookup tables built per row.
 * RowString cuts the flat AlphabetTable into rows, so the first tests can compare whole rows as
 * strings. The helpers and the lookup tables are tried with all 256 byte values, the tables
 * against ReferencePass run on a single byte.
 */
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

TEST(AlphabetTable, PlainRowIsDigitsCapitalsAndSpace)
{
    EXPECT_EQ(AlphabetTable.size(), 370u);
    EXPECT_EQ(RowString(0), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ ");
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

TEST(AlphabetTable, SelectRowTakesOnlyDigitsOneToNine)
{
    for (int c = 0; c < 256; ++c) {
        const int expected = c >= '1' && c <= '9' ? c - '0' : 0;
        EXPECT_EQ(SelectRow(static_cast<unsigned char>(c)), expected) << c;
    }
}

TEST(AlphabetTable, FoldUpperChangesOnlyAsciiLowerCase)
{
    for (int c = 0; c < 256; ++c) {
        const int expected = c >= 'a' && c <= 'z' ? c - 32 : c;
        EXPECT_EQ(FoldUpper(static_cast<unsigned char>(c)), expected) << c;
    }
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
