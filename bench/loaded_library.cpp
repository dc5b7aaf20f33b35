#include "loaded_library.hpp"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tarv::bench {

namespace {
[[noreturn]] void CannotLoad(const char* library, const char* why)
{
    std::fprintf(stderr, "cannot load %s: %s\n", library, why);
    std::exit(1);
}
} // namespace

SorvaneFunction LoadSorvane(const char* library)
{
#ifdef _WIN32
    const HMODULE module = LoadLibraryA(library);
    if (module == nullptr)
        CannotLoad(library, "LoadLibrary failed");
    const FARPROC symbol = GetProcAddress(module, "_Sorvane");
    if (symbol == nullptr)
        CannotLoad(library, "no export _Sorvane");
    return reinterpret_cast<SorvaneFunction>(reinterpret_cast<void*>(symbol));
#else
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        CannotLoad(library, dlerror());
    void* symbol = dlsym(module, "Sorvane");
    if (symbol == nullptr)
        CannotLoad(library, "no symbol Sorvane");
    return reinterpret_cast<SorvaneFunction>(symbol);
#endif
}

} // namespace tarv::bench
