// Writing the changed bytes of 8-byte words by the fixed schedules of
// vector_tables.hpp: six stores whatever the word holds, so nothing
// branches on the text. Included by each vector kernel file after the
// width wrapper.

// The low 8 bytes of v, lowest first.
TARV_INLINE std::uint64_t Low8(__m128i v)
{
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
    std::uint64_t low;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), v);
    return low;
#endif
}

template <typename Word>
TARV_INLINE void StoreWord(unsigned char* at, Word word)
{
    std::memcpy(at, &word, sizeof word);
}

// Writes the bytes of the word at byte 8 * half of found (the substitutes
// of text[0, 8), Found) that mask marks as changed, and nothing else of the text;
// scratch takes the stores that have nothing to write, 4 bytes at most.
// One shuffle gathers what the six stores write. Only MayBeUnchanged words
// may have mask 0.
template <bool MayBeUnchanged>
TARV_INLINE void StoreChangedWord(unsigned char* text, __m128i found, int half, unsigned mask, unsigned char* scratch)
{
    const WordSchedule& s = WordSchedules.Mask[mask];
    __m128i gather = _mm_load_si128(reinterpret_cast<const __m128i*>(WordGathering.Mask[mask]));
    if (half != 0)
        gather = _mm_add_epi8(gather, _mm_set1_epi8(8));
    const __m128i words = _mm_shuffle_epi8(found, gather);
    const std::uint64_t first = Low8(words);
    const auto rest = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(words, 8)));
    unsigned char* const base = MayBeUnchanged ? scalar::Target(mask != 0, text, scratch) : text;
    StoreWord(scalar::Target(s.Uses4, base + s.Offset[0], scratch), static_cast<std::uint32_t>(first));
    StoreWord(scalar::Target(s.Uses2, base + s.Offset[1], scratch), static_cast<std::uint16_t>(first >> 32));
    StoreWord(base + s.Offset[2], static_cast<std::uint8_t>(first >> 48));
    StoreWord(base + s.Offset[3], static_cast<std::uint8_t>(first >> 56));
    StoreWord(base + s.Offset[4], static_cast<std::uint8_t>(rest));
    StoreWord(base + s.Offset[5], static_cast<std::uint8_t>(rest >> 8));
}
