// The shared library as a host loads it: libtarv.so with dlopen, Tarv.dll
// with LoadLibrary, and Sorvane called through the resolved address, so
// that both benchmark programs measure the libraries as shipped.
#pragma once

#include "tarv.h"

namespace tarv::bench {

using SorvaneFunction = int32_t(TARV_CALL*)(char*, int32_t, const char*, const char*);

// Exits the program with a message when the library or its export is missing.
SorvaneFunction LoadSorvane(const char* library);

} // namespace tarv::bench
