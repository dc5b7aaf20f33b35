// Prints the name of every kernel this build holds, one a line, slowest
// first; with --supported, only those this processor runs. Scripts and
// tests take the names from here, not from a list of their own.
#include "cipher/dispatch.hpp"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv)
{
    const bool supported = argc == 2 && std::strcmp(argv[1], "--supported") == 0;
    if (argc > 2 || (argc == 2 && !supported)) {
        std::fputs("usage: tarv_kernel_names [--supported]\n", stderr);
        return 2;
    }
#if defined(_WIN32)
    // Lines end with LF alone, as the scripts that read them expect.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (const tarv::Kernel* kernel : supported ? tarv::SupportedKernels() : tarv::BuiltKernels())
        std::printf("%s\n", kernel->Name);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
