// Writing the changed bytes of 8-byte lanes by the fixed schedules of
// vector_tables.hpp: six stores whatever the lane holds, so nothing
// branches on the text. Included by each vector kernel file after the
// width wrapper.

// Bytes 8 * half to 8 * half + 7 of v, lowest first.
TARV_INLINE std::uint64_t LaneOf(__m128i v, int half)
{
    const __m128i moved = half == 0 ? v : _mm_unpackhi_epi64(v, v);
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(moved));
#else
    std::uint64_t lane;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&lane), moved);
    return lane;
#endif
}

template <typename Word>
TARV_INLINE void StoreWord(unsigned char* at, std::uint64_t lane, unsigned offset)
{
    const Word word = static_cast<Word>(lane >> (offset * 8));
    std::memcpy(at, &word, sizeof word);
}

// Writes the bytes of lane (the new value of text[0, 8)) that mask marks
// as changed, and nothing else of the text; scratch takes the stores that
// have nothing to write, 4 bytes at most.
TARV_INLINE void StoreLane(unsigned char* text, std::uint64_t lane, unsigned mask, unsigned char* scratch)
{
    const LaneSchedule& s = LaneSchedules.Mask[mask];
    unsigned char* base = scalar::Target(mask != 0, text, scratch);
    StoreWord<std::uint32_t>(scalar::Target(s.Uses4, base + s.Offset[0], scratch), lane, s.Offset[0]);
    StoreWord<std::uint16_t>(scalar::Target(s.Uses2, base + s.Offset[1], scratch), lane, s.Offset[1]);
#pragma GCC unroll 4
    for (int slot = 2; slot < 6; ++slot)
        StoreWord<std::uint8_t>(base + s.Offset[slot], lane, s.Offset[slot]);
}
