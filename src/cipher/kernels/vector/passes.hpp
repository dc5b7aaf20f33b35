// A vector kernel's passes, from the group to its entry points. A part of
// the vector body (body.hpp).
#pragma once

#include "cipher/kernels/vector/short_text.hpp"
#include "cipher/kernels/vector/staged_stores.hpp"
#include "cipher/kernels/vector/substitute.hpp"

// Whole groups, then the last whole blocks as one padded group when there
// are enough of them; returns the bytes done, always a multiple of 32.
// Only for texts of at least one padded group's worth.
template <Direction D>
TARV_VECTOR_ENTRY std::size_t CopyBlocks(const unsigned char* src, unsigned char* dst, std::size_t n,
                                         const KeyRows& rows)
{
    CallTables tables;
    BuildCallTables(ShufflesOf(D), rows, tables);
    std::size_t done = 0;
    for (; done + GroupBytes <= n; done += GroupBytes)
        SubstituteGroup<D, GroupOutput::Bytes>(src + done, GroupBlocks, tables, dst + done, GroupBlocks);
    const std::size_t rest = (n - done) / BlockBytes;
    if (rest >= PartialGroupBlocks) {
        SubstituteGroup<D, GroupOutput::Bytes>(src + done, rest, tables, dst + done, rest);
        done += rest * BlockBytes;
    }
    return done;
}

// The same blocks in place, a chunk at a time; the last chunk takes the
// padded group. The first chunk takes the piece lists, which suit every
// kind of text fairly.
template <Direction D>
TARV_VECTOR_ENTRY std::size_t InPlaceBlocks(unsigned char* text, std::size_t n, const KeyRows& rows, Plan forced)
{
    CallTables tables;
    BuildCallTables(ShufflesOf(D), rows, tables);
    StageRoom<PlaceStageByText> room;
    ChunkStage& stage = room.For(text);
    Plan plan = forced == Plan::Chosen ? Plan::Pieces : forced;
    std::size_t done = 0;
    while (done < n) {
        std::size_t blocks = ChunkBlocks;
        if (n - done < ChunkBytes) {
            const std::size_t whole = (n - done) / BlockBytes;
            blocks = whole % GroupBlocks >= PartialGroupBlocks ? whole : whole - whole % GroupBlocks;
            if (blocks == 0)
                break;
        }
        const ChunkShape shape = plan == Plan::Words ? InPlaceByWords<D>(text + done, blocks, tables, stage)
                                                     : InPlaceByPieces<D>(text + done, blocks, tables, stage);
        if (forced == Plan::Chosen)
            plan = shape.Suits();
        done += blocks * BlockBytes;
    }
    return done;
}

// A text of at least a padded group in place: the blocks, then the bytes
// the blocks leave to the byte-by-byte pass.
template <Direction D>
__attribute__((noinline)) void LongInPlace(unsigned char* text, std::size_t n, const KeyRows& rows, Plan plan)
{
    const std::size_t done = InPlaceBlocks<D>(text, n, rows, plan);
    scalar::BytesInPlace(TablesOf(D), text + done, n - done, rows);
}

// In place, a text too short for a padded group takes the short-text path;
// into a separate destination, the scalar kernel. InPlace only jumps on:
// with the long path's loop in it, it would save and restore registers on
// every short call.
template <Direction D, Plan P = Plan::Chosen>
void InPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    if (n >= VectorFrom)
        LongInPlace<D>(text, n, rows, P);
    else if (n != 0)
        ShortInPlace<D>(text, n, rows);
}

template <Direction D>
void Copy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    if (n < VectorFrom) {
        (D == Direction::Encipher ? scalar::EncipherCopy : scalar::DecipherCopy)(src, dst, n, rows);
        return;
    }
    const std::size_t done = CopyBlocks<D>(src, dst, n, rows);
    scalar::BytesCopy(TablesOf(D), src + done, dst + done, n - done, rows);
}

template <Plan P>
constexpr StorePlan PlanOf(const char* name)
{
    return {name, {InPlace<Direction::Encipher, P>, InPlace<Direction::Decipher, P>}};
}

inline constexpr StorePlan VectorStorePlans[] = {PlanOf<Plan::Pieces>("pieces"), PlanOf<Plan::Words>("words")};

constexpr Kernel VectorKernel(const char* name, InstructionSets needs)
{
    return {name,
            needs,
            {InPlace<Direction::Encipher>, InPlace<Direction::Decipher>},
            {Copy<Direction::Encipher>, Copy<Direction::Decipher>},
            VectorStorePlans};
}
