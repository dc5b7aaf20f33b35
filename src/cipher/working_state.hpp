// The record one call works on. It lives in the call, never in the module,
// so calls on different threads cannot disturb each other.
#pragma once

#include "cipher/alphabet.hpp"

#include <cstdint>

namespace tarv {

struct WorkingState {
    // Key positions 0 to 31; position 32 always holds NUL.
    unsigned char WorkingKey[KeyLength + 1] = {};
    std::int32_t Length = 0;
    unsigned char* Text = nullptr;
};

} // namespace tarv
