#include "loaded_library.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // Wide, as hosts load it; a path with a folder loads that file even
    // when a DLL of the same name is already loaded from another folder.
    wchar_t name[MAX_PATH];
    wchar_t path[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, library, -1, name, MAX_PATH) == 0)
        CannotLoad(library, "path too long");
    const bool inFolder = std::strpbrk(library, "/\\") != nullptr;
    if (inFolder) {
        const DWORD length = GetFullPathNameW(name, MAX_PATH, path, nullptr);
        if (length == 0 || length >= MAX_PATH)
            CannotLoad(library, "path too long");
    }
    const HMODULE module = LoadLibraryW(inFolder ? path : name);
    if (module == nullptr)
        CannotLoad(library, "LoadLibrary failed");
    const FARPROC symbol = GetProcAddress(module, "_Sorvane");
    if (symbol == nullptr)
        CannotLoad(library, "no export _Sorvane");
    return reinterpret_cast<SorvaneFunction>(reinterpret_cast<void*>(symbol));
#else
    // Local and deep: a second build of the library loaded into the same
    // process binds its own symbols, not the first one's.
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (module == nullptr)
        CannotLoad(library, dlerror());
    void* symbol = dlsym(module, "Sorvane");
    if (symbol == nullptr)
        CannotLoad(library, "no symbol Sorvane");
    return reinterpret_cast<SorvaneFunction>(symbol);
#endif
}

} // namespace tarv::bench
