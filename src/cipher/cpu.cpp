#include "cipher/cpu.hpp"

#if TARV_X86
#include <cpuid.h>
#endif

namespace tarv {

#if TARV_X86
namespace {
constexpr unsigned Ssse3Bit = 1u << 9;    // CPUID 1, ECX
constexpr unsigned OsXsaveBit = 1u << 27; // CPUID 1, ECX
constexpr unsigned AvxBit = 1u << 28;     // CPUID 1, ECX
constexpr unsigned Avx2Bit = 1u << 5;     // CPUID 7.0, EBX
constexpr unsigned Avx512FBit = 1u << 16;  // CPUID 7.0, EBX
constexpr unsigned Avx512BwBit = 1u << 30; // CPUID 7.0, EBX
constexpr unsigned Avx512VlBit = 1u << 31; // CPUID 7.0, EBX
constexpr unsigned Avx512VbmiBit = 1u << 1; // CPUID 7.0, ECX
constexpr unsigned SseAndAvxState = 0x6;  // XCR0: XMM and YMM state enabled
// XCR0: the opmask registers, the upper halves of ZMM0-15 and ZMM16-31.
constexpr unsigned Avx512State = 0xE0;
constexpr unsigned Avx512Bits = Avx512FBit | Avx512BwBit | Avx512VlBit;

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
    const bool osSaves = (ecx & OsXsaveBit) != 0;
    const unsigned state = osSaves ? EnabledRegisterState() : 0;
    const bool avxUsable = (ecx & AvxBit) != 0 && (state & SseAndAvxState) == SseAndAvxState;
    if (!avxUsable || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & Avx2Bit) == 0)
        return found;
    found |= Avx2;
    if ((ebx & Avx512Bits) == Avx512Bits && (ecx & Avx512VbmiBit) != 0 && (state & Avx512State) == Avx512State)
        found |= Avx512;
    return found;
}
#else
InstructionSets DetectInstructionSets()
{
    return 0;
}
#endif

} // namespace tarv
