#include "library/library.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarv::test {

namespace {
[[noreturn]] void CannotLoad(const char* why)
{
    std::fprintf(stderr, "cannot load %s: %s\n", TARV_LIBRARY_NAME, why);
    std::abort();
}

SorvaneFunction Resolve()
{
#ifdef _WIN32
    const HMODULE module = LoadLibraryA(TARV_LIBRARY_NAME);
    if (module == nullptr)
        CannotLoad("LoadLibrary failed");
    const FARPROC symbol = GetProcAddress(module, "_Sorvane");
    if (symbol == nullptr)
        CannotLoad("no export _Sorvane");
    return reinterpret_cast<SorvaneFunction>(reinterpret_cast<void*>(symbol));
#else
    void* module = dlopen(TARV_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        CannotLoad(dlerror());
    void* symbol = dlsym(module, "Sorvane");
    if (symbol == nullptr)
        CannotLoad("no symbol Sorvane");
    return reinterpret_cast<SorvaneFunction>(symbol);
#endif
}
} // namespace

SorvaneFunction LoadedSorvane()
{
    static const SorvaneFunction function = Resolve();
    return function;
}

Outcome CallSorvane(const std::string& text, const char* mode, const char* key)
{
    // An exact-size heap copy, so that any access past the end is caught by
    // the sanitizers.
    std::vector<char> buffer(text.begin(), text.end());
    const int32_t result =
        LoadedSorvane()(buffer.data(), static_cast<int32_t>(buffer.size()), mode, key);
    return {result, std::string(buffer.begin(), buffer.end())};
}

} // namespace tarv::test
