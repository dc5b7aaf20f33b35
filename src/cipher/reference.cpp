/*
 * Both directions pair PlainRow with a cipher row by symbol index and pick that row by the byte's
 * position, so bytes that match no symbol still use up a key position: with 32 positions, text[33]
 * uses position 1.
 */
#include "cipher/reference.hpp"

namespace tarv {

namespace {
void Encipher(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    for (std::size_t textIndex = 0; textIndex < n; ++textIndex) {
        unsigned char& byte = text[textIndex];
        const unsigned char folded = FoldUpper(byte);
        for (int symbolIndex = 0; symbolIndex < SymbolCount; ++symbolIndex) {
            if (PlainRow[symbolIndex] == folded) {
                // Row 0 leaves the original byte, not its folded form, so its case survives.
                if (const int row = rows.Row[textIndex % KeyLength])
                    byte = CipherRow(row)[symbolIndex];
                break;
            }
        }
    }
}

void Decipher(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    for (std::size_t textIndex = 0; textIndex < n; ++textIndex) {
        unsigned char& byte = text[textIndex];
        if (const int row = rows.Row[textIndex % KeyLength]) {
            for (int symbolIndex = 0; symbolIndex < SymbolCount; ++symbolIndex) {
                // Compared without folding, unlike in Encipher; a byte absent from the cipher row
                // stays unchanged.
                if (CipherRow(row)[symbolIndex] == byte) {
                    byte = PlainRow[symbolIndex];
                    break;
                }
            }
        }
    }
}
} // namespace

void ReferencePass(Direction direction, unsigned char* text, std::size_t n, const KeyRows& rows)
{
    direction == Direction::Encipher ? Encipher(text, n, rows) : Decipher(text, n, rows);
}

} // namespace tarv
