// What the processor and the operating system together let this process
// run. Compiled for the baseline instruction set: it runs before any kernel
// is chosen.
#pragma once

namespace tarv {

struct CpuFeatures {
    bool Ssse3 = false;
    // The instructions and the operating system's saving of the 256-bit
    // registers on a thread switch.
    bool Avx2 = false;
};

CpuFeatures DetectCpu();

} // namespace tarv
