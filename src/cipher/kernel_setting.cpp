/*
 * Copies the TARV_KERNEL environment variable into a fixed buffer, through the wide-character API
 * on Windows and secure_getenv elsewhere, dropping a value that does not fit whole instead of
 * cutting it short.
 */
#include "cipher/kernel_setting.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace tarv {

#if defined(_WIN32)
void ReadKernelSetting(char (&name)[KernelSettingCapacity])
{
    name[0] = '\0';
    wchar_t wide[KernelSettingCapacity];
    const DWORD length = GetEnvironmentVariableW(L"TARV_KERNEL", wide, KernelSettingCapacity);
    // On success the length excludes the NUL, so 15 is the most that fits; for 16 characters the
    // call returns the size needed, 17.
    if (length == 0 || length >= KernelSettingCapacity)
        return;
    // Kernel names are ASCII; any other character makes a name that
    // matches none.
    for (DWORD i = 0; i <= length; ++i)
        name[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
}
#else
void ReadKernelSetting(char (&name)[KernelSettingCapacity])
{
    name[0] = '\0';
    const char* const value = ::secure_getenv("TARV_KERNEL");
    if (value == nullptr)
        return;
    std::size_t length = 0;
    while (value[length] != '\0' && length + 1 < KernelSettingCapacity)
        ++length;
    // The scan stops at index 15 at the latest: a 15-character value has its NUL there and is
    // kept, a longer one leaves name empty.
    if (value[length] != '\0')
        return;
    for (std::size_t i = 0; i <= length; ++i)
        name[i] = value[i];
}
#endif

} // namespace tarv
