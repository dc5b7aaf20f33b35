// The whole entry path, Sorvane with each kernel the processor supports
// forced, against pages that fault: texts ending right before a page that
// allows no access and starting right after one, at every length up to
// MaxLength (so every tail and every start address modulo the vector
// widths); texts that need no substitution in read-only pages at every
// length and offset; texts that cross from a writable page into a
// read-only one or back. A call that touches a byte outside its text, or
// writes a byte it did not substitute, crashes the program. (The kernels
// themselves against guard pages and read-only pages: tests/kernels.)
#include "kernels/kernel_plans.hpp"
#include "support/environment.hpp"
#include "support/non_symbols.hpp"
#include "support/pages.hpp"
#include "support/reference.hpp"
#include "support/temp_folder.hpp"
#include "support/texts.hpp"

#include "cipher/dispatch.hpp"
#include "tarv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tarv::test {
namespace {

constexpr std::size_t MaxLength = 320; // ten key periods, then every tail up to the next
constexpr std::size_t MaxOffset = 64;  // the widest vector and then some

// Digits with a few pass-through positions ("0", "x", space).
constexpr char OwnKey[] = "27182818x8459045235360287 713527";
constexpr char DefaultDigits[] = "96385274196385274196385274196385";

const char* ModeOf(Direction direction)
{
    return direction == Direction::Encipher ? "#ENCRYPT" : "#DECRYPT";
}

unsigned char* Place(unsigned char* at, const std::string& bytes)
{
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
}

std::string Bytes(const unsigned char* at, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(at), n);
}

class GuardedSorvane : public testing::TestWithParam<const Kernel*> {
protected:
    void SetUp() override { ASSERT_TRUE(ForceKernel(GetParam()->Name)); }

    const TempFolder folder_;
    const ScopedVariable keyFile_{"TARV_DEFAULT_KEY_FILE", folder_.Write("default.key", DefaultDigits)};
};

std::int32_t CallSorvane(unsigned char* text, std::size_t n, Direction direction, const char* key)
{
    return Sorvane(reinterpret_cast<char*>(text), static_cast<std::int32_t>(n), ModeOf(direction), key);
}

KeyRows RowsOfCallKey(const char* key)
{
    return RowsOf(std::strcmp(key, "#DEFAULT") == 0 ? DefaultDigits : key);
}

TEST_P(GuardedSorvane, TouchesNothingBeforeOrAfterTheText)
{
    const GuardedPages pages(1);
    std::mt19937 random(4);
    for (const char* key : {OwnKey, "#DEFAULT"}) {
        const KeyRows rows = RowsOfCallKey(key);
        for (std::size_t n = 0; n <= MaxLength; ++n) {
            const std::string text = MakeText(random, n, TextKind::Mixed);
            for (const Direction direction : Directions) {
                const std::string expected = Reference(direction, text, rows);
                for (unsigned char* at : {pages.End() - n, pages.Begin()}) {
                    ASSERT_EQ(CallSorvane(Place(at, text), n, direction, key), TARV_OK);
                    ASSERT_EQ(Bytes(at, n), expected) << key << ", n " << n;
                }
            }
        }
    }
}

TEST_P(GuardedSorvane, WritesNoByteOfAReadOnlyTextThatNeedsNoSubstitution)
{
    const GuardedPages pages(1);
    std::mt19937 random(3);
    for (const char* key : {OwnKey, "", "#DEFAULT"}) {
        const KeyRows rows = RowsOfCallKey(key);
        for (std::size_t n = 0; n <= MaxLength; ++n) {
            for (std::size_t offset = 0; offset < MaxOffset; ++offset) {
                const std::string still = NeedingNoSubstitution(random, n, rows);
                unsigned char* const at = Place(pages.End() - offset - n, still);
                pages.MakeReadOnly();
                for (const Direction direction : Directions)
                    ASSERT_EQ(CallSorvane(at, n, direction, key), TARV_OK);
                pages.MakeWritable();
                ASSERT_EQ(Bytes(at, n), still) << key << ", n " << n << ", offset " << offset;
            }
        }
    }
}

// Texts that run from a writable page into a read-only one, or from a
// read-only page into a writable one, split at every point up to
// MaxStraddle bytes from the boundary. The read-only part holds non-symbols
// and the writable part mostly symbols, all substituted: a pass that stores
// a whole word or vector back, unchanged bytes included, faults.
TEST_P(GuardedSorvane, WritesOnlyWhatItSubstitutesAcrossAReadOnlyBoundary)
{
    constexpr std::size_t MaxStraddle = 96;
    const Pages pages(4); // inaccessible, two usable, inaccessible
    pages.MakeInaccessible(0);
    pages.MakeInaccessible(3);
    unsigned char* const boundary = pages.Page(2);
    const std::vector<unsigned char>& nonSymbols = NonSymbols();
    const KeyRows rows = RowsOf(DefaultDigits);
    std::mt19937 random(5);
    for (const bool readOnlyFirst : {false, true}) {
        for (unsigned char* at = pages.Page(1); at != pages.Page(3); ++at)
            *at = nonSymbols[static_cast<std::size_t>(at - pages.Page(1)) % nonSymbols.size()];
        pages.MakeReadOnly(readOnlyFirst ? 1 : 2);
        for (std::size_t n = 0; n <= MaxLength; ++n) {
            for (std::size_t split = 0; split <= std::min(n, MaxStraddle); ++split) {
                // `split` bytes before the boundary, n - split after it.
                unsigned char* const text = boundary - split;
                unsigned char* const writable = readOnlyFirst ? boundary : text;
                const std::string fresh = MakeText(random, readOnlyFirst ? n - split : split, TextKind::Mixed);
                for (const Direction direction : Directions) {
                    Place(writable, fresh);
                    const std::string expected = Reference(direction, Bytes(text, n), rows);
                    ASSERT_EQ(CallSorvane(text, n, direction, "#DEFAULT"), TARV_OK);
                    ASSERT_EQ(Bytes(text, n), expected) << "n " << n << ", split " << split;
                }
            }
        }
        pages.MakeWritable(readOnlyFirst ? 1 : 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GuardedSorvane,
                         test::SupportedKernelValues(), test::KernelName);

// Key strings of every length up to past 32 characters, their NUL on the
// last byte before a page that allows no access, so at every start address
// modulo the vector widths: the key is read up to its NUL or its 32nd
// character, and whatever is read beyond stays inside the key's own page.
TEST(GuardedKey, ReadsNothingPastTheKeyString)
{
    const GuardedPages pages(1);
    std::mt19937 random(3);
    const std::string text = MakeText(random, 100, TextKind::Mixed);
    const std::string digits = "3141592653589793238462643383279502884197";
    for (std::size_t length = 0; length <= digits.size(); ++length) {
        char* const key = reinterpret_cast<char*>(pages.At(true, length + 1));
        std::memcpy(key, digits.data(), length);
        key[length] = '\0';
        for (const Direction direction : Directions) {
            std::string got = text;
            ASSERT_EQ(Sorvane(got.data(), static_cast<std::int32_t>(got.size()), ModeOf(direction), key), TARV_OK);
            EXPECT_EQ(got, Reference(direction, text, RowsOf(std::string_view(digits.data(), length))))
                << "a key of " << length << " characters";
        }
    }
}

} // namespace
} // namespace tarv::test
