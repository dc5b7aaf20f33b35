// Every kernel the processor supports, in both entry shapes and both
// directions, in place under each store plan of its own held to as well
// as the plans it chooses among, against the plain pass: every length up
// to a few hundred and larger ones, every start offset within a vector, in
// exact-size heap buffers; keys with pass-through positions and a NUL
// inside; every byte value at every key position; no access before or
// after the text, a copy that only reads its source, and in place no write
// to a byte that stays.
#include "kernels/kernel_plans.hpp"
#include "support/pages.hpp"
#include "support/exact_bytes.hpp"
#include "support/reference.hpp"

#include "cipher/dispatch.hpp"
#include "cipher/passes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {
namespace {

using Bytes = std::vector<unsigned char>;

struct Key {
    const char* Name;
    std::string_view Text; // up to 32 characters; no row past its end
};

constexpr Key Keys[] = {
    {"every position a row", "73915286473915286437281946519372"},
    {"pass-through positions", "7a91\x01" "28647391 2864372819465193\xff" "0"},
    {"short", "482"},
    {"one row", "55555555555555555555555555555555"},
    {"NUL inside", std::string_view("3141592\0" "535897932384626433832795", KeyLength)},
};

constexpr Direction Directions[] = {Direction::Encipher, Direction::Decipher};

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

std::string Shown(const unsigned char* bytes, std::size_t n)
{
    return {bytes, bytes + n};
}

std::string Shown(const Bytes& bytes)
{
    return Shown(bytes.data(), bytes.size());
}

class EveryKernel : public test::KernelPlanTest {
protected:
    // Runs both shapes over input placed at `offset` within a vector and
    // compares each with the plain pass.
    void ExpectBothShapes(Direction d, const Key& key, const Bytes& input, std::size_t offset)
    {
        const std::size_t n = input.size();
        const KeyRows rows = RowsOf(key.Text);
        const std::string expected = test::Reference(d, input.data(), input.size(), rows);
        const auto context = [&] {
            return testing::Message() << "key \"" << key.Name << "\", "
                                      << (d == Direction::Encipher ? "encipher" : "decipher") << ", length " << n
                                      << ", offset " << offset;
        };

        const test::ExactBytes inPlace(input.data(), n, offset);
        kernel().InPlace[static_cast<int>(d)](inPlace.data(), n, rows);
        ASSERT_EQ(inPlace.str(), expected) << "in place, " << context();

        const test::ExactBytes source(input.data(), n, offset);
        const test::ExactBytes destination(n, offset);
        kernel().Copy[static_cast<int>(d)](source.data(), destination.data(), n, rows);
        ASSERT_EQ(destination.str(), expected) << "copy, " << context();
        ASSERT_EQ(source.str(), Shown(input)) << "copy changed its source, " << context();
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

TEST_P(EveryKernel, TouchesNothingBeforeOrAfterTheTextAndCopyOnlyReadsItsSource)
{
    constexpr std::size_t TextPages = 3;
    const test::GuardedPages text(TextPages);
    const test::GuardedPages source(TextPages);
    const test::GuardedPages destination(TextPages);
    const std::size_t longest = TextPages * test::Pages::Size();
    // Digits with pass-through positions ("x", "0" and a space).
    constexpr Key PassThrough = {"digits and pass-through positions", "27182818x8459045235360287 713527"};
    std::mt19937 random(12);
    for (const Key& key : {Keys[0], PassThrough}) {
        const KeyRows rows = RowsOf(key.Text);
        for (std::size_t n = 0; n <= longest; n += n < 600 ? 1 : 389) {
            const Bytes input = Text(random, n, static_cast<Profile>(n % 3));
            for (const Direction d : Directions) {
                const std::string expected = test::Reference(d, input.data(), input.size(), rows);
                const auto context = [&](bool atEnd) {
                    return testing::Message() << "key \"" << key.Name << "\", length " << n
                                              << (atEnd ? ", at the end" : ", at the start");
                };
                for (const bool atEnd : {true, false}) {
                    unsigned char* const at = text.At(atEnd, n);
                    std::copy(input.begin(), input.end(), at);
                    kernel().InPlace[static_cast<int>(d)](at, n, rows);
                    ASSERT_EQ(Shown(at, n), expected) << "in place, " << context(atEnd);

                    source.MakeWritable();
                    unsigned char* const src = source.At(atEnd, n);
                    std::copy(input.begin(), input.end(), src);
                    source.MakeReadOnly();
                    for (const bool dstAtEnd : {true, false}) {
                        unsigned char* const dst = destination.At(dstAtEnd, n);
                        kernel().Copy[static_cast<int>(d)](src, dst, n, rows);
                        ASSERT_EQ(Shown(dst, n), expected)
                            << "copy to the " << (dstAtEnd ? "end" : "start") << ", source " << context(atEnd);
                    }
                }
                source.MakeWritable();
            }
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
        const KeyRows rows = RowsOf(key.Text);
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
                    const std::string expected = test::Reference(d, input.data(), input.size(), rows);

                    std::copy(input.begin(), input.end(), text);
                    pages.MakeReadOnly(1);
                    kernel().InPlace[static_cast<int>(d)](text, n, rows);
                    ASSERT_EQ(Shown(text, n), expected)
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
    const KeyRows rows = RowsOf(key.Text);
    for (const Direction d : Directions) {
        for (std::size_t n = 1; n < 128; ++n) {
            for (std::size_t before = 0; before <= n; ++before) {
                unsigned char* const text = edge - before;
                const Bytes head = Text(random, before, static_cast<Profile>((n + before) % 3));
                std::copy(head.begin(), head.end(), text);
                const Bytes input(text, text + n);
                kernel().InPlace[static_cast<int>(d)](text, n, rows);
                ASSERT_EQ(Shown(text, n), test::Reference(d, input.data(), n, rows))
                    << "length " << n << ", " << before << " bytes before the read-only page";
            }
        }
    }
    pages.MakeWritable(1);
}

TEST_P(EveryKernel, ForcedKernelRunsThePasses)
{
    if (SupportedKernel(kernel().Name) == nullptr)
        GTEST_SKIP() << "a kernel that the library does not dispatch to";
    ASSERT_TRUE(ForceKernel(kernel().Name));
    EXPECT_STREQ(ActiveKernel().Name, kernel().Name);
    std::mt19937 random(14);
    const Key& key = Keys[1];
    const KeyRows rows = RowsOf(key.Text);
    const Bytes input = Text(random, 2000, Profile::Prose);
    for (const Direction d : Directions) {
        const std::string expected = test::Reference(d, input.data(), input.size(), rows);
        Bytes text = input;
        WorkingState state;
        std::copy(key.Text.begin(), key.Text.end(), state.WorkingKey);
        state.Text = text.data();
        state.Length = static_cast<std::int32_t>(text.size());
        RunPass(d, state);
        EXPECT_EQ(Shown(text), expected);

        Bytes copied(input.size());
        RunCopyPass(d, input.data(), copied.data(), input.size(), rows);
        EXPECT_EQ(Shown(copied), expected);
    }
    ASSERT_TRUE(ForceKernel(SupportedKernels().back()->Name));
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, testing::ValuesIn(test::EveryKernelPlan()), test::KernelPlanName);

// The plans each kernel lists are what the tests, the fuzzer and the
// benchmarks run: each named once, with both directions' passes, and none
// the kernel's own passes (those the plans' choice runs, tested as the
// kernel).
TEST(StorePlans, EachKernelListsDistinctNamedPlansWithBothPasses)
{
    for (const Kernel* kernel : test::TestedKernels()) {
        std::set<std::string> names;
        for (const StorePlan& plan : kernel->StorePlans) {
            ASSERT_NE(plan.Name, nullptr) << kernel->Name;
            EXPECT_TRUE(names.insert(plan.Name).second) << kernel->Name << " lists " << plan.Name << " twice";
            EXPECT_NE(std::string_view(plan.Name), "chosen") << kernel->Name;
            for (const Direction d : Directions) {
                const int i = static_cast<int>(d);
                ASSERT_NE(plan.InPlace[i], nullptr) << kernel->Name << " " << plan.Name;
                EXPECT_NE(plan.InPlace[i], kernel->InPlace[i]) << kernel->Name << " " << plan.Name;
            }
        }
    }
}

// The vector kernels choose between the piece lists and the word lists;
// the scalar and masked kernels have one way to store.
TEST(StorePlans, TheVectorKernelsListThePiecesAndWordsPlans)
{
    for (const Kernel* kernel : test::TestedKernels()) {
        std::vector<std::string> names;
        for (const StorePlan& plan : kernel->StorePlans)
            names.push_back(plan.Name);
        const std::string_view name = kernel->Name;
        const bool vector = name == "ssse3" || name == "avx2";
        const std::vector<std::string> expected =
            vector ? std::vector<std::string>{"pieces", "words"} : std::vector<std::string>{};
        EXPECT_EQ(names, expected) << name;
    }
}

TEST(Dispatch, KnowsOnlyTheKernelsItHolds)
{
    EXPECT_FALSE(ForceKernel("avx1024"));
    EXPECT_FALSE(ForceKernel("avx512_portable"));
    EXPECT_FALSE(ForceKernel(""));
    EXPECT_STREQ(SupportedKernels().front()->Name, "scalar");
}

TEST(Dispatch, HoldsEveryVectorKernelThatTheProcessorRuns)
{
#if TARV_X86
    const InstructionSets present = DetectInstructionSets();
    EXPECT_EQ(SupportedKernel("ssse3") != nullptr, (present & Ssse3) != 0);
    EXPECT_EQ(SupportedKernel("avx2") != nullptr, (present & Avx2) != 0);
    EXPECT_EQ(SupportedKernel("avx512") != nullptr, (present & Avx512) != 0);
    // The fastest the processor runs comes last, and is chosen.
    EXPECT_STREQ(KernelFor("").Name, SupportedKernels().back()->Name);
    if ((present & Avx512) != 0) {
        EXPECT_STREQ(SupportedKernels().back()->Name, "avx512");
    }
#else
    // Vector kernels are x86 code: elsewhere the build holds the scalar one.
    EXPECT_EQ(DetectInstructionSets(), InstructionSets{0});
    ASSERT_EQ(SupportedKernels().size(), 1u);
    EXPECT_STREQ(SupportedKernels().front()->Name, "scalar");
    EXPECT_STREQ(KernelFor("").Name, "scalar");
#endif
}

#if TARV_X86
// The flags the Linux kernel lists for the first processor, which it lists
// only where it also saves the registers they need.
std::set<std::string> CpuInfoFlags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        }
    }
    return {};
}

TEST(Dispatch, DetectsWhatTheOperatingSystemReports)
{
    const std::set<std::string> flags = CpuInfoFlags();
    if (flags.empty())
        GTEST_SKIP() << "no /proc/cpuinfo with flags here";
    const auto has = [&](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(), [&](const char* name) { return flags.count(name) != 0; });
    };
    const InstructionSets present = DetectInstructionSets();
    EXPECT_EQ((present & Ssse3) != 0, has({"ssse3"}));
    EXPECT_EQ((present & Avx2) != 0, has({"avx", "avx2"}));
    EXPECT_EQ((present & Avx512) != 0, has({"avx2", "avx512f", "avx512bw", "avx512vl", "avx512vbmi"}));
}
#endif

TEST(Dispatch, SettingNamesASupportedKernelOrIsIgnored)
{
    const char* const fastest = SupportedKernels().back()->Name;
    for (const char* name : {"scalar", "ssse3", "avx2", "avx512"}) {
        const char* const expected = SupportedKernel(name) != nullptr ? name : fastest;
        EXPECT_STREQ(KernelFor(name).Name, expected) << "TARV_KERNEL=" << name;
    }
    EXPECT_STREQ(KernelFor("scalar").Name, "scalar");
    for (const char* ignored : {"", "AVX2", "avx2 ", " scalar", "avx1024", "avx512_portable", "fastest"})
        EXPECT_STREQ(KernelFor(ignored).Name, fastest) << "TARV_KERNEL=\"" << ignored << "\"";
}

} // namespace
} // namespace tarv
