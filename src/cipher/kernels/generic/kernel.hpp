// A vector kernel's passes, from the group to its entry points. Included by
// each vector kernel file after generic/changed_stores.hpp.

template <Direction D>
TARV_INLINE void InPlaceGroup(unsigned char* text, std::size_t blocks, const CallTables& tables)
{
    unsigned char fresh[GroupBytes];
    SubstituteGroup<D>(text, blocks, tables, fresh, GroupBlocks);
    GroupPieces pieces;
    PieceCounts counts;
    for (std::size_t k = 0; k < blocks; ++k)
        StoreChanged(text, fresh, k * BlockBytes, pieces, counts);
    StorePieces(pieces, counts, text, fresh);
}

// One group of `blocks` blocks; in place, src is dst.
template <Direction D, bool InPlace>
TARV_INLINE void Group(const unsigned char* src, unsigned char* dst, std::size_t blocks, const CallTables& tables)
{
    if constexpr (InPlace)
        InPlaceGroup<D>(dst, blocks, tables);
    else
        SubstituteGroup<D>(src, blocks, tables, dst, blocks);
}

// Whole groups, then the last whole blocks as one padded group when there
// are enough of them; returns the bytes done, always a multiple of 32.
// Only for texts of at least one padded group's worth.
template <Direction D, bool InPlace>
TARV_VECTOR_ENTRY std::size_t Blocks(const unsigned char* src, unsigned char* dst, std::size_t n,
                                     const KeyRows& rows)
{
    CallTables tables;
    BuildCallTables(ShufflesOf(D), rows, tables);
    std::size_t done = 0;
    for (; done + GroupBytes <= n; done += GroupBytes)
        Group<D, InPlace>(src + done, dst + done, GroupBlocks, tables);
    const std::size_t rest = (n - done) / BlockBytes;
    if (rest >= PartialGroupBlocks) {
        Group<D, InPlace>(src + done, dst + done, rest, tables);
        done += rest * BlockBytes;
    }
    return done;
}

// In place, a text too short for a padded group takes the piece path;
// into a separate destination, the scalar kernel. A longer one goes to the
// blocks, and the bytes the blocks leave to the byte-by-byte pass.
template <Direction D>
void InPlace(unsigned char* text, std::size_t n, const KeyRows& rows)
{
    if (n < VectorFrom) {
        if (n != 0)
            ShortInPlace<D>(text, n, rows);
        return;
    }
    const std::size_t done = Blocks<D, true>(text, text, n, rows);
    scalar::BytesInPlace(TablesOf(D), text + done, n - done, rows);
}

template <Direction D>
void Copy(const unsigned char* src, unsigned char* dst, std::size_t n, const KeyRows& rows)
{
    if (n < scalar::ShortText) {
        scalar::BytesCopy(TablesOf(D), src, dst, n, rows);
        return;
    }
    if (n < VectorFrom) {
        (D == Direction::Encipher ? scalar::EncipherCopy : scalar::DecipherCopy)(src, dst, n, rows);
        return;
    }
    const std::size_t done = Blocks<D, false>(src, dst, n, rows);
    scalar::BytesCopy(TablesOf(D), src + done, dst + done, n - done, rows);
}

constexpr Kernel VectorKernel(const char* name, InstructionSets needs)
{
    return {name,
            needs,
            {InPlace<Direction::Encipher>, InPlace<Direction::Decipher>},
            {Copy<Direction::Encipher>, Copy<Direction::Decipher>}};
}
