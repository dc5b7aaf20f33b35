// The TARV_KERNEL setting: the name of a kernel to run in place of the
// fastest one, for comparing kernels and for reports of a fault.
#pragma once

#include <cstddef>

namespace tarv {

// Longer than every kernel's name and its NUL.
inline constexpr std::size_t KernelSettingCapacity = 16;

// Fills name with TARV_KERNEL's value and returns true; false, with name
// empty, when it is unset, longer than a kernel's name, or (on POSIX) the
// process runs setuid or setgid.
bool ReadKernelSetting(char (&name)[KernelSettingCapacity]);

} // namespace tarv
