/*
 * A host program: enciphers and deciphers a text through libtarv, first
 * with a key of its own, then with "#DEFAULT" from a default-key file that
 * it provisions in a temporary folder.
 */
#define _GNU_SOURCE
#include <tarv.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

static int round_trip(const char *label, const char *key)
{
    char text[] = "Meet me at the old mill, 11 PM. Bring 2 lanterns.";
    const int32_t length = (int32_t)strlen(text);

    printf("%s\n  plain:      %s\n", label, text);
    int32_t result = Sorvane(text, length, "#ENCRYPT", key);
    if (result != TARV_OK) {
        fprintf(stderr, "host: enciphering failed with result %d\n", (int)result);
        return 1;
    }
    printf("  enciphered: %s\n", text);
    result = Sorvane(text, length, "#DECRYPT", key);
    if (result != TARV_OK) {
        fprintf(stderr, "host: deciphering failed with result %d\n", (int)result);
        return 1;
    }
    printf("  deciphered: %s\n", text);
    return 0;
}

/* 32 characters "1".."9", each drawn uniformly: bytes of 252 and above are
 * rejected so that 252 = 28 * 9 values map evenly. */
static int make_key(char key[33])
{
    int filled = 0;
    while (filled < 32) {
        unsigned char bytes[64];
        if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes)
            return -1;
        for (size_t i = 0; i < sizeof bytes && filled < 32; ++i)
            if (bytes[i] < 252)
                key[filled++] = (char)('1' + bytes[i] % 9);
    }
    key[32] = '\0';
    return 0;
}

static int provision_default_key(char *path, size_t size, char *folder)
{
    char key[33];
    if (mkdtemp(folder) == NULL || make_key(key) != 0)
        return -1;
    snprintf(path, size, "%s/default.key", folder);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return -1;
    key[32] = '\n';
    const ssize_t written = write(fd, key, 33);
    memset(key, 0, sizeof key);
    if (close(fd) != 0 || written != 33)
        return -1;
    /* Before the first "#DEFAULT" call, which reads the variable once. */
    return setenv("TARV_DEFAULT_KEY_FILE", path, 1);
}

int main(void)
{
    int failed = round_trip("Own key (positions with 0 pass through):",
                            "31415926535897932384626433832795");

    char folder[] = "/tmp/tarv-example-XXXXXX";
    char path[256];
    if (provision_default_key(path, sizeof path, folder) != 0) {
        perror("host: provisioning the default key");
        return 1;
    }
    printf("Default key provisioned at %s\n", path);
    failed |= round_trip("Default key:", "#DEFAULT");

    char text[] = "unchanged";
    const int32_t unknown = Sorvane(text, (int32_t)strlen(text), "#encrypt", "#DEFAULT");
    printf("Unknown mode \"#encrypt\" gives result %d; the text stays \"%s\"\n", (int)unknown, text);

    unlink(path);
    rmdir(folder);
    return failed;
}
