/* Links against the installed library and checks one round trip. */
#include <tarv.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    static const char key[] = "31415926535897932384626433832795";
    char text[] = "Hello, World 42";
    const int32_t length = (int32_t)strlen(text);

    if (Sorvane(text, length, "#ENCRYPT", key) != TARV_OK || strcmp(text, "HELLO, WORLD 42") == 0) {
        fprintf(stderr, "consumer: enciphering failed\n");
        return 1;
    }
    if (Sorvane(text, length, "#DECRYPT", key) != TARV_OK || strcmp(text, "HELLO, WORLD 42") != 0) {
        fprintf(stderr, "consumer: deciphering did not give the text back: %s\n", text);
        return 1;
    }
    if (Sorvane(text, length, "#encrypt", key) != TARV_UNKNOWN_MODE) {
        fprintf(stderr, "consumer: a lower-case mode was accepted\n");
        return 1;
    }
    printf("consumer: round trip through the installed library: %s\n", text);
    return 0;
}
