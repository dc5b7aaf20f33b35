/*
 * A host of Tarv.dll, the one the Windows zip's README.txt builds in its
 * steps with MinGW-w64 (gcc) or MSVC (cl): it checks a known answer under a
 * key of its own, then enciphers "MEET ME AT NOON" with "#DEFAULT", the
 * Tarv.key beside the Tarv.dll it loaded, and prints it: the text that
 * "tarv encrypt" gives for the same words under the same key (step 5).
 * It reaches the console through KERNEL32.dll alone, so that it needs no C
 * runtime: built without one (cl ... /link /NODEFAULTLIB /ENTRY:HostStart
 * kernel32.lib), it starts at HostStart.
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

static int same(const char *a, const char *b)
{
    for (; *a != '\0' || *b != '\0'; ++a, ++b)
        if (*a != *b)
            return 0;
    return 1;
}

int main(void)
{
    static char own[] = "Hello, World 42";
    if (Sorvane(own, 15, TARV_MODE_ENCRYPT, "12345678912345678912345678912345") != TARV_OK ||
        !same(own, "L8Q0Y,JCF4DLWVW")) {
        say("host: its own key gave the wrong text\n");
        return 1;
    }
    static char text[] = "MEET ME AT NOON";
    const int32_t result = Sorvane(text, 15, TARV_MODE_ENCRYPT, TARV_KEY_DEFAULT);
    if (result != TARV_OK) {
        static char digit[] = "host: \"#DEFAULT\" gave ?\n";
        digit[22] = (char)('0' + result);
        say(digit);
        return 1;
    }
    say(text);
    say("\n");
    return 0;
}

#if defined(_MSC_VER)
void __cdecl HostStart(void)
{
    ExitProcess((unsigned int)main());
}
#endif
