// The plain passes, byte by byte with a linear search of each row: the
// definition of the cipher, and the oracle every fast kernel is tested
// against. Nothing in the library's call path uses them.
#pragma once

#include "cipher/working_state.hpp"

namespace tarv {

void Encipher(WorkingState& state);
void Decipher(WorkingState& state);

} // namespace tarv
