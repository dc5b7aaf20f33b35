/*
 * A host built as an MSVC toolchain builds one (clang-cl, lld-link with its
 * default /safeseh) and linked against Tarv.lib: it enciphers and deciphers
 * a known answer through Tarv.dll. It is built without a C runtime, which
 * only the MSVC installation itself would provide, so it starts at HostStart
 * and reaches the console through KERNEL32.dll alone.
 */
#include <tarv.h>

typedef void *Handle;
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void *bytes, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void say(const char *line)
{
    unsigned long size = 0, written = 0;
    while (line[size] != '\0')
        ++size;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, size, &written, 0);
}

static int same(const char *a, const char *b, int length)
{
    for (int i = 0; i < length; ++i)
        if (a[i] != b[i])
            return 0;
    return 1;
}

static char text[] = "Hello, World 42";
static const char key[] = "12345678912345678912345678912345";

void __cdecl HostStart(void)
{
    const int32_t length = 15;
    if (Sorvane(text, length, TARV_MODE_ENCRYPT, key) != TARV_OK || !same(text, "L8Q0Y,JCF4DLWVW", length)) {
        say("msvc host: enciphering gave the wrong result\n");
        ExitProcess(1);
    }
    if (Sorvane(text, length, TARV_MODE_DECRYPT, key) != TARV_OK || !same(text, "HELLO, WORLD 42", length)) {
        say("msvc host: deciphering gave the wrong result\n");
        ExitProcess(1);
    }
    if (Sorvane(text, length, "#encrypt", key) != TARV_UNKNOWN_MODE) {
        say("msvc host: an unknown mode was not refused\n");
        ExitProcess(1);
    }
    say("msvc host: enciphered and deciphered through Tarv.lib\n");
    ExitProcess(0);
}
