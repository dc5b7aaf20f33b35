// What the processor and the operating system together let this process
// run. Compiled for the baseline instruction set: it runs before any kernel
// is chosen.
#pragma once

namespace tarv {

// A set of instruction sets, one bit each.
using InstructionSets = unsigned;

inline constexpr InstructionSets Ssse3 = 1u << 0;
// The instructions and the operating system's saving of the 256-bit
// registers on a thread switch.
inline constexpr InstructionSets Avx2 = 1u << 1;
// AVX-512 F, BW, VL and VBMI, and the operating system's saving of the
// opmask and 512-bit registers.
inline constexpr InstructionSets Avx512 = 1u << 2;

InstructionSets DetectInstructionSets();

} // namespace tarv
