// Texts too short for a padded group, with no tables set up per call: each
// byte is looked up in every row held as a constant shuffle table, and the
// lookup of its own row number is kept. Whole vectors of text take one row
// per lookup, the same in every 16-byte lane; the lanes left over take
// LanesPerVector rows per lookup side by side, one per lane, with the
// lane's 16 bytes copied into every lane. (With 16-byte vectors the two are
// the same.) A part of the vector body (body.hpp).
#pragma once

#include "cipher/kernels/vector/substitute.hpp"
#include "cipher/kernels/vector/word_stores.hpp"

constexpr std::size_t LanesPerVector = VectorBytes / LaneBytes;

// Lane l of lookup g holds row 1 + g * RowsPer + l % RowsPer; Row is that
// row number in every byte of the lane (none past row 9: never matches).
struct RowLookup : RangeLookup<VectorBytes> {
    alignas(16) unsigned char Row[VectorBytes];
};

template <std::size_t RowsPer>
struct ConstantRowLookups {
    static constexpr std::size_t Count = (CipherRowCount + RowsPer - 1) / RowsPer;
    RowLookup Lookup[Count];
};

template <std::size_t RowsPer>
constexpr ConstantRowLookups<RowsPer> BuildRowLookups(const ShuffleTables& shuffles)
{
    ConstantRowLookups<RowsPer> lookups{};
    for (std::size_t g = 0; g < lookups.Count; ++g)
        for (std::size_t lane = 0; lane < LanesPerVector; ++lane) {
            const std::size_t row = 1 + g * RowsPer + lane % RowsPer;
            for (std::size_t i = 0; i < LaneBytes; ++i) {
                const std::size_t at = lane * LaneBytes + i;
                RowLookup& lookup = lookups.Lookup[g];
                lookup.Row[at] = row < RowCount ? static_cast<unsigned char>(row) : 0xFF;
                if (row < RowCount) {
                    lookup.Low[at] = shuffles.Row[row].Low[i];
                    lookup.High[at] = shuffles.Row[row].High[i];
                    lookup.Digit[at] = shuffles.Row[row].Digit[i];
                }
            }
        }
    return lookups;
}

template <Direction D, std::size_t RowsPer>
alignas(VectorBytes) inline constexpr ConstantRowLookups<RowsPer> RowLookupsOf =
    BuildRowLookups<RowsPer>(ShufflesOf(D));

// Shuffle indexes that move bytes down: byte k of the result takes byte
// k + s of the vector at SlideDown + s, zero from 16 - s on.
alignas(16) constexpr unsigned char SlideDown[32] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                     128, 128, 128, 128, 128, 128, 128, 128,
                                                     128, 128, 128, 128, 128, 128, 128, 128};

TARV_INLINE Lane Slide(const unsigned char* indexes, Lane v)
{
    return ShuffleLane(v, LoadLane(indexes));
}

// Below this many bytes left after the whole lanes, the byte-by-byte pass
// is faster than one more lane.
constexpr std::size_t LaneFrom = 8;

// p[0, r), LaneFrom <= r < 16, zero above, reading only those bytes: two
// 8-byte loads, overlapping, each byte taken from one of them only. (ORed
// from both, a byte another thread writes between the loads could become a
// third value, even a symbol.)
TARV_INLINE Lane LoadShort(const unsigned char* p, std::size_t r)
{
    static_assert(LaneFrom >= 8);
    const Lane low = LoadHalfLane(p);
    const Lane high = LoadHalfLane(p + r - 8);
    // p[8, r), slid down out of high.
    return JoinLowHalves(low, Slide(SlideDown + LaneBytes - r, high));
}

// The bytes a lookup compares and offsets with, each filled into a whole
// vector; see RangeIndex for the ranges.
struct LaneConstants {
    unsigned char CaseFold[VectorBytes];
    unsigned char LowFirst[VectorBytes];
    unsigned char LowRange[VectorBytes];
    unsigned char HighFirst[VectorBytes];
    unsigned char HighRange[VectorBytes];
    unsigned char DigitFirst[VectorBytes];
    unsigned char DigitRange[VectorBytes];
    unsigned char Space[VectorBytes];
};

constexpr LaneConstants BuildLaneConstants()
{
    LaneConstants c{};
    for (std::size_t i = 0; i < VectorBytes; ++i) {
        c.CaseFold[i] = 0xDF;
        c.LowFirst[i] = LowFirst;
        c.LowRange[i] = 128 - 16;
        c.HighFirst[i] = HighFirst;
        c.HighRange[i] = 128 - HighCount;
        c.DigitFirst[i] = DigitFirst;
        c.DigitRange[i] = 128 - DigitCount;
        c.Space[i] = ' ';
    }
    return c;
}

alignas(VectorBytes) constexpr LaneConstants ShortTextConstants = BuildLaneConstants();

// The substitutes of bytes, 0 where a byte stays, rows holding the row
// number of each byte.
template <Direction D, std::size_t RowsPer>
TARV_INLINE Vector LookUp(Vector bytes, Vector rows)
{
    // Both read from memory where they are used: built from immediates, each
    // constant takes two instructions, and the 32-bit build spills and
    // reloads them; hoisted out of the caller's loop, the lookups would be
    // spilled to the stack, which a short text pays for in full.
    const LaneConstants& c = *Opaque(&ShortTextConstants);
    const ConstantRowLookups<RowsPer>* const lookups = Opaque(&RowLookupsOf<D, RowsPer>);
    const Vector letters = D == Direction::Encipher ? And(bytes, Load(c.CaseFold)) : bytes;
    const Vector low = RangeIndex(letters, Load(c.LowFirst), Load(c.LowRange));
    const Vector high = RangeIndex(letters, Load(c.HighFirst), Load(c.HighRange));
    const Vector digit =
        SpaceIndex(bytes, RangeIndex(bytes, Load(c.DigitFirst), Load(c.DigitRange)), Load(c.Space));
    Vector found = Zero();
#pragma GCC unroll 9
    for (std::size_t g = 0; g < lookups->Count; ++g) {
        const RowLookup& t = lookups->Lookup[g];
        const Vector row =
            Or(Or(Shuffle(Load(t.Low), low), Shuffle(Load(t.High), high)), Shuffle(Load(t.Digit), digit));
        // Held in order, so that each row's lookups die before the next
        // row's start: regrouped into a tree, all rows would be live at
        // once, more than the 32-bit build's eight vector registers hold.
        found = Held(Or(found, And(row, Equal(rows, Load(t.Row)))));
    }
    return found;
}

// The substitutes of a lane, 0 where a byte stays, rowNumbers holding the
// row number of each of its bytes.
template <Direction D>
TARV_INLINE Lane LookUpLane(Vector bytes, Lane rowNumbers)
{
    return FoldLanes(LookUp<D, LanesPerVector>(bytes, Broadcast(rowNumbers)));
}

// Writes the substitutes found to text[0, 16) by the same stores whatever
// the lane holds (StoreChangedLane), so that nothing branches on the text.
// A byte changes exactly where found is not 0.
TARV_INLINE void StoreLane(unsigned char* text, Lane found, unsigned char* scratch)
{
    StoreChangedLane(text, found, NonZeroBytes(found), scratch);
}

// Writes the substitutes found to text[0, VectorBytes), a lane at a time.
TARV_INLINE void StoreVector(unsigned char* text, Vector found, unsigned char* scratch)
{
    const std::uint32_t changed = ~ByteMask(Equal(found, Zero()));
    Lane lanes[LanesPerVector];
    LanesOf(found, lanes);
#pragma GCC unroll 2
    for (std::size_t l = 0; l < LanesPerVector; ++l)
        StoreChangedLane(text + l * LaneBytes, lanes[l], changed >> (l * LaneBytes), scratch);
}

// 0 < n < VectorFrom: whole vectors, the whole lanes left, then the last
// bytes, as a partial lane or byte by byte. Each vector or lane is read once
// and held (Held): what it changes and what it stores both come from that
// read. The partial lane is loaded first, so that its load, which overlaps
// the lane before when n >= 16, waits on no store; the bytes of the lane
// before are slid out of it.
template <Direction D>
TARV_VECTOR_ENTRY void ShortInPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    const Lane keyHalves[2] = {LoadLane(rows.Row), LoadLane(rows.Row + LaneBytes)};
    unsigned char scratch[8];
    const std::size_t vectors = n / VectorBytes;
    const std::size_t lanes = n / LaneBytes;
    const std::size_t rest = n % LaneBytes;
    unsigned char* const last = text + lanes * LaneBytes;
    Lane lastLane = ZeroLane();
    if (rest >= LaneFrom)
        lastLane = Held(lanes != 0 ? Slide(SlideDown + LaneBytes - rest, LoadLane(last + rest - LaneBytes))
                                   : LoadShort(text, rest));
    for (std::size_t c = 0; c < vectors; ++c) {
        unsigned char* const at = text + c * VectorBytes;
        StoreVector(at, LookUp<D, 1>(Held(Load(at)), KeyRowsOf(keyHalves, c)), scratch);
    }
    for (std::size_t c = vectors * LanesPerVector; c < lanes; ++c) {
        unsigned char* const at = text + c * LaneBytes;
        StoreLane(at, LookUpLane<D>(Held(BroadcastLane(at)), keyHalves[c % 2]), scratch);
    }
    if (rest >= LaneFrom) {
        StoreLane(last, LookUpLane<D>(Broadcast(lastLane), keyHalves[lanes % 2]), scratch);
    } else if (rest != 0) {
        // The rows from the last bytes' key position on.
        KeyRows restRows;
        StoreWholeLane(restRows.Row, keyHalves[lanes % 2]);
        scalar::BytesInPlace(TablesOf(D), last, rest, restRows);
    }
}
