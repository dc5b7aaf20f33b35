// In place, a text is written back a chunk of up to ChunkGroups groups at
// a time under one of two store plans (Kernel::StorePlans): the piece lists of each
// group, or the word lists of the whole chunk staged first. What the masks
// of one chunk show chooses the plan of the next: a text's character
// changes slowly, and a chunk's masks are known only once it has been
// substituted. A part of the vector body (body.hpp).
#pragma once

#include "cipher/kernels/vector/changed_stores.hpp"
#include "cipher/kernels/vector/substitute.hpp"
#include "cipher/kernels/vector/word_stores.hpp"

constexpr std::size_t ChunkGroups = 8;
constexpr std::size_t ChunkBytes = ChunkGroups * GroupBytes;
constexpr std::size_t ChunkBlocks = ChunkBytes / BlockBytes;
constexpr std::size_t WordBytes = 8;

// The store plans of a vector kernel; Chosen switches between the other
// two chunk by chunk.
enum class Plan : unsigned char { Chosen, Pieces, Words };

// A ratio, compared against without division.
struct Share {
    std::size_t Part;
    std::size_t Whole;
};

// The words plan from a quarter of a chunk's blocks partly changed, with
// 60 % of their bytes changing; the piece lists below either (the
// benchmarks' in_place_pieces and in_place_words rows hold each plan).
constexpr Share WordsFromPartlyBlocks{1, 4};
constexpr Share WordsFromChangedInPartly{6, 10};

// What a chunk's masks show: the word lists pay where many blocks are
// partly changed and most of their bytes change (prose); where few bytes
// change (random bytes) the piece lists write fewer, and where whole
// blocks change (letters) both store them whole, the pieces unstaged.
struct ChunkShape {
    std::size_t Blocks = 0;
    std::size_t PartlyBlocks = 0;
    std::size_t ChangedInPartly = 0; // bytes

    Plan Suits() const
    {
        const Share& blocks = WordsFromPartlyBlocks;
        const Share& bytes = WordsFromChangedInPartly;
        const bool manyPartly = PartlyBlocks * blocks.Whole >= Blocks * blocks.Part;
        const bool mostChange = ChangedInPartly * bytes.Whole >= PartlyBlocks * BlockBytes * bytes.Part;
        return manyPartly && mostChange ? Plan::Words : Plan::Pieces;
    }
};

// The words plan's lists, offsets into the chunk.
struct WordLists {
    ChangedList<BlockBytes, ChunkBytes> Blocks;  // wholly changed blocks
    ChangedList<WordBytes, ChunkBytes> Whole;    // wholly changed words of other blocks
    ChangedList<WordBytes, ChunkBytes> Partly;   // partly changed words
};

struct ChunkStage {
    // The substitutes, 0 where a byte stays (Found).
    alignas(64) unsigned char Found[ChunkBytes];
    // Byte j: the change mask of word j, bit i for its byte i; 4 words a
    // block.
    alignas(64) std::uint32_t Changed[ChunkBlocks];
    union {
        WordLists Words;
        GroupPieces Pieces;
    };
};

// Where a pass in place keeps its chunks' stage: in its frame, or, where
// the wrapper asks for it (PlaceStageByText), in a room a page larger, at
// the place that puts the substitutes StageBehindText bytes behind their
// text modulo a page. A chunk is whole pages, so each substitute lies at
// one distance from its byte of text modulo a page, set by where the
// caller's text and the frame happen to be; where the text lies a few
// hundred bytes after the stage, a load from the stage has the low 12 bits
// of a store to the text a few hundred bytes before it, still in flight,
// and some processors make the load wait for that store.
constexpr std::size_t PageBytes = 4096;
constexpr std::size_t StageBehindText = 1216;
static_assert(ChunkBytes % PageBytes == 0, "a chunk is whole pages");

template <bool ByText>
struct StageRoom;

template <>
struct StageRoom<false> {
    ChunkStage Stage;
    ChunkStage& For(const unsigned char*) { return Stage; }
};

template <>
struct StageRoom<true> {
    alignas(64) unsigned char Room[sizeof(ChunkStage) + PageBytes];

    // The stage for texts at text and whole pages after it.
    ChunkStage& For(const unsigned char* text)
    {
        const std::uintptr_t behind =
            reinterpret_cast<std::uintptr_t>(text) - StageBehindText - reinterpret_cast<std::uintptr_t>(Room);
        return *reinterpret_cast<ChunkStage*>(Room + (behind & (PageBytes - alignof(ChunkStage))));
    }
};

// Where the piece lists stage a group and its lists: in the chunk's stage,
// or, where the wrapper asks for it (StageGroupInFrame), in the frame of
// the pass, addressed from the stack pointer, for a processor whose general
// registers cannot also keep a pointer into the stage.
template <bool InFrame>
struct GroupStage;

template <>
struct GroupStage<true> {
    explicit GroupStage(ChunkStage&) {}
    alignas(64) unsigned char Found[GroupBytes];
    GroupPieces Pieces;
};

template <>
struct GroupStage<false> {
    explicit GroupStage(ChunkStage& stage) : Found(stage.Found), Pieces(stage.Pieces) {}
    unsigned char* const Found;
    GroupPieces& Pieces;
};

// The blocks a group at a time: substituted into the stage, then written
// back by the group's piece lists. Each plan is a function of its own, so
// that the registers of one do not crowd the other's.
template <Direction D>
TARV_VECTOR_ENTRY ChunkShape InPlaceByPieces(unsigned char* text, std::size_t blocks, const CallTables& tables,
                                             ChunkStage& stage)
{
    ChunkShape shape;
    shape.Blocks = blocks;
    GroupStage<StageGroupInFrame> staged(stage);
    unsigned char* const found = staged.Found;
    for (std::size_t k = 0; k < blocks; k += GroupBlocks) {
        const std::size_t inGroup = blocks - k < GroupBlocks ? blocks - k : GroupBlocks;
        unsigned char* const group = text + k * BlockBytes;
        if (inGroup == GroupBlocks)
            SubstituteGroup<D, GroupOutput::Substitutes>(group, GroupBlocks, tables, found, GroupBlocks);
        else
            SubstituteGroup<D, GroupOutput::Substitutes>(group, inGroup, tables, found, GroupBlocks);
        PieceCounts counts;
        for (std::size_t b = 0; b < inGroup; ++b)
            StoreChanged(group, found, b * BlockBytes, staged.Pieces, counts);
        StorePieces(staged.Pieces, counts, group, found);
        shape.PartlyBlocks += counts.PartlyBlocks;
        shape.ChangedInPartly += counts.ChangedBytes();
    }
    return shape;
}

// The lists come from vector compares over the word masks, VectorBytes
// words at a time; then each list is stored by one loop. Returns how many
// blocks change whole or not at all.
TARV_INLINE std::size_t StoreByWords(unsigned char* text, std::size_t blocks, ChunkStage& stage)
{
    WordLists& lists = stage.Words;
    std::size_t unchangedBlocks = 0;
    std::size_t wholeBlocks = 0;
    std::size_t wholeWords = 0;
    std::size_t partlyWords = 0;
    const auto* const wordMasks = reinterpret_cast<const unsigned char*>(stage.Changed);
    const std::size_t words = blocks * (BlockBytes / WordBytes);
    // Words past the last block read masks left from before; they are cut
    // off by `valid`.
    for (std::size_t first = 0; first < words; first += VectorBytes) {
        const std::uint32_t valid =
            words - first >= 32 ? ~0u : (1u << (words - first < VectorBytes ? words - first : VectorBytes)) - 1;
        const Vector masks = Load(wordMasks + first);
        const Vector full = Equal(masks, Splat(0xFF));
        const Vector blocksWhole = ZeroWords4(Equal(full, Zero()));
        const std::uint32_t fullBits = ByteMask(full) & valid;
        const std::uint32_t noneBits = ByteMask(Equal(masks, Zero())) & valid;
        const std::uint32_t inWholeBlocks = ByteMask(blocksWhole) & valid;
        const unsigned validBlocks = valid == ~0u ? ~0u : ~0u >> (32 - (words - first) / 4);
        const unsigned blockBits = WordMask4(blocksWhole) & validBlocks;
        unchangedBlocks += BitPositions.Count[WordMask4(ZeroWords4(masks)) & validBlocks];
        lists.Blocks.Add(wholeBlocks, blockBits, first * WordBytes);
        const std::uint32_t whole = fullBits & ~inWholeBlocks;
        const std::uint32_t partly = ~(fullBits | noneBits) & valid;
#pragma GCC unroll 4
        for (std::size_t c = 0; c < VectorBytes / 8; ++c) {
            lists.Whole.Add(wholeWords, (whole >> (c * 8)) & 0xFFu, (first + c * 8) * WordBytes);
            lists.Partly.Add(partlyWords, (partly >> (c * 8)) & 0xFFu, (first + c * 8) * WordBytes);
        }
    }
    for (std::size_t i = 0; i < wholeBlocks; ++i) {
#pragma GCC unroll 2
        for (std::size_t s = 0; s < Slices; ++s) {
            const std::size_t at = lists.Blocks.Position[i] + s * VectorBytes;
            Store(text + at, Load(stage.Found + at));
        }
    }
    for (std::size_t i = 0; i < wholeWords; ++i)
        CopyUnit<WordBytes>(text + lists.Whole.Position[i], stage.Found + lists.Whole.Position[i]);
    unsigned char scratch[8];
    for (std::size_t i = 0; i < partlyWords; ++i) {
        const std::size_t at = lists.Partly.Position[i];
        StoreChangedWord(text + at, LoadHalfLane(stage.Found + at), wordMasks[at / WordBytes], scratch);
    }
    return unchangedBlocks + wholeBlocks;
}

// The whole chunk substituted into the stage, then written back by its
// word lists.
template <Direction D>
TARV_VECTOR_ENTRY ChunkShape InPlaceByWords(unsigned char* text, std::size_t blocks, const CallTables& tables,
                                            ChunkStage& stage)
{
    std::size_t kept = 0;
    for (std::size_t k = 0; k < blocks; k += GroupBlocks) {
        const std::size_t inGroup = blocks - k < GroupBlocks ? blocks - k : GroupBlocks;
        if (inGroup == GroupBlocks)
            SubstituteGroup<D, GroupOutput::Substitutes, true>(text + k * BlockBytes, GroupBlocks, tables,
                                                               stage.Found + k * BlockBytes, GroupBlocks,
                                                               stage.Changed + k, &kept);
        else
            SubstituteGroup<D, GroupOutput::Substitutes, true>(text + k * BlockBytes, inGroup, tables,
                                                               stage.Found + k * BlockBytes, inGroup,
                                                               stage.Changed + k, &kept);
    }
    const std::size_t uniform = StoreByWords(text, blocks, stage);
    ChunkShape shape;
    shape.Blocks = blocks;
    shape.PartlyBlocks = blocks - uniform;
    // The bytes that stay lie in partly changed blocks and in unchanged
    // ones; counting them all against the former undercounts what changes
    // there only when whole blocks stay, which leans towards the piece
    // lists, the plan for texts where little changes.
    shape.ChangedInPartly = shape.PartlyBlocks * BlockBytes > kept ? shape.PartlyBlocks * BlockBytes - kept : 0;
    return shape;
}
