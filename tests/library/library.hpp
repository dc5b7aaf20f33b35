// The built library, loaded by name at run time as a host program loads it.
#pragma once

#include "tarv.h"

#include <filesystem>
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
Outcome CallSorvane(SorvaneFunction sorvane, const std::string& text, const char* mode, const char* key);

// A copy of the library in a folder, loaded as a module of its own, as a
// new host process would load it: its first "#DEFAULT" call reads
// TARV_DEFAULT_KEY_FILE afresh, whatever the test program called before.
// Unloaded with its owner; the folder must outlive it.
class FreshLibrary {
public:
    explicit FreshLibrary(const std::filesystem::path& folder);
    FreshLibrary(const FreshLibrary&) = delete;
    FreshLibrary& operator=(const FreshLibrary&) = delete;
    ~FreshLibrary();

    Outcome Call(const std::string& text, const char* mode, const char* key) const
    {
        return CallSorvane(sorvane_, text, mode, key);
    }

private:
    void Unload();

    void* module_;
    SorvaneFunction sorvane_;
};

} // namespace tarv::test
