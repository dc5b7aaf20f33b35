// Every kernel the processor supports, in both entry shapes and both
// directions, in place under each store plan of its own held to as well
// as the plans it chooses among, against the plain pass: every length up
// to a few hundred and larger ones, every start offset within a vector, in
// exact-size heap buffers; keys with pass-through positions and a NUL
// inside; every byte value at every key position; every change mask of an
// 8-byte word; no access before or after the text, a copy that only reads
// its source, and in place no write to a byte that stays.
#include "kernels/kernel_plans.hpp"
#include "support/pages.hpp"
#include "support/exact_bytes.hpp"
#include "support/non_symbols.hpp"
#include "support/reference.hpp"
#include "support/texts.hpp"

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

// Texts where whole blocks change, most are mixed, and few change.
constexpr test::TextKind Kinds[] = {test::TextKind::Letters, test::TextKind::Prose, test::TextKind::Random};

Bytes Text(std::mt19937& random, std::size_t n, test::TextKind kind)
{
    return test::MakeText<Bytes>(random, n, kind);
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
                                      << DirectionName(d) << ", length " << n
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

    // Both shapes under every key and direction, at offsets both aligned
    // and not.
    void ExpectBothShapesUnderEveryKey(const Bytes& input)
    {
        for (const Key& key : Keys)
            for (const Direction d : Directions)
                for (const std::size_t offset : {0, 1, 17}) {
                    ExpectBothShapes(d, key, input, offset);
                    if (HasFatalFailure())
                        return;
                }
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
            const test::TextKind kind = Kinds[n % 3];
            for (std::size_t offset = 0; offset < 32; ++offset) {
                // The long texts at a few offsets keep the test quick.
                if (n > 1024 && offset % 15 != 0)
                    continue;
                const Bytes input = Text(random, n, kind);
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
    ExpectBothShapesUnderEveryKey(input);
}

TEST_P(EveryKernel, MatchesThePlainPassOnEveryChangeMaskOfAWord)
{
    // 8-byte words, one for each mask of which of its bytes change: a
    // letter where the mask's bit is set, a byte that no row substitutes
    // where it is clear.
    constexpr std::size_t WordBytes = 8;
    constexpr unsigned Masks = 256;
    Bytes input;
    for (unsigned mask = 0; mask < Masks; ++mask)
        for (std::size_t i = 0; i < WordBytes; ++i)
            input.push_back(static_cast<unsigned char>((mask >> i) & 1 ? 'A' + (mask + i) % 26 : '.'));
    ExpectBothShapesUnderEveryKey(input);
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
            const Bytes input = Text(random, n, Kinds[n % 3]);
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
                    Bytes input = Text(random, n, test::TextKind::Prose);
                    for (std::size_t i = before; i < before + page; ++i)
                        input[i] = test::Unchanged(random, d, rows.Row[i % KeyLength]);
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
    const std::vector<unsigned char>& staying = test::NonSymbols();
    for (std::size_t i = 0; i < test::Pages::Size(); ++i)
        edge[i] = staying[i % staying.size()];
    pages.MakeReadOnly(1);
    std::mt19937 random(15);
    const Key& key = Keys[0];
    const KeyRows rows = RowsOf(key.Text);
    for (const Direction d : Directions) {
        for (std::size_t n = 1; n < 128; ++n) {
            for (std::size_t before = 0; before <= n; ++before) {
                unsigned char* const text = edge - before;
                const Bytes head = Text(random, before, Kinds[(n + before) % 3]);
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
    const Bytes input = Text(random, 2000, test::TextKind::Prose);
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

// A kernel that chooses how to store in place lists every choice, so that
// the plan tests and the benchmarks' plan rows run each; a single plan would
// be no choice. Kernels that choose offer the same plans, so that those rows
// compare like with like; and a processor that runs a kernel with a choice
// has one among the tested kernels.
TEST(StorePlans, EveryChoiceIsListedAlike)
{
    std::vector<std::string> shared;
    bool choosing = false;
    for (const Kernel* kernel : test::TestedKernels()) {
        if (kernel->StorePlans.empty())
            continue;
        std::vector<std::string> names;
        for (const StorePlan& plan : kernel->StorePlans)
            names.push_back(plan.Name);
        EXPECT_GE(names.size(), 2u) << kernel->Name;
        if (!choosing)
            shared = names;
        EXPECT_EQ(names, shared) << kernel->Name;
        choosing = true;
    }
#if TARV_X86
    if ((DetectInstructionSets() & Ssse3) != 0) {
        EXPECT_TRUE(choosing) << "no tested kernel lists its store plans";
    }
#endif
}

TEST(Dispatch, KnowsOnlyTheKernelsItHolds)
{
    EXPECT_FALSE(ForceKernel("avx1024"));
    EXPECT_FALSE(ForceKernel("avx512_portable"));
    EXPECT_FALSE(ForceKernel(""));
    EXPECT_STREQ(SupportedKernels().front()->Name, "scalar");
}

// Detection reports only what some kernel of this build needs, and every
// kernel after the scalar one needs something: a build without vector
// kernels for its processor runs the scalar kernel alone.
TEST(Dispatch, DetectsOnlyWhatItsKernelsNeed)
{
    InstructionSets needed = 0;
    for (const Kernel* kernel : BuiltKernels()) {
        if (kernel != BuiltKernels().front()) {
            EXPECT_NE(kernel->Needs, InstructionSets{0}) << kernel->Name;
        }
        needed |= kernel->Needs;
    }
    EXPECT_EQ(BuiltKernels().front()->Needs, InstructionSets{0});
    EXPECT_EQ(DetectInstructionSets() & ~needed, InstructionSets{0});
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

// Each x86 kernel and the flags the operating system reports for what it
// needs, slowest first.
struct KernelFlags {
    const char* Name;
    std::vector<std::string> Flags;
};

const KernelFlags X86KernelFlags[] = {
    {"ssse3", {"ssse3"}},
    {"avx2", {"ssse3", "avx", "avx2"}},
    {"avx512", {"ssse3", "avx", "avx2", "avx512f", "avx512bw", "avx512vl", "avx512vbmi"}},
};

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

// Known answers from the operating system's own report: an x86 kernel is
// held exactly where the processor has all it needs, and with no setting
// the last of those runs.
TEST(Dispatch, HoldsAndChoosesWhatTheOperatingSystemReports)
{
    const std::set<std::string> flags = CpuInfoFlags();
    if (flags.empty())
        GTEST_SKIP() << "no /proc/cpuinfo with flags here";
    std::string fastest = "scalar";
    for (const KernelFlags& kernel : X86KernelFlags) {
        const bool runs = std::all_of(kernel.Flags.begin(), kernel.Flags.end(),
                                      [&](const std::string& flag) { return flags.count(flag) != 0; });
        EXPECT_EQ(SupportedKernel(kernel.Name) != nullptr, runs) << kernel.Name;
        if (runs)
            fastest = kernel.Name;
    }
    EXPECT_EQ(KernelFor("").Name, fastest);
}
#endif

// A setting that names a kernel the processor runs chooses it; any other
// setting, unknown, unsupported or spelled otherwise, chooses what no
// setting does.
TEST(Dispatch, SettingNamesASupportedKernelOrIsIgnored)
{
    const std::string unset = KernelFor("").Name;
    EXPECT_STREQ(KernelFor("scalar").Name, "scalar");
    for (const Kernel* kernel : SupportedKernels())
        EXPECT_EQ(&KernelFor(kernel->Name), kernel) << "TARV_KERNEL=" << kernel->Name;
    for (const Kernel* kernel : BuiltKernels()) {
        if (SupportedKernel(kernel->Name) == nullptr) {
            EXPECT_EQ(KernelFor(kernel->Name).Name, unset) << "TARV_KERNEL=" << kernel->Name;
        }
    }
    for (const char* ignored : {"AVX2", "avx2 ", " scalar", "avx1024", "avx512_portable", "fastest"})
        EXPECT_EQ(KernelFor(ignored).Name, unset) << "TARV_KERNEL=\"" << ignored << "\"";
}

} // namespace
} // namespace tarv
