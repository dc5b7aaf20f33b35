// The first process of a guest system booted under an emulator that runs
// the AVX-512 kernel on a processor without AVX-512 (tests/kernels/guest/
// bochs.sh): checks that the first pass of a process without TARV_KERNEL
// chooses that kernel, runs the kernel test programs beside it in /bin,
// each a process of its own with the arguments and setting listed below,
// prints a line for each and a closing count on the console, and powers the
// guest off. Linked statically, with libtarv.a.
#include "cipher/dispatch.hpp"
#include "cipher/passes.hpp"

#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Run {
    const char* Program;
    const char* Filter;  // --gtest_filter=, or null
    const char* Setting; // TARV_KERNEL, or null for none
};

// The AVX-512 kernel's instances of the kernel tests, every dispatch test,
// Sorvane forced to it against guard pages, and the setting's first pass
// unset, naming it and naming another kernel.
constexpr Run Runs[] = {
    {"/bin/tarv_kernel_tests", "*/avx512:Dispatch.*", nullptr},
    {"/bin/tarv_guard_page_tests", "*/avx512", nullptr},
    {"/bin/tarv_kernel_setting_test", nullptr, nullptr},
    {"/bin/tarv_kernel_setting_test", nullptr, "avx512"},
    {"/bin/tarv_kernel_setting_test", nullptr, "scalar"},
};

// The kernel that a pass of this process, whose environment names none,
// runs.
const char* DispatchedKernel()
{
    unsigned char text[] = "Dispatch picks this pass's kernel, once.";
    tarv::WorkingState state;
    std::memcpy(state.WorkingKey, "73915286473915286437281946519372", tarv::KeyLength);
    state.Text = text;
    state.Length = static_cast<std::int32_t>(sizeof text - 1);
    tarv::RunPass(tarv::Direction::Encipher, state);
    return tarv::ActiveKernel().Name;
}

bool Passes(const Run& run)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        char filter[256] = "";
        if (run.Filter != nullptr)
            std::snprintf(filter, sizeof filter, "--gtest_filter=%s", run.Filter);
        char setting[64];
        std::snprintf(setting, sizeof setting, "TARV_KERNEL=%s", run.Setting != nullptr ? run.Setting : "");
        char* const argv[] = {const_cast<char*>(run.Program), run.Filter != nullptr ? filter : nullptr, nullptr};
        char* const withSetting[] = {setting, const_cast<char*>("TMPDIR=/tmp"), nullptr};
        char* const* const environment = run.Setting != nullptr ? withSetting : withSetting + 1;
        execve(run.Program, argv, environment);
        std::printf("tarv guest: cannot run %s: %s\n", run.Program, std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main()
{
    // The tests make temporary folders and read the processor's flags.
    mkdir("/tmp", 01777);
    mkdir("/proc", 0555);
    mount("proc", "/proc", "proc", 0, nullptr);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    int passed = 0;
    int failed = 0;
    const char* const dispatched = DispatchedKernel();
    const bool picked = std::strcmp(dispatched, "avx512") == 0;
    std::printf("tarv guest: %s: dispatch unset picks %s\n", picked ? "PASS" : "FAIL", dispatched);
    (picked ? passed : failed)++;
    for (const Run& run : Runs) {
        const bool ok = Passes(run);
        std::printf("tarv guest: %s: %s%s%s%s%s\n", ok ? "PASS" : "FAIL", run.Program,
                    run.Filter != nullptr ? " --gtest_filter=" : "", run.Filter != nullptr ? run.Filter : "",
                    run.Setting != nullptr ? " TARV_KERNEL=" : "", run.Setting != nullptr ? run.Setting : "");
        (ok ? passed : failed)++;
    }
    std::printf("tarv guest: %d passed, %d failed\n", passed, failed);
    // The console sends what it holds before the power goes.
    tcdrain(STDOUT_FILENO);
    reboot(RB_POWER_OFF);
    return 0;
}
