/*
 * tarv.h -- the Tarv text cipher library.
 *
 * One function, Sorvane, enciphers or deciphers a buffer of 8-bit text in
 * place. The alphabet is the 37 symbols "0".."9", "A".."Z" and the space;
 * every other byte value passes through unchanged, so the output has the
 * length and layout of the input.
 *
 * The key has 32 positions and repeats every 32 bytes: the byte at index i
 * is governed by key position i mod 32. A key character "1".."9" selects
 * one of nine cipher alphabets for that position; any other character
 * (including the NUL filling of a key shorter than 32) leaves the bytes at
 * that position unchanged.
 *
 * Enciphering folds lower-case ASCII letters to capitals before they are
 * substituted, so deciphering gives back the upper-case form of every
 * substituted letter. A letter at a pass-through position keeps its case.
 *
 * Linking: libtarv.so (SONAME libtarv.so.1) exports the symbol "Sorvane";
 * Tarv.dll (32-bit Windows) exports "_Sorvane" at ordinal 1, caller-cleans
 * (__cdecl). Loading the library does nothing but succeed.
 *
 * Thread safety: calls may overlap freely on different buffers; each call
 * keeps its working state on the caller's thread.
 */
#ifndef TARV_H
#define TARV_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TARV_CALL __cdecl
#else
#define TARV_CALL
#endif

#if !defined(TARV_API)
#if defined(TARV_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define TARV_API __attribute__((visibility("default")))
#else
#define TARV_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result values of Sorvane. */
enum {
    /* The pass named by mode ran over the buffer (also when length <= 0). */
    TARV_OK = 0,
    /* mode is neither "#ENCRYPT" nor "#DECRYPT" (compared whole and
     * case-sensitively); the buffer is untouched and no key is read. */
    TARV_UNKNOWN_MODE = 1,
    /* key is "#DEFAULT" but the installation's default key is missing,
     * unreadable, refused for its permissions or malformed; the buffer is
     * untouched. There is no built-in fallback key. */
    TARV_NO_DEFAULT_KEY = 2,
    /* mode or key is a null pointer, or text is null while length > 0;
     * nothing is touched. */
    TARV_NULL_ARGUMENT = 3
};

/*
 * Sorvane -- encipher or decipher text[0 .. length-1] in place.
 *
 * text    The buffer. Exactly length bytes from its start are processed; no
 *         terminating NUL is needed and NUL bytes inside it are ordinary
 *         bytes. A byte is written only when it is substituted: every other
 *         byte is only read, and nothing outside the first length bytes is
 *         read or written. May be null when length <= 0.
 * length  Number of bytes to process; 0 or less processes none.
 * mode    NUL-terminated "#ENCRYPT" or "#DECRYPT".
 * key     NUL-terminated. "#DEFAULT" (exactly, case-sensitive) selects the
 *         installation's default key; any other string is the key itself,
 *         of which the first 32 characters count and the rest is ignored.
 *         No character is rejected: characters other than "1".."9" are
 *         pass-through positions.
 *
 * Checks are made in this order: null arguments (TARV_NULL_ARGUMENT), the
 * mode (TARV_UNKNOWN_MODE), the default key when asked for
 * (TARV_NO_DEFAULT_KEY); then the pass runs and TARV_OK is returned.
 *
 * The default key is a file of exactly 32 characters "1".."9", optionally
 * followed by one line end (LF or CRLF). Its path is the environment
 * variable TARV_DEFAULT_KEY_FILE when it is set and not empty; otherwise
 * /etc/tarv/default.key on Linux (the folder is chosen when the library is
 * built) and Tarv.key in the folder holding Tarv.dll on Windows. On Linux
 * the file must be a regular file that other users can neither read nor
 * write and its group cannot write (0600 or 0640, say). The key is read on
 * first use and kept while the path stays the same; a failed read is not
 * kept, so a key provisioned later is found by the next call.
 */
TARV_API int32_t TARV_CALL Sorvane(char *text, int32_t length,
                                   const char *mode, const char *key);

#ifdef __cplusplus
}
#endif

#endif /* TARV_H */
