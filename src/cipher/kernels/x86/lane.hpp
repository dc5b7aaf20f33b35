// The 16-byte lane operations of the x86 vector kernels (ssse3.cpp,
// avx2.cpp), SSSE3 and below, and their tuning hooks: what the vector body
// (vector/body.hpp) does with one lane of a vector, whatever the vector's
// width, and how it is fitted to the 32-bit and the 64-bit build's
// registers. Included by each inside its namespace and target region,
// before its vector wrapper, after <tmmintrin.h> or <immintrin.h> and its
// BroadcastsWords: whether its instruction set broadcasts a word from a
// general register (AVX2's vpbroadcastw).

using Lane = __m128i;

// v held in an SSE or AVX register where it is made.
template <typename V>
TARV_INLINE V Held(V v)
{
    __asm__("" : "+x"(v));
    return v;
}

// With 8 vector and 6 general registers, GCC's 32-bit build spills what
// the 64-bit build keeps in registers, and the tuning differs:
#if defined(__i386__)
constexpr bool Is32Bit = true;
#else
constexpr bool Is32Bit = false;
#endif

// A pass in place holds each group's lookups and substitutes where they are
// made: left free, the 32-bit build spills every lookup and keeps a slice's
// shuffles apart until the transpose; the 64-bit build runs slower with it
// on some cores.
constexpr bool HoldLookups = Is32Bit;

// A pass in place interleaves each pair of blocks as it loads them, since
// the 32-bit build spills 16 slices loaded first; the 64-bit build runs
// slower so.
constexpr bool InterleaveOnLoad = Is32Bit;

// The piece lists stage a group and its lists in their own frame,
// addressed from the stack pointer, since the 32-bit build would reload a
// pointer into the stage for every block compared.
constexpr bool StageGroupInFrame = Is32Bit;

// A pass in place places its chunks' stage by the text's address
// (StageRoom) in the 32-bit build, whose frame lands wherever its callers'
// stacks put it; the 64-bit build keeps the stage in its frame, a page
// smaller.
constexpr bool PlaceStageByText = Is32Bit;

// The six stores of a partly changed word (StoreChangedWord) and the copy of
// a whole one taken straight from a lane, since the 32-bit build would hold
// the word in two general registers and spill around them; the 64-bit build
// holds it in one.
constexpr bool StoreWordFromLane = Is32Bit;

// Shifted in place: computed from the word each time, each byte would take
// a copy of it and a shift. The 32-bit build, which holds each word in two
// registers, is faster without.
TARV_INLINE void KeepShifted(std::uint64_t& a, std::uint64_t& b)
{
    if constexpr (!Is32Bit)
        __asm__("" : "+r"(a), "+r"(b));
}

TARV_INLINE Lane LoadLane(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// p aligned to 16 bytes.
TARV_INLINE Lane LoadAlignedLane(const unsigned char* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// p[0, 8) in the low half, zero above.
TARV_INLINE Lane LoadHalfLane(const unsigned char* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

TARV_INLINE void StoreWholeLane(unsigned char* p, Lane v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

TARV_INLINE Lane ZeroLane()
{
    return _mm_setzero_si128();
}

// v[index] per byte; 0 where index has its top bit set.
TARV_INLINE Lane ShuffleLane(Lane v, Lane index)
{
    return _mm_shuffle_epi8(v, index);
}

TARV_INLINE Lane AddLaneBytes(Lane a, Lane b)
{
    return _mm_add_epi8(a, b);
}

// The low half of a, then the low half of b.
TARV_INLINE Lane JoinLowHalves(Lane a, Lane b)
{
    return _mm_unpacklo_epi64(a, b);
}

// The high half of v in both halves.
TARV_INLINE Lane HighHalves(Lane v)
{
    return _mm_unpackhi_epi64(v, v);
}

// The low 8 bytes of v, lowest first.
TARV_INLINE std::uint64_t LowHalf(Lane v)
{
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
#else
    std::uint64_t low;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), v);
    return low;
#endif
}

// Bytes 8 to 11 of v, lowest first.
TARV_INLINE std::uint32_t HighHalfWord4(Lane v)
{
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// The low 8 bytes of v stored at p.
TARV_INLINE void StoreHalfLane(unsigned char* p, Lane v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Bytes 0 to 3 of v stored at p.
TARV_INLINE void StoreLaneWord4(unsigned char* p, Lane v)
{
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &word, sizeof word);
}

// Bytes I and I + 1 of v (I even) stored at p.
template <int I>
TARV_INLINE void StoreLaneWord2(unsigned char* p, Lane v)
{
    static_assert(I % 2 == 0);
    const auto word = static_cast<std::uint16_t>(_mm_extract_epi16(v, I / 2));
    std::memcpy(p, &word, sizeof word);
}

// Byte I of v stored at p.
template <int I>
TARV_INLINE void StoreLaneByte(unsigned char* p, Lane v)
{
    *p = static_cast<unsigned char>(_mm_extract_epi16(v, I / 2) >> (I % 2 * 8));
}

// Bit i set where byte i of v is not 0, and every bit from 16 up.
TARV_INLINE unsigned NonZeroBytes(Lane v)
{
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// The low 16 bits of word in every 16-bit word. Without a broadcast from a
// general register, the 32-bit build would pass the 16-bit value to a
// vector register through the stack, and the 4-byte load of it is not
// forwarded from the 2-byte store; moved in whole and shuffled, it stays in
// registers.
TARV_INLINE Lane SplatLaneWord(std::size_t word)
{
    if constexpr (Is32Bit && !BroadcastsWords)
        return _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_set1_epi16(0x0100));
    return _mm_set1_epi16(static_cast<short>(word));
}

// to[i] = (from[i] << Shift) + offset for i in [0, 8).
template <int Shift>
TARV_INLINE void ScalePositions(std::uint16_t* to, const std::uint16_t* from, std::size_t offset)
{
    const __m128i indexes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i positions = _mm_add_epi16(_mm_slli_epi16(indexes, Shift), SplatLaneWord(offset));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), positions);
}
