// Writing the changed bytes of 8-byte words by the fixed schedules of
// tables.hpp, the same stores whatever a word holds, so nothing branches on
// the text. A part of the vector body (body.hpp).
#pragma once

template <typename Word>
TARV_INLINE void StoreWord(unsigned char* at, Word word)
{
    std::memcpy(at, &word, sizeof word);
}

// Writes the bytes of the word in found's low 8 bytes (the substitutes of
// text[0, 8), Found) that mask marks as changed, and nothing else of the
// text: six stores (WordSchedules), scratch taking those of 4 and 2 bytes
// that have nothing to write, 4 bytes at most. One shuffle gathers what the
// six stores write. mask is not 0.
TARV_INLINE void StoreChangedWord(unsigned char* text, Lane found, unsigned mask, unsigned char* scratch)
{
    const WordSchedule& s = WordSchedules.Mask[mask];
    const Lane words = ShuffleLane(found, LoadAlignedLane(WordGathering.Mask[mask]));
    if constexpr (StoreWordFromLane) {
        StoreLaneWord4(scalar::StoreTo(s.Uses4, text + s.Offset[0], scratch), words);
        StoreLaneWord2<4>(scalar::StoreTo(s.Uses2, text + s.Offset[1], scratch), words);
        StoreLaneByte<6>(text + s.Offset[2], words);
        StoreLaneByte<7>(text + s.Offset[3], words);
        StoreLaneByte<8>(text + s.Offset[4], words);
        StoreLaneByte<9>(text + s.Offset[5], words);
        return;
    }
    const std::uint64_t first = LowHalf(words);
    const std::uint32_t rest = HighHalfWord4(words);
    StoreWord(scalar::StoreTo(s.Uses4, text + s.Offset[0], scratch), static_cast<std::uint32_t>(first));
    StoreWord(scalar::StoreTo(s.Uses2, text + s.Offset[1], scratch), static_cast<std::uint16_t>(first >> 32));
    StoreWord(text + s.Offset[2], static_cast<std::uint8_t>(first >> 48));
    StoreWord(text + s.Offset[3], static_cast<std::uint8_t>(first >> 56));
    StoreWord(text + s.Offset[4], static_cast<std::uint8_t>(rest));
    StoreWord(text + s.Offset[5], static_cast<std::uint8_t>(rest >> 8));
}

// 8 in each byte of the high word: moves the high word's offsets to its
// bytes.
alignas(16) constexpr unsigned char HighWordBytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};

// Writes the bytes of found (the substitutes of text[0, 16), Found) that
// changed marks (bit i: byte i), and nothing else of the text: eight 1-byte
// stores per word whatever it holds (ChangedBytes), those of a word with no
// changed byte sent to scratch (1 byte). Fewer instructions than two words
// by their six stores each, which need the scratch chosen per store. One
// shuffle gathers what the sixteen stores write.
TARV_INLINE void StoreChangedLane(unsigned char* text, Lane found, unsigned changed, unsigned char* scratch)
{
    const unsigned low = changed & 0xFFu;
    const unsigned high = (changed >> 8) & 0xFFu;
    const std::uint8_t* const lowAt = ChangedBytes.Mask[low];
    const std::uint8_t* const highAt = ChangedBytes.Mask[high];
    const Lane offsets = JoinLowHalves(LoadHalfLane(lowAt), LoadHalfLane(highAt));
    const Lane bytes = ShuffleLane(found, AddLaneBytes(offsets, LoadAlignedLane(HighWordBytes)));
    unsigned char* const lowBase = scalar::StoreTo(low != 0, text, scratch);
    unsigned char* const highBase = scalar::StoreTo(high != 0, text + 8, scratch);
    std::uint64_t lowBytes = LowHalf(bytes);
    std::uint64_t highBytes = LowHalf(HighHalves(bytes));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        lowBase[lowAt[k]] = static_cast<unsigned char>(lowBytes);
        highBase[highAt[k]] = static_cast<unsigned char>(highBytes);
        lowBytes >>= 8;
        highBytes >>= 8;
        KeepShifted(lowBytes, highBytes);
    }
}
