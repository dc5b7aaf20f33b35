/* What a host gets: one Sorvane call over the whole of a file.
 *   tarv_whole_text MODE KEY INPUT OUTPUT
 * KEY is the key string itself, or "#DEFAULT". */
#include <tarv.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: tarv_whole_text MODE KEY INPUT OUTPUT\n");
        return 2;
    }
    FILE *input = fopen(argv[3], "rb");
    if (input == NULL || fseek(input, 0, SEEK_END) != 0) {
        perror(argv[3]);
        return 1;
    }
    const long size = ftell(input);
    rewind(input);
    char *text = malloc(size > 0 ? (size_t)size : 1);
    if (text == NULL || fread(text, 1, (size_t)size, input) != (size_t)size) {
        perror(argv[3]);
        return 1;
    }
    fclose(input);

    const int32_t result = Sorvane(text, (int32_t)size, argv[1], argv[2]);
    if (result != TARV_OK) {
        fprintf(stderr, "tarv_whole_text: Sorvane returned %d\n", (int)result);
        return 1;
    }
    FILE *output = fopen(argv[4], "wb");
    if (output == NULL || fwrite(text, 1, (size_t)size, output) != (size_t)size || fclose(output) != 0) {
        perror(argv[4]);
        return 1;
    }
    free(text);
    return 0;
}
