#include "cipher/reference.hpp"

namespace tarv {

void Encipher(WorkingState& state)
{
    int keyCursor = 0;
    for (std::int32_t textIndex = 0; textIndex < state.Length; ++textIndex) {
        unsigned char& byte = state.Text[textIndex];
        const unsigned char folded = FoldUpper(byte);
        for (int symbolIndex = 0; symbolIndex < SymbolCount; ++symbolIndex) {
            if (PlainRow[symbolIndex] == folded) {
                if (const int row = SelectRow(state.WorkingKey[keyCursor]))
                    byte = CipherRow(row)[symbolIndex];
                break;
            }
        }
        keyCursor = (keyCursor + 1) % KeyLength;
    }
}

void Decipher(WorkingState& state)
{
    int keyCursor = 0;
    for (std::int32_t textIndex = 0; textIndex < state.Length; ++textIndex) {
        unsigned char& byte = state.Text[textIndex];
        if (const int row = SelectRow(state.WorkingKey[keyCursor])) {
            for (int symbolIndex = 0; symbolIndex < SymbolCount; ++symbolIndex) {
                if (CipherRow(row)[symbolIndex] == byte) {
                    byte = PlainRow[symbolIndex];
                    break;
                }
            }
        }
        keyCursor = (keyCursor + 1) % KeyLength;
    }
}

} // namespace tarv
