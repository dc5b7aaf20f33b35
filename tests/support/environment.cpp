/*
 * Reads, sets and removes variables in the process's own environment, and lets ScopedVariable
 * bring back the earlier state when its scope ends.
 */
#include "support/environment.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarv::test {

namespace {
std::optional<std::filesystem::path> Current(const char* name)
{
#ifdef _WIN32
    wchar_t buffer[32768];
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), buffer, 32768);
    if (length == 0 || length >= 32768)
        return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length));
#else
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // The path copies the value, since a later setenv may invalidate the pointer from getenv.
    return std::filesystem::path(value);
#endif
}
} // namespace

void SetVariable(const char* name, const std::filesystem::path& value)
{
#ifdef _WIN32
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    SetEnvironmentVariableW(wide.c_str(), value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetVariable(const char* name)
{
#ifdef _WIN32
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    // A null value deletes the variable.
    SetEnvironmentVariableW(wide.c_str(), nullptr);
#else
    unsetenv(name);
#endif
}

// previous_ is read in the initializer list, before the body overwrites the variable. name_ keeps
// only the pointer, so the string must outlive the object.
ScopedVariable::ScopedVariable(const char* name, const std::filesystem::path& value)
    : name_(name), previous_(Current(name))
{
    SetVariable(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (previous_)
        SetVariable(name_, *previous_);
    else
        UnsetVariable(name_);
}

} // namespace tarv::test
