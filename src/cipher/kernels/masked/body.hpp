// The masked kernel's passes, written once over a wrapper of 64-byte
// vectors and 64-bit byte masks: native (x86/avx512.cpp) or plain C++
// (portable.cpp). Included by each inside its namespace, after the
// wrapper's definitions, which the check below lists; the file includes
// masked/tables.hpp, target.hpp, <concepts>, <cstddef> and <cstdint> before.
//
// Per 64 bytes: one load, the class of each byte from one 128-entry permute,
// its row's offset added, three 128-entry permutes (one per lookup, each on
// the lanes whose row it holds), and one store masked to the symbols of the
// lanes that have a row. In place, the masked store writes exactly the bytes
// that are substituted and no others, so no store plan is needed; a text
// shorter than a vector and the last bytes of a text are loaded and stored
// under the mask of their bytes, so nothing past the text is read or
// written.
//
// Each vector of text is loaded once into a register (LoadText hides its
// value from the compiler) and everything stored is decided from that one
// load: another thread of the host may write the bytes that are not symbols
// while a pass runs, and those writes must survive.

// std::same_as on a vector type: the attributes GCC says it ignores there
// (aliasing, alignment) take no part in which type it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

// A vector of VectorBytes (64) bytes, a mask of one bit per byte, and the
// operations on them; a mask's lanes are its vector's bytes.
constexpr bool GivesMaskedOperations = requires(Vector v, Mask k, const unsigned char* from, unsigned char* to,
                                                const KeyRows& rows, unsigned char byte, std::size_t n) {
    { LoadTable(from) } -> std::same_as<Vector>;  // from aligned to 64 bytes
    { LoadKeyRows(rows) } -> std::same_as<Vector>; // lane p: the row of key position p % 32
    { LoadText(from) } -> std::same_as<Vector>;    // read once, held
    { LoadText(from, n) } -> std::same_as<Vector>; // from[0, n) alone, 0 above
    StoreText(to, k, v);                           // the lanes of k alone
    StoreTextEndingAt(to, k, v);                   // the same, the vector ending at `to`
    { Splat(byte) } -> std::same_as<Vector>;
    { Add(v, v) } -> std::same_as<Vector>;
    { FirstBytes(n) } -> std::same_as<Mask>; // lanes 0 to n - 1
    { AllBytes() } -> std::same_as<Mask>;
    { NonZero(v) } -> std::same_as<Mask>;
    { AtMost(v, byte) } -> std::same_as<Mask>;
    { AndNot(k, k) } -> std::same_as<Mask>; // a and not b
    { Not(k) } -> std::same_as<Mask>;
    { SevenBit(k, v) } -> std::same_as<Mask>;          // the lanes of k below 128
    { Permute(v, v) } -> std::same_as<Vector>;         // table, index: 64 entries
    { PermuteZero(k, v, v, v) } -> std::same_as<Vector>; // low, index, high: 128 entries, 0 outside k
    { PermuteInto(v, v, k, v) } -> std::same_as<Vector>; // the index kept outside k
    { Select(k, v, v) } -> std::same_as<Vector>;       // b in the lanes of k, a elsewhere
};

#pragma GCC diagnostic pop

static_assert(VectorBytes == 64 && GivesMaskedOperations, "the wrapper gives every masked operation");

// Every vector starts at a multiple of 64 bytes from the text's start, so
// its lane p serves key position p % 32: the same for every vector of a
// call.
struct LaneRows {
    Vector Offset;                 // the offset of the lane's row in its lookup
    Mask Rowed;                    // lanes whose key position has a row
    Mask ByLookup[LookupCount];    // lanes whose row lookup t holds; disjoint
};

TARV_INLINE LaneRows LaneRowsOf(Vector rows)
{
    LaneRows lanes;
    lanes.Offset = Permute(LoadTable(RowOffsets.Offset), rows);
    lanes.Rowed = NonZero(rows);
    const Mask first = AtMost(rows, RowsPerLookup);
    const Mask firstTwo = AtMost(rows, 2 * RowsPerLookup);
    lanes.ByLookup[0] = first;
    lanes.ByLookup[1] = AndNot(firstTwo, first);
    lanes.ByLookup[2] = Not(firstTwo);
    return lanes;
}

// The substitute of each byte, and in `classes` the class of each byte
// that takes it, 0 where the byte stays.
template <Direction D>
TARV_INLINE Vector Substitute(Vector bytes, const LaneRows& lanes, Vector& classes)
{
    const DirectionLookups& tables = LookupsOf(D);
    classes = PermuteZero(SevenBit(lanes.Rowed, bytes), LoadTable(tables.Class), bytes,
                          LoadTable(tables.Class + TableBytes));
    Vector v = Add(classes, lanes.Offset);
#pragma GCC unroll 3
    for (int t = 0; t < LookupCount; ++t)
        v = PermuteInto(LoadTable(tables.Lookup[t]), v, lanes.ByLookup[t], LoadTable(tables.Lookup[t] + TableBytes));
    return v;
}

template <Direction D>
TARV_INLINE void InPlaceVector(unsigned char* p, const LaneRows& lanes)
{
    Vector classes;
    const Vector substituted = Substitute<D>(LoadText(p), lanes, classes);
    StoreText(p, NonZero(classes), substituted);
}

// The last n (0 to 64) bytes of a text: loaded from p, and stored with the
// vector moved up by 64 - n lanes, so that the store's range ends where the
// text does. A load from the range of an earlier masked store waits for
// that store, even where their masks do not meet, and a host's next call
// often starts right after this text. The lanes moved in from the top held
// bytes past the text, loaded as 0, which stay.
template <Direction D>
TARV_INLINE void InPlaceLast(unsigned char* p, std::size_t n, const LaneRows& lanes)
{
    Vector classes;
    const Vector substituted = Substitute<D>(LoadText(p, n), lanes, classes);
    const Vector up = Add(LoadTable(Iota.Byte), Splat(static_cast<unsigned char>(n)));
    StoreTextEndingAt(p + n, NonZero(Permute(classes, up)), Permute(substituted, up));
}

// text[0, n) with lanes as they stand.
template <Direction D>
TARV_INLINE void InPlaceVectors(unsigned char* text, std::size_t n, const LaneRows& lanes)
{
    std::size_t i = 0;
    for (; i + VectorBytes <= n; i += VectorBytes)
        InPlaceVector<D>(text + i, lanes);
    if (i < n)
        InPlaceLast<D>(text + i, n - i, lanes);
}

// Vectors start at multiples of 64 bytes from the text's start, whatever
// its address: a loop aligned to 64 bytes, with the key's lanes rotated
// once for it, costs more than the unaligned loads it saves.
template <Direction D>
TARV_VECTOR_ENTRY void InPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    const LaneRows lanes = LaneRowsOf(LoadKeyRows(rows));
    // Apart, so that the lookups of a text below a vector take their tables
    // straight from memory: the 32-bit build, with 8 vector registers, copies to the stack
    // the tables that it keeps out of registers in the loop. A text of one
    // whole vector needs no moving up.
    if (n < VectorBytes)
        InPlaceLast<D>(text, n, lanes);
    else if (n == VectorBytes)
        InPlaceVector<D>(text, lanes);
    else
        InPlaceVectors<D>(text, n, lanes);
}

template <Direction D>
TARV_INLINE void CopyVector(unsigned char* dst, Vector bytes, const LaneRows& lanes, Mask within)
{
    Vector classes;
    const Vector substituted = Substitute<D>(bytes, lanes, classes);
    StoreText(dst, within, Select(NonZero(classes), bytes, substituted));
}

template <Direction D>
TARV_VECTOR_ENTRY void Copy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    const LaneRows lanes = LaneRowsOf(LoadKeyRows(rows));
    std::size_t i = 0;
    for (; i + VectorBytes <= n; i += VectorBytes)
        CopyVector<D>(dst + i, LoadText(src + i), lanes, AllBytes());
    if (i < n)
        CopyVector<D>(dst + i, LoadText(src + i, n - i), lanes, FirstBytes(n - i));
}

constexpr Kernel MaskedKernel(const char* name, InstructionSets needs)
{
    return {name,
            needs,
            {InPlace<Direction::Encipher>, InPlace<Direction::Decipher>},
            {Copy<Direction::Encipher>, Copy<Direction::Decipher>}};
}
