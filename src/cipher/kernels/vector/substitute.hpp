// Substituting a group of 16 whole blocks with vectors of VectorBytes (16
// or 32) bytes. A part of the vector body (body.hpp).
#pragma once

constexpr std::size_t BlockBytes = KeyLength;
constexpr std::size_t LaneBytes = 16;
constexpr std::size_t GroupBlocks = 16;
constexpr std::size_t GroupBytes = GroupBlocks * BlockBytes;
// A block is Slices vectors; each slice of a group is transposed apart.
constexpr std::size_t Slices = BlockBytes / VectorBytes;
static_assert(BlockBytes % VectorBytes == 0, "a block is a whole number of vectors");
static_assert(VectorBytes % LaneBytes == 0, "a vector is a whole number of 16-byte lanes");
// A vector's bytes, and a block's, are one bit each of a 32-bit mask.
static_assert(VectorBytes <= 32 && BlockBytes <= 32, "ByteMask and the change masks are 32 bits");
// Below this many whole blocks the scalar kernel is faster than one
// transposed group padded with empty blocks.
constexpr std::size_t PartialGroupBlocks = 4;
constexpr std::size_t VectorFrom = PartialGroupBlocks * BlockBytes;

// Set up once per call from the key rows: the row lookups of the
// transposed vector j of slice s, whose 16-byte lane l serves key position
// (s + l) * 16 + j.
struct CallTables {
    RangeLookup<VectorBytes> Lookup[Slices * GroupBlocks];
};

void BuildCallTables(const ShuffleTables& shuffles, const KeyRows& rows, CallTables& tables)
{
    for (std::size_t i = 0; i < Slices * GroupBlocks; ++i) {
        RangeLookup<VectorBytes>& lookup = tables.Lookup[i];
        for (std::size_t lane = 0; lane < VectorBytes / LaneBytes; ++lane) {
            const std::size_t position = (i / GroupBlocks + lane) * LaneBytes + i % GroupBlocks;
            const RangeLookup<16>& shuffle = shuffles.Row[rows.Row[position]];
            std::memcpy(lookup.Low + lane * LaneBytes, shuffle.Low, LaneBytes);
            std::memcpy(lookup.High + lane * LaneBytes, shuffle.High, LaneBytes);
            std::memcpy(lookup.Digit + lane * LaneBytes, shuffle.Digit, LaneBytes);
        }
    }
}

// Index of bytes first .. first + count - 1 into a range's lookup, given
// first and 128 - count in every byte; see tables.hpp.
TARV_INLINE Vector RangeIndex(Vector bytes, Vector first, Vector range)
{
    return AddSaturated(Subtract(bytes, first), range);
}

TARV_INLINE Vector RangeIndex(Vector bytes, unsigned char first, int count)
{
    return RangeIndex(bytes, Splat(first), Splat(static_cast<unsigned char>(128 - count)));
}

// The digits' index with the space moved from 0xFF to entry 0, given the
// space in every byte.
TARV_INLINE Vector SpaceIndex(Vector bytes, Vector digitIndex, Vector space)
{
    return Subtract(digitIndex, Equal(bytes, space));
}

// What a group's substitution stores: every byte, substituted or kept,
// into a copy; or, for a pass in place, the substitutes alone (Found).
enum class GroupOutput { Bytes, Substitutes };

// The substitutes of bytes, 0 where a byte stays. A substituted byte always
// changes value, so a byte changes exactly where this is not 0: in place,
// what changes and what it becomes both come from the one load of bytes.
//
// Where the wrapper asks for it (HoldLookups), a pass in place holds the
// lookups and the result in registers where they are made, so that the
// three shuffles of a vector are loaded and ORed together at once.
template <GroupOutput Output>
TARV_INLINE Vector LoadLookup(const unsigned char* table)
{
    if constexpr (Output == GroupOutput::Substitutes && HoldLookups)
        return Held(Load(table));
    return Load(table);
}

template <Direction D, GroupOutput Output>
TARV_INLINE Vector Found(Vector bytes, const RangeLookup<VectorBytes>& t)
{
    const Vector letters = D == Direction::Encipher ? And(bytes, Splat(0xDF)) : bytes;
    const Vector low = Shuffle(LoadLookup<Output>(t.Low), RangeIndex(letters, LowFirst, 16));
    const Vector high = Shuffle(LoadLookup<Output>(t.High), RangeIndex(letters, HighFirst, HighCount));
    const Vector digit = Shuffle(LoadLookup<Output>(t.Digit),
                                 SpaceIndex(bytes, RangeIndex(bytes, DigitFirst, DigitCount), Splat(' ')));
    const Vector found = Or(Or(low, high), digit);
    if constexpr (Output == GroupOutput::Substitutes && HoldLookups)
        return Held(found);
    return found;
}

// bytes with their symbols replaced by the substitutes found.
TARV_INLINE Vector Substituted(Vector bytes, Vector found)
{
    return Or(found, And(Equal(found, Zero()), bytes));
}

// Transposes the 16 x 16 bytes of each 16-byte lane: four rounds that each
// rotate the 8-bit (vector, byte) address left by one. Its own inverse.
// From round From on, for a caller that made the earlier ones.
template <int From = 0>
TARV_INLINE void Transpose(Vector (&v)[GroupBlocks])
{
#pragma GCC unroll 4
    for (int round = From; round < 4; ++round) {
        Vector w[GroupBlocks];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            w[2 * i] = InterleaveLow(v[i], v[i + 8]);
            w[2 * i + 1] = InterleaveHigh(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (std::size_t k = 0; k < GroupBlocks; ++k)
            v[k] = w[k];
    }
}

// Slice `slice` of block k of src, 0 from block `blocks` on. In place, each
// byte is read once (Held); a copy's source is the caller's own.
template <GroupOutput Output>
TARV_INLINE Vector BlockSlice(const unsigned char* src, std::size_t k, std::size_t slice, std::size_t blocks)
{
    const unsigned char* const at = src + k * BlockBytes + slice * VectorBytes;
    return k >= blocks ? Zero() : Output == GroupOutput::Substitutes ? Held(Load(at)) : Load(at);
}

// The group's slice `slice` transposed. Where the wrapper asks for it
// (InterleaveOnLoad), a pass in place interleaves each pair of blocks that
// the first round interleaves as soon as it is loaded, for a processor whose
// vector registers cannot hold the 16 slices loaded first.
template <GroupOutput Output>
TARV_INLINE void LoadTransposed(const unsigned char* src, std::size_t slice, std::size_t blocks,
                                Vector (&v)[GroupBlocks])
{
    if constexpr (Output == GroupOutput::Substitutes && InterleaveOnLoad) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            const Vector low = BlockSlice<Output>(src, i, slice, blocks);
            const Vector high = BlockSlice<Output>(src, i + 8, slice, blocks);
            v[2 * i] = InterleaveLow(low, high);
            v[2 * i + 1] = InterleaveHigh(low, high);
        }
        Transpose<1>(v);
        return;
    }
#pragma GCC unroll 16
    for (std::size_t k = 0; k < GroupBlocks; ++k)
        v[k] = BlockSlice<Output>(src, k, slice, blocks);
    Transpose(v);
}

// Substitutes `blocks` (1 to 16) whole blocks from src, padded with empty
// ones, and stores the first `stored` blocks of the result to dst. With
// Mark (substitutes only), also sets changed[k] to the change mask of block
// k (bit i: byte i) and adds the bytes that stay to kept, while the results
// are still in registers.
//
// A whole group takes a call of its own, with the counts written as 16, so
// that its loops are unrolled for constant counts. Both store plans write
// that split out: folded into one inline helper, it makes GCC's 32-bit build
// spill more.
template <Direction D, GroupOutput Output, bool Mark = false>
TARV_INLINE void SubstituteGroup(const unsigned char* src, std::size_t blocks, const CallTables& tables,
                                 unsigned char* dst, std::size_t stored, std::uint32_t* changed = nullptr,
                                 std::size_t* kept = nullptr)
{
    static_assert(!Mark || Output == GroupOutput::Substitutes);
    // Hidden from the optimiser, so that each group loads its lookups where
    // they are used: hoisted out of the caller's loop, they would not fit in
    // the registers and would be copied to the stack and spilled around.
    const CallTables* const lookups = Opaque(&tables);
    for (std::size_t slice = 0; slice < Slices; ++slice) {
        Vector v[GroupBlocks];
        LoadTransposed<Output>(src, slice, blocks, v);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < GroupBlocks; ++j) {
            const Vector found = Found<D, Output>(v[j], lookups->Lookup[slice * GroupBlocks + j]);
            v[j] = Output == GroupOutput::Substitutes ? found : Substituted(v[j], found);
        }
        Transpose(v);
#pragma GCC unroll 16
        for (std::size_t k = 0; k < stored; ++k)
            Store(dst + k * BlockBytes + slice * VectorBytes, v[k]);
        if constexpr (Mark) {
            // At most 16 per byte position.
            Vector keptCounts = Zero();
#pragma GCC unroll 16
            for (std::size_t k = 0; k < stored; ++k) {
                const Vector same = Equal(v[k], Zero());
                keptCounts = Subtract(keptCounts, same);
                const std::uint32_t keptBytes = ByteMask(same) << (slice * VectorBytes);
                changed[k] = slice == 0 ? ~keptBytes : changed[k] & ~keptBytes;
            }
            *kept += SumBytes(keptCounts);
        }
    }
}

