// The keys both benchmark programs run with, so that the Linux library and
// the DLL are measured on the same work: a caller's key of 32 digits (no
// pass-through position), and the installed default key's contents.
#pragma once

#include "cipher/kernel.hpp"

namespace tarv::bench {

inline constexpr char OwnKey[] = "73915286473915286437281946519372";
inline constexpr char InstalledKey[] = "28465193728465193728465193728461";
inline constexpr KeyRows OwnRows = RowsOf(OwnKey);

} // namespace tarv::bench
