// The built library, loaded by name at run time as a host program loads it.
#pragma once

#include "tarv.h"

#include <string>

namespace tarv::test {

using SorvaneFunction = int32_t(TARV_CALL*)(char*, int32_t, const char*, const char*);

// The library's Sorvane, resolved by its exported name; fails the test
// program when the library cannot be loaded.
SorvaneFunction LoadedSorvane();

// Sorvane over a copy of text; result and bytes.
struct Outcome {
    int32_t result;
    std::string text;
};
Outcome CallSorvane(const std::string& text, const char* mode, const char* key);

} // namespace tarv::test
