#include "cipher/reference.hpp"

namespace tarv {

namespace {
void AdvanceKeyCursor(WorkingState& state)
{
    if (++state.KeyCursor == KeyLength)
        state.KeyCursor = 0;
}
} // namespace

void Encipher(WorkingState& state)
{
    state.TextIndex = 0;
    state.KeyCursor = 0;
    while (state.TextIndex < state.Length) {
        unsigned char& byte = state.Text[state.TextIndex];
        const unsigned char folded = FoldUpper(byte);
        for (state.SymbolIndex = 0; state.SymbolIndex < SymbolCount; ++state.SymbolIndex) {
            if (PlainRow[state.SymbolIndex] == folded) {
                if (const int row = SelectRow(state.WorkingKey[state.KeyCursor]))
                    byte = CipherRow(row)[state.SymbolIndex];
                break;
            }
        }
        AdvanceKeyCursor(state);
        ++state.TextIndex;
    }
}

void Decipher(WorkingState& state)
{
    state.TextIndex = 0;
    state.KeyCursor = 0;
    while (state.TextIndex < state.Length) {
        unsigned char& byte = state.Text[state.TextIndex];
        if (const int row = SelectRow(state.WorkingKey[state.KeyCursor])) {
            for (state.SymbolIndex = 0; state.SymbolIndex < SymbolCount; ++state.SymbolIndex) {
                if (CipherRow(row)[state.SymbolIndex] == byte) {
                    byte = PlainRow[state.SymbolIndex];
                    break;
                }
            }
        }
        AdvanceKeyCursor(state);
        ++state.TextIndex;
    }
}

} // namespace tarv
