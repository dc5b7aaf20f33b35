// Tarv.dll as a 32-bit Windows host loads it: by name and by ordinal, and
// called through a caller-cleans (__cdecl) function pointer.
#include "library/library.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

// Pushes the four arguments, calls the function and returns by how much the
// call itself moved the stack pointer: 0 when the caller removes the
// arguments, 16 when the callee did (the callee-cleans convention).
asm(R"(
    .text
    .globl _StackMovedByCall
_StackMovedByCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl 24(%ebp)
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %eax
    subl %ebx, %eax
    movl %ebx, %esp
    addl $16, %esp
    popl %ebx
    popl %ebp
    ret
)");
extern "C" int32_t StackMovedByCall(void* function, char* text, int32_t length, const char* mode,
                                    const char* key);

namespace tarv::test {
namespace {

TEST(WindowsLoading, OrdinalOneAndTheNameResolveToTheSameFunction)
{
    const HMODULE module = LoadLibraryA("Tarv.dll");
    ASSERT_NE(module, nullptr);
    const FARPROC byName = GetProcAddress(module, "_Sorvane");
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(GetProcAddress(module, "Sorvane"), nullptr);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);

    char text[] = "By ordinal";
    const auto sorvane = reinterpret_cast<SorvaneFunction>(reinterpret_cast<void*>(byOrdinal));
    EXPECT_EQ(sorvane(text, 10, "#ENCRYPT", "1111111111"), TARV_OK);
    EXPECT_EQ(CallSorvane("By ordinal", "#ENCRYPT", "1111111111").text, std::string(text));
    FreeLibrary(module);
}

TEST(WindowsLoading, TheCallerRemovesTheArguments)
{
    char text[] = "Caller cleans";
    void* function = reinterpret_cast<void*>(LoadedSorvane());
    EXPECT_EQ(StackMovedByCall(function, text, 13, "#ENCRYPT", "99999999999999999999999999999999"), 0);
    EXPECT_STRNE(text, "Caller cleans");
    EXPECT_EQ(StackMovedByCall(function, text, 13, "#DECRYPT", "99999999999999999999999999999999"), 0);
    EXPECT_STREQ(text, "CALLER CLEANS");
}

TEST(WindowsLoading, LoadingAndUnloadingRepeatedlyAlwaysSucceeds)
{
    for (int i = 0; i < 20; ++i) {
        const HMODULE module = LoadLibraryA("Tarv.dll");
        ASSERT_NE(module, nullptr) << i;
        EXPECT_TRUE(FreeLibrary(module)) << i;
    }
}

} // namespace
} // namespace tarv::test
