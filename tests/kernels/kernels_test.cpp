// Every kernel the processor supports, in both entry shapes and both
// directions, in place under each store plan of the vector kernels forced
// as well as the one they choose, against the plain pass: every length up to a few hundred and
// larger ones, every start offset within a vector, keys with pass-through
// positions, every byte value at every key position; reads that stop at
// the end of the text, and in place no write to a byte that stays.
#include "kernels/kernel_plans.hpp"
#include "kernels/pages.hpp"

#include "cipher/dispatch.hpp"
#include "cipher/passes.hpp"
#include "cipher/reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace tarv {
namespace {

using Bytes = std::vector<unsigned char>;

struct Key {
    const char* Name;
    const char* Text; // up to 32 characters; NUL fills the rest
};

constexpr Key Keys[] = {
    {"every position a row", "73915286473915286437281946519372"},
    {"pass-through positions", "7a91\x01" "28647391 2864372819465193\xff" "0"},
    {"short", "482"},
    {"one row", "55555555555555555555555555555555"},
};

constexpr Direction Directions[] = {Direction::Encipher, Direction::Decipher};

struct WorkingKey {
    unsigned char Bytes[KeyLength + 1] = {};
};

WorkingKey WorkingKeyOf(const Key& key)
{
    WorkingKey working;
    for (int i = 0; i < KeyLength && key.Text[i] != '\0'; ++i)
        working.Bytes[i] = static_cast<unsigned char>(key.Text[i]);
    return working;
}

Bytes Reference(Direction d, const Key& key, const unsigned char* text, std::size_t n)
{
    Bytes result(text, text + n);
    WorkingState state;
    std::memcpy(state.WorkingKey, WorkingKeyOf(key).Bytes, sizeof state.WorkingKey);
    state.Text = result.data();
    state.Length = static_cast<std::int32_t>(n);
    d == Direction::Encipher ? Encipher(state) : Decipher(state);
    return result;
}

// Texts where whole blocks change, none change, and most are mixed.
enum class Profile { Letters, Prose, Anything };

Bytes Text(std::mt19937& random, std::size_t n, Profile profile)
{
    static constexpr char Prose[] = "The quick brown fox, 42 jumps!\n over THE lazy dog's back.";
    Bytes text(n);
    for (unsigned char& byte : text) {
        switch (profile) {
        case Profile::Letters:
            byte = static_cast<unsigned char>((random() % 2 ? 'a' : 'A') + random() % 26);
            break;
        case Profile::Prose:
            byte = static_cast<unsigned char>(Prose[random() % (sizeof Prose - 1)]);
            break;
        case Profile::Anything:
            byte = static_cast<unsigned char>(random());
            break;
        }
    }
    return text;
}

// A heap buffer of exactly offset + n bytes whose start is aligned to a
// vector, so that the text at start + offset ends where the allocation does.
class ExactBuffer {
public:
    ExactBuffer(std::size_t offset, std::size_t n)
        : base_(static_cast<unsigned char*>(::operator new[](offset + n, Alignment))), text_(base_ + offset)
    {
    }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    ~ExactBuffer() { ::operator delete[](base_, Alignment); }

    unsigned char* Text() const { return text_; }

private:
    static constexpr std::align_val_t Alignment{64};
    unsigned char* base_;
    unsigned char* text_;
};

std::string Shown(const unsigned char* bytes, std::size_t n)
{
    return {bytes, bytes + n};
}

class EveryKernel : public test::KernelPlanTest {
protected:
    // Runs both shapes over input placed at `offset` within a vector and
    // compares each with the plain pass.
    void ExpectBothShapes(Direction d, const Key& key, const Bytes& input, std::size_t offset)
    {
        const std::size_t n = input.size();
        const KeyRows rows = RowsOf(WorkingKeyOf(key).Bytes);
        const Bytes expected = Reference(d, key, input.data(), n);
        const auto context = [&] {
            return testing::Message() << "key \"" << key.Name << "\", "
                                      << (d == Direction::Encipher ? "encipher" : "decipher") << ", length " << n
                                      << ", offset " << offset;
        };

        const ExactBuffer inPlace(offset, n);
        std::copy(input.begin(), input.end(), inPlace.Text());
        kernel().InPlace[static_cast<int>(d)](inPlace.Text(), n, rows);
        ASSERT_EQ(Shown(inPlace.Text(), n), Shown(expected.data(), n)) << "in place, " << context();

        const ExactBuffer source(offset, n);
        std::copy(input.begin(), input.end(), source.Text());
        const ExactBuffer destination(offset, n);
        kernel().Copy[static_cast<int>(d)](source.Text(), destination.Text(), n, rows);
        ASSERT_EQ(Shown(destination.Text(), n), Shown(expected.data(), n)) << "copy, " << context();
        ASSERT_EQ(Shown(source.Text(), n), Shown(input.data(), n)) << "copy changed its source, " << context();
    }
};

TEST_P(EveryKernel, MatchesThePlainPassAtEveryLengthAndOffset)
{
    std::mt19937 random(11);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    // Around one group of 16 blocks, several groups, and groups plus tails.
    for (const std::size_t n : {511, 512, 513, 543, 1023, 1024, 1055, 1537, 4099, 16384 + 31, 65536 + 200})
        lengths.push_back(n);
    for (const Key& key : Keys) {
        for (const std::size_t n : lengths) {
            const auto profile = static_cast<Profile>(n % 3);
            for (std::size_t offset = 0; offset < 32; ++offset) {
                // The long texts at a few offsets keep the test quick.
                if (n > 1024 && offset % 15 != 0)
                    continue;
                const Bytes input = Text(random, n, profile);
                for (const Direction d : Directions) {
                    ExpectBothShapes(d, key, input, offset);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

TEST_P(EveryKernel, MapsEveryByteValueAtEveryKeyPosition)
{
    constexpr std::size_t Values = 256;
    // Blocks of one value each (so whole blocks change or none does), then
    // blocks where the value also moves along the key positions.
    Bytes input;
    for (std::size_t v = 0; v < Values; ++v)
        input.insert(input.end(), KeyLength, static_cast<unsigned char>(v));
    for (std::size_t b = 0; b < Values; ++b)
        for (std::size_t j = 0; j < KeyLength; ++j)
            input.push_back(static_cast<unsigned char>(b * 7 + j));
    for (const Key& key : Keys) {
        for (const Direction d : Directions) {
            for (const std::size_t offset : {0, 1, 17}) {
                ExpectBothShapes(d, key, input, offset);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST_P(EveryKernel, ReadsNothingPastTheEnd)
{
    // The page after each text allows no access at all.
    constexpr std::size_t TextPages = 3;
    const test::Pages source(TextPages + 1);
    const test::Pages destination(TextPages + 1);
    source.MakeInaccessible(TextPages);
    destination.MakeInaccessible(TextPages);
    const std::size_t end = TextPages * test::Pages::Size();
    std::mt19937 random(12);
    const Key& key = Keys[0];
    const KeyRows rows = RowsOf(WorkingKeyOf(key).Bytes);
    for (std::size_t n = 0; n <= end; n += n < 600 ? 1 : 389) {
        const Bytes input = Text(random, n, static_cast<Profile>(n % 3));
        for (const Direction d : Directions) {
            const Bytes expected = Reference(d, key, input.data(), n);
            unsigned char* const src = source.Page(0) + end - n;
            unsigned char* const dst = destination.Page(0) + end - n;
            std::copy(input.begin(), input.end(), src);
            kernel().Copy[static_cast<int>(d)](src, dst, n, rows);
            ASSERT_EQ(Shown(dst, n), Shown(expected.data(), n)) << "copy, length " << n;
            kernel().InPlace[static_cast<int>(d)](src, n, rows);
            ASSERT_EQ(Shown(src, n), Shown(expected.data(), n)) << "in place, length " << n;
        }
    }
}

// Bytes that a direction leaves as they are at a key position of this row.
unsigned char Unchanged(std::mt19937& random, Direction d, int row)
{
    static constexpr char Symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abcxyz";
    static constexpr char Others[] = ",.!\n\t\0{}@[`~\x7f\x80\xc1\xe1\xff";
    static constexpr char Lower[] = "abcdefghijklmnopqrstuvwxyz";
    if (row == 0 && random() % 2 == 0)
        return static_cast<unsigned char>(Symbols[random() % (sizeof Symbols - 1)]);
    if (d == Direction::Decipher && random() % 3 == 0)
        return static_cast<unsigned char>(Lower[random() % (sizeof Lower - 1)]);
    return static_cast<unsigned char>(Others[random() % (sizeof Others - 1)]);
}

TEST_P(EveryKernel, InPlaceWritesNoByteThatStays)
{
    // A read-only page holds only bytes that stay; any store into it, even
    // of the value already there, faults. The text starts at every offset
    // of a block and of a 16-block group before that page and runs on past
    // it, with bytes that change right up to its edges, so that the blocks
    // across each edge are partly changed.
    const std::size_t page = test::Pages::Size();
    const test::Pages pages(3);
    std::mt19937 random(13);
    for (const Key& key : {Keys[0], Keys[1]}) {
        const WorkingKey working = WorkingKeyOf(key);
        const KeyRows rows = RowsOf(working.Bytes);
        for (const Direction d : Directions) {
            for (std::size_t before = 1; before <= 1100; before += before < 70 ? 1 : 97) {
                for (const std::size_t after : {1, 31, 33, 600}) {
                    const std::size_t n = before + page + after;
                    unsigned char* const text = pages.Page(1) - before;
                    Bytes input = Text(random, n, Profile::Prose);
                    for (std::size_t i = before; i < before + page; ++i)
                        input[i] = Unchanged(random, d, rows.Row[i % KeyLength]);
                    // Letters right at both edges of the page.
                    for (std::size_t i = before >= 40 ? before - 40 : 0; i < before; ++i)
                        input[i] = static_cast<unsigned char>('A' + i % 26);
                    for (std::size_t i = before + page; i < n && i < before + page + 40; ++i)
                        input[i] = static_cast<unsigned char>('a' + i % 26);
                    const Bytes expected = Reference(d, key, input.data(), n);

                    std::copy(input.begin(), input.end(), text);
                    pages.MakeReadOnly(1);
                    kernel().InPlace[static_cast<int>(d)](text, n, rows);
                    ASSERT_EQ(Shown(text, n), Shown(expected.data(), n))
                        << "key \"" << key.Name << "\", " << before << " bytes before the page, " << after
                        << " after";
                    pages.MakeWritable(1);
                }
            }
        }
    }
}

TEST_P(EveryKernel, InPlaceWritesNoByteThatStaysInShortTexts)
{
    // Texts shorter than a padded group run from a writable page into a
    // read-only one holding bytes that no row substitutes: every length
    // and every split up to that size.
    const test::Pages pages(3);
    unsigned char* const edge = pages.Page(1);
    static constexpr char Staying[] = ",.!\n\t{}@[`~\x7f\x80\xc1\xe1\xff";
    for (std::size_t i = 0; i < test::Pages::Size(); ++i)
        edge[i] = static_cast<unsigned char>(Staying[i % (sizeof Staying - 1)]);
    pages.MakeReadOnly(1);
    std::mt19937 random(15);
    const Key& key = Keys[0];
    const KeyRows rows = RowsOf(WorkingKeyOf(key).Bytes);
    for (const Direction d : Directions) {
        for (std::size_t n = 1; n < 128; ++n) {
            for (std::size_t before = 0; before <= n; ++before) {
                unsigned char* const text = edge - before;
                const Bytes head = Text(random, before, static_cast<Profile>((n + before) % 3));
                std::copy(head.begin(), head.end(), text);
                const Bytes input(text, text + n);
                kernel().InPlace[static_cast<int>(d)](text, n, rows);
                ASSERT_EQ(Shown(text, n), Shown(Reference(d, key, input.data(), n).data(), n))
                    << "length " << n << ", " << before << " bytes before the read-only page";
            }
        }
    }
    pages.MakeWritable(1);
}

TEST_P(EveryKernel, ForcedKernelRunsThePasses)
{
    ASSERT_TRUE(ForceKernel(kernel().Name));
    EXPECT_STREQ(ActiveKernel().Name, kernel().Name);
    std::mt19937 random(14);
    const Key& key = Keys[1];
    const Bytes input = Text(random, 2000, Profile::Prose);
    for (const Direction d : Directions) {
        Bytes text = input;
        WorkingState state;
        std::memcpy(state.WorkingKey, WorkingKeyOf(key).Bytes, sizeof state.WorkingKey);
        state.Text = text.data();
        state.Length = static_cast<std::int32_t>(text.size());
        RunPass(d, state);
        EXPECT_EQ(text, Reference(d, key, input.data(), input.size()));

        Bytes copied(input.size());
        RunCopyPass(d, input.data(), copied.data(), input.size(), RowsOf(state.WorkingKey));
        EXPECT_EQ(copied, Reference(d, key, input.data(), input.size()));
    }
    ASSERT_TRUE(ForceKernel(SupportedKernels().back()->Name));
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, testing::ValuesIn(test::EveryKernelPlan()), test::KernelPlanName);

TEST(Dispatch, KnowsOnlyTheKernelsItHolds)
{
    EXPECT_FALSE(ForceKernel("avx512"));
    EXPECT_FALSE(ForceKernel(""));
    EXPECT_STREQ(SupportedKernels().front()->Name, "scalar");
}

} // namespace
} // namespace tarv
