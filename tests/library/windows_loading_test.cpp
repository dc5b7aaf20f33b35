// Tarv.dll as a Windows host loads it: by name and by ordinal, and in the
// 32-bit build called through a caller-cleans (__cdecl) function pointer
// (64-bit Windows has one calling convention).
#include "library/library.hpp"
#include "support/environment.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#if defined(__i386__)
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
#endif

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

#if defined(__i386__)
TEST(WindowsLoading, TheCallerRemovesTheArguments)
{
    char text[] = "Caller cleans";
    void* function = reinterpret_cast<void*>(LoadedSorvane());
    EXPECT_EQ(StackMovedByCall(function, text, 13, "#ENCRYPT", "99999999999999999999999999999999"), 0);
    EXPECT_STRNE(text, "Caller cleans");
    EXPECT_EQ(StackMovedByCall(function, text, 13, "#DECRYPT", "99999999999999999999999999999999"), 0);
    EXPECT_STREQ(text, "CALLER CLEANS");
}
#endif

TEST(WindowsLoading, LoadingAndUnloadingRepeatedlyAlwaysSucceeds)
{
    for (int i = 0; i < 20; ++i) {
        const HMODULE module = LoadLibraryA("Tarv.dll");
        ASSERT_NE(module, nullptr) << i;
        EXPECT_TRUE(FreeLibrary(module)) << i;
    }
}

// A copy of Tarv.dll in a folder of its own, with Tarv.key beside it: the
// key a host gets from "#DEFAULT" when TARV_DEFAULT_KEY_FILE is not set.
int32_t DefaultKeyCallBeside(const std::filesystem::path& folder, std::string& text)
{
    const Outcome outcome = FreshLibrary(folder).Call(text, "#ENCRYPT", "#DEFAULT");
    text = outcome.text;
    return outcome.result;
}

TEST(WindowsLoading, TarvKeyBesideTheDllIsFoundInAFolderOfAnyNameAndRefusedWhenEveryoneMayReadIt)
{
    const std::string digits = "31415926535897932384626433832795";
    const std::string plain = "Found beside the DLL: 0-9 A-Z.";
    const TempFolder folder;
    const ScopedVariable noVariable("TARV_DEFAULT_KEY_FILE", "");
    for (const wchar_t* name : {L"\u0141\u00f3d\u017a", L"\u65e5\u672c\u8a9e\u306e\u9375"}) {
        const std::filesystem::path own = folder.path() / name;
        std::filesystem::create_directories(own);
        WriteWithPermissions(own / L"Tarv.key", digits + "\n",
                             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::string text = plain;
        EXPECT_EQ(DefaultKeyCallBeside(own, text), TARV_OK);
        EXPECT_EQ(text, CallSorvane(plain, "#ENCRYPT", digits.c_str()).text);

        const std::filesystem::path shared = own / L"\u5171\u6709";
        std::filesystem::create_directories(shared);
        WriteWithPermissions(shared / L"Tarv.key", digits + "\n", std::filesystem::perms(0644));
        text = plain;
        EXPECT_EQ(DefaultKeyCallBeside(shared, text), TARV_NO_DEFAULT_KEY);
        EXPECT_EQ(text, plain);
    }
}

} // namespace
} // namespace tarv::test
