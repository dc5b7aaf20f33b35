#include "transform.hpp"

#include "cipher/passes.hpp"
#include "failure.hpp"
#include "file.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

namespace tarv::tool {

namespace {
// Whether text[0, size), which starts at key position 0, holds a lower-case
// ASCII letter at a position whose row substitutes. The whole buffer is
// looked at without a branch: a refusal is rare, and a branch per step
// would keep the look from running as fast as the passes.
bool LowerCaseWhereSubstituted(const unsigned char* text, std::size_t size, const KeyRows& rows)
{
    unsigned char substituted[KeyLength];
    for (std::size_t j = 0; j < KeyLength; ++j)
        substituted[j] = rows.Row[j] != 0 ? 0xff : 0;
    std::size_t at = 0;
    unsigned char found = 0;
#if defined(__SSE2__)
    // c - 'a' < 26 unsigned, as a signed comparison after moving 'a' to -128.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x80 + 26));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(substituted));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(substituted + 16));
    __m128i any = _mm_setzero_si128();
    for (; at + KeyLength <= size; at += KeyLength) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16));
        any = _mm_or_si128(any, _mm_and_si128(low, _mm_cmplt_epi8(_mm_add_epi8(first, shift), limit)));
        any = _mm_or_si128(any, _mm_and_si128(high, _mm_cmplt_epi8(_mm_add_epi8(second, shift), limit)));
    }
    found = _mm_movemask_epi8(any) != 0;
#endif
    for (; at < size; ++at)
        found |= static_cast<unsigned char>(static_cast<unsigned char>(text[at] - 'a') < 26) &
                 substituted[at % KeyLength];
    return found != 0;
}

bool HoldsNul(const unsigned char* text, std::size_t size)
{
    return std::memchr(text, 0, size) != nullptr;
}

[[noreturn]] void RefuseBinary(const File& input)
{
    throw BinaryText(input.Name(), "holds NUL bytes, so it is taken for a binary file, whose lower-case bytes "
                                   "would not come back; it was left as it is (--binary rewrites it all the same)");
}
} // namespace

void Transform(const Recipe& recipe, File& input, File& output, Progress& progress, TextRule rule)
{
    const bool deciphers = !recipe.empty() && recipe.front().Direction == Direction::Decipher;
    std::vector<unsigned char> buffer(BufferSize);
    std::vector<unsigned char> result(BufferSize);
    for (;;) {
        const std::size_t size = input.Read(buffer.data(), BufferSize);
        if (size == 0)
            return;
        if (rule == TextRule::NoNulBytes && HoldsNul(buffer.data(), size))
            RefuseBinary(input);
        if (deciphers && LowerCaseWhereSubstituted(buffer.data(), size, recipe.front().Rows)) {
            // A binary file is told as one wherever its first NUL byte is.
            for (std::size_t more = size; rule == TextRule::NoNulBytes && more == BufferSize;) {
                more = input.Read(buffer.data(), BufferSize);
                if (HoldsNul(buffer.data(), more))
                    RefuseBinary(input);
            }
            throw Failure(input.Name(), "holds lower-case letters where the key substitutes: not enciphered with "
                                        "this key");
        }
        // Each pass reads what the one before wrote.
        for (const KeyedPass& pass : recipe) {
            RunCopyPass(pass.Direction, buffer.data(), result.data(), size, pass.Rows);
            std::swap(buffer, result);
        }
        output.Write(buffer.data(), size);
        progress.AddBytes(size);
        if (size < BufferSize)
            return;
    }
}

} // namespace tarv::tool
