// The attributes of kernel code, in one place.
#pragma once

#define TARV_STRINGIFY(x) #x
#define TARV_PRAGMA(x) _Pragma(TARV_STRINGIFY(x))

// Code between TARV_TARGET_BEGIN("isa") and TARV_TARGET_END is compiled for
// that instruction set; everything else in the file, and every header
// included before the region, for the baseline. Regions stand outside
// namespaces.
#if defined(__clang__)
#define TARV_TARGET_BEGIN(isa) TARV_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define TARV_TARGET_END TARV_PRAGMA(clang attribute pop)
#else
#define TARV_TARGET_BEGIN(isa) TARV_PRAGMA(GCC push_options) TARV_PRAGMA(GCC target(isa))
#define TARV_TARGET_END TARV_PRAGMA(GCC pop_options)
#endif

// Everything on the path of a group is inlined: a call would spill every
// vector register.
#define TARV_INLINE inline __attribute__((always_inline))

// p, hidden from the optimiser: what is loaded through it is loaded where
// the code reads it, neither hoisted out of a loop nor folded into
// constants built from immediates.
template <typename T>
TARV_INLINE const T* Opaque(const T* p)
{
    __asm__("" : "+r"(p));
    return p;
}

// The byte at p, read once. Another thread may write the bytes that are
// not symbols while a pass runs, and the pass must decide from one read of
// each byte what it stores: a volatile read is one the optimiser may
// neither repeat for a later use nor split, so that what changes and what
// is stored cannot come from two reads. The vector kernels hold their loads
// in registers to the same end (Held, vector/body.hpp).
TARV_INLINE unsigned char ReadOnce(const unsigned char* p)
{
    return *static_cast<const volatile unsigned char*>(p);
}

// A kernel's outermost vector function. The 32-bit Windows ABI keeps the
// stack aligned to 4 bytes only, so on i386 it realigns the stack, so that
// spills of vector registers are aligned.
#if defined(__i386__)
#define TARV_VECTOR_ENTRY __attribute__((noinline, force_align_arg_pointer))
#else
#define TARV_VECTOR_ENTRY __attribute__((noinline))
#endif
