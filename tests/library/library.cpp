#include "library/library.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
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

Outcome CallSorvane(SorvaneFunction sorvane, const std::string& text, const char* mode, const char* key)
{
    // An exact-size heap copy, so that any access past the end is caught by
    // the sanitizers.
    std::vector<char> buffer(text.begin(), text.end());
    const int32_t result = sorvane(buffer.data(), static_cast<int32_t>(buffer.size()), mode, key);
    return {result, std::string(buffer.begin(), buffer.end())};
}

Outcome CallSorvane(const std::string& text, const char* mode, const char* key)
{
    return CallSorvane(LoadedSorvane(), text, mode, key);
}

// The built library stays loaded (LoadedSorvane), so that the loader cannot
// hand back the same module for the copy.
FreshLibrary::FreshLibrary(const std::filesystem::path& folder)
{
    const SorvaneFunction built = LoadedSorvane();
#ifdef _WIN32
    HMODULE builtModule = nullptr;
    wchar_t loaded[MAX_PATH];
    const DWORD length =
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(built)), &builtModule)
            ? GetModuleFileNameW(builtModule, loaded, MAX_PATH)
            : 0;
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("the built library cannot be found");
    const std::filesystem::path copy = folder / std::filesystem::path(loaded).filename();
    std::filesystem::copy_file(loaded, copy);
    const HMODULE module = LoadLibraryW(copy.c_str());
    module_ = module;
    sorvane_ = module == nullptr ? nullptr
                                 : reinterpret_cast<SorvaneFunction>(
                                       reinterpret_cast<void*>(GetProcAddress(module, "_Sorvane")));
#else
    const std::filesystem::path copy = folder / std::filesystem::path(TARV_LIBRARY_NAME).filename();
    std::filesystem::copy_file(TARV_LIBRARY_NAME, copy);
    module_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    sorvane_ = module_ == nullptr ? nullptr : reinterpret_cast<SorvaneFunction>(dlsym(module_, "Sorvane"));
#endif
    if (sorvane_ == nullptr || sorvane_ == built) {
        Unload();
        throw std::runtime_error("the copy of the library was not loaded as a module of its own");
    }
}

FreshLibrary::~FreshLibrary()
{
    Unload();
}

void FreshLibrary::Unload()
{
    if (module_ == nullptr)
        return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module_));
#else
    dlclose(module_);
#endif
    module_ = nullptr;
}

} // namespace tarv::test
