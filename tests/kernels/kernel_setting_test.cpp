// The TARV_KERNEL setting, read by the first pass of a process: run by
// ctest with the setting given in the environment (see CMakeLists.txt),
// each run a process of its own whose first pass is the one here.
#include "cipher/dispatch.hpp"
#include "cipher/passes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tarv {
namespace {

TEST(KernelSetting, FirstPassRunsTheNamedKernelWhereTheProcessorHasIt)
{
    const char* const setting = std::getenv("TARV_KERNEL");
    const Kernel* const named = setting != nullptr ? SupportedKernel(setting) : nullptr;
    const char* const expected = named != nullptr ? named->Name : SupportedKernels().back()->Name;

    unsigned char text[] = "Some text, 40 bytes of it, for the pass.";
    WorkingState state;
    std::memcpy(state.WorkingKey, "73915286473915286437281946519372", KeyLength);
    state.Text = text;
    state.Length = static_cast<std::int32_t>(sizeof text - 1);
    RunPass(Direction::Encipher, state);
    EXPECT_STREQ(ActiveKernel().Name, expected) << "TARV_KERNEL=" << (setting != nullptr ? setting : "(unset)");
    // Read once: a later change of the setting changes nothing.
#if defined(_WIN32)
    _putenv_s("TARV_KERNEL", "scalar");
#else
    setenv("TARV_KERNEL", "scalar", 1);
#endif
    RunPass(Direction::Decipher, state);
    EXPECT_STREQ(ActiveKernel().Name, expected);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "SOME TEXT, 40 BYTES OF IT, FOR THE PASS.");
}

} // namespace
} // namespace tarv
