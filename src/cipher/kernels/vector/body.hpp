// The vector kernels' body: 16 blocks of 32 bytes at a time, transposed so
// that every vector holds one key position per 16-byte lane. Included once
// by each vector kernel file (a wrapper, e.g. x86/avx2.cpp), inside its
// namespace and target region, after the wrapper's definitions, which the
// checks below list; the file includes vector/tables.hpp, scalar.hpp,
// target.hpp, <concepts>, <cstddef>, <cstdint> and <cstring> before the
// region. Defines VectorKernel(name, needs).

// std::same_as on a vector type: the attributes GCC says it ignores there
// (aliasing, alignment) take no part in which type it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

// The 16-byte lane operations: whatever a vector's width, what the body
// does with one lane of it.
constexpr bool GivesLaneOperations = requires(Lane lane, const unsigned char* from, unsigned char* to,
                                              std::uint16_t* positions, const std::uint16_t* indexes,
                                              std::size_t offset) {
    { LoadLane(from) } -> std::same_as<Lane>;
    { LoadAlignedLane(from) } -> std::same_as<Lane>; // from aligned to 16 bytes
    { LoadHalfLane(from) } -> std::same_as<Lane>;    // from[0, 8), zero above
    StoreWholeLane(to, lane);
    StoreHalfLane(to, lane);     // the low 8 bytes
    StoreLaneWord4(to, lane);    // bytes 0 to 3
    StoreLaneWord2<4>(to, lane); // bytes 4 and 5
    StoreLaneByte<6>(to, lane);
    { ZeroLane() } -> std::same_as<Lane>;
    { ShuffleLane(lane, lane) } -> std::same_as<Lane>; // 0 where the index's top bit is set
    { AddLaneBytes(lane, lane) } -> std::same_as<Lane>;
    { JoinLowHalves(lane, lane) } -> std::same_as<Lane>;
    { HighHalves(lane) } -> std::same_as<Lane>;
    { LowHalf(lane) } -> std::same_as<std::uint64_t>;
    { HighHalfWord4(lane) } -> std::same_as<std::uint32_t>; // bytes 8 to 11
    { NonZeroBytes(lane) } -> std::same_as<unsigned>;       // and every bit from 16 up
    ScalePositions<1>(positions, indexes, offset);          // (from[i] << 1) + offset, 8 of them
};

// A vector of VectorBytes bytes, whole 16-byte lanes, and the operations
// on it; byte operations act per byte, shuffles within each lane.
constexpr bool GivesVectorOperations = requires(Vector v, Lane lane, const Lane (&halves)[2],
                                                Lane (&lanes)[VectorBytes / 16], const unsigned char* from,
                                                unsigned char* to, unsigned char byte, std::size_t index) {
    { Load(from) } -> std::same_as<Vector>;
    Store(to, v);
    { Zero() } -> std::same_as<Vector>;
    { Splat(byte) } -> std::same_as<Vector>;
    { And(v, v) } -> std::same_as<Vector>;
    { Or(v, v) } -> std::same_as<Vector>;
    { Subtract(v, v) } -> std::same_as<Vector>;
    { AddSaturated(v, v) } -> std::same_as<Vector>; // unsigned
    { Equal(v, v) } -> std::same_as<Vector>;        // all ones where equal
    { Shuffle(v, v) } -> std::same_as<Vector>;      // table, index
    { InterleaveLow(v, v) } -> std::same_as<Vector>;
    { InterleaveHigh(v, v) } -> std::same_as<Vector>;
    { ZeroWords4(v) } -> std::same_as<Vector>; // all ones in each zero 4-byte word
    { ZeroWords8(v) } -> std::same_as<Vector>;
    { ByteMask(v) } -> std::same_as<std::uint32_t>; // the top bit of each byte
    { WordMask4(v) } -> std::same_as<unsigned>;     // of each 4-byte word
    { WordMask8(v) } -> std::same_as<unsigned>;
    { SumBytes(v) } -> std::same_as<std::size_t>;
    { Broadcast(lane) } -> std::same_as<Vector>; // the lane in every lane
    { BroadcastLane(from) } -> std::same_as<Vector>;
    { FoldLanes(v) } -> std::same_as<Lane>; // the lanes ORed together
    LanesOf(v, lanes);
    { KeyRowsOf(halves, index) } -> std::same_as<Vector>; // the rows of vector `index` of a text
};

// The wrapper's tuning for its processors' registers, which the body asks
// for by name: Held(v), v kept in a vector register where it is made (also
// what keeps a load of the text from being read again, see ReadOnce in
// target.hpp); KeepShifted(a, b), two words shifted in place in their
// registers; and where a pass in place holds its lookups (HoldLookups),
// interleaves blocks as it loads them (InterleaveOnLoad), places its
// chunks' stage by the text's address (PlaceStageByText), stages a group
// and its lists in its own frame (StageGroupInFrame) and takes the stores
// of 8-byte words straight from a lane (StoreWordFromLane).
constexpr bool GivesTuning = requires(Vector v, Lane lane, std::uint64_t& word) {
    { Held(v) } -> std::same_as<Vector>;
    { Held(lane) } -> std::same_as<Lane>;
    KeepShifted(word, word);
    requires std::same_as<decltype(HoldLookups), const bool>;
    requires std::same_as<decltype(InterleaveOnLoad), const bool>;
    requires std::same_as<decltype(PlaceStageByText), const bool>;
    requires std::same_as<decltype(StageGroupInFrame), const bool>;
    requires std::same_as<decltype(StoreWordFromLane), const bool>;
};

#pragma GCC diagnostic pop

static_assert(GivesLaneOperations, "the wrapper gives every lane operation");
static_assert(GivesVectorOperations, "the wrapper gives every vector operation");
static_assert(GivesTuning, "the wrapper gives every tuning hook");

#include "cipher/kernels/vector/passes.hpp"
