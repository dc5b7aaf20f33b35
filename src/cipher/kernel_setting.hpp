// The TARV_KERNEL setting: the name of a kernel to run in place of the
// fastest one, for comparing kernels and for reports of a fault.
#pragma once

#include <cstddef>

namespace tarv {

// Longer than every kernel's name and its NUL.
inline constexpr std::size_t KernelSettingCapacity = 16;

// Fills name with TARV_KERNEL's value; leaves it empty when the variable is
// unset, longer than every kernel's name, or (on POSIX) the process runs
// setuid or setgid.
void ReadKernelSetting(char (&name)[KernelSettingCapacity]);

} // namespace tarv
