#include "cipher/cpu.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tarv {

#if defined(__x86_64__) || defined(__i386__)
namespace {
constexpr unsigned Ssse3Bit = 1u << 9;    // CPUID 1, ECX
constexpr unsigned OsXsaveBit = 1u << 27; // CPUID 1, ECX
constexpr unsigned AvxBit = 1u << 28;     // CPUID 1, ECX
constexpr unsigned Avx2Bit = 1u << 5;     // CPUID 7.0, EBX
constexpr unsigned SseAndAvxState = 0x6;  // XCR0: XMM and YMM state enabled

// XGETBV by its encoding, so that this file needs no -mxsave.
unsigned EnabledRegisterState()
{
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}
} // namespace

InstructionSets DetectInstructionSets()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return 0;
    InstructionSets found = (ecx & Ssse3Bit) != 0 ? Ssse3 : 0;
    const bool avxUsable = (ecx & (OsXsaveBit | AvxBit)) == (OsXsaveBit | AvxBit) &&
                           (EnabledRegisterState() & SseAndAvxState) == SseAndAvxState;
    if (avxUsable && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & Avx2Bit) != 0)
        found |= Avx2;
    return found;
}
#else
InstructionSets DetectInstructionSets()
{
    return 0;
}
#endif

} // namespace tarv
