// Every kernel the processor supports, directly and through Sorvane with
// the kernel forced, on texts placed against pages that fault on any
// access: ending right before one or starting right after one, at every
// length up to MaxLength (so every tail and every start address modulo the
// vector widths), and texts that need no substitution in read-only pages at
// every length and offset. A pass that touches a byte outside its text, or
// writes a byte it did not substitute, crashes the program.
#include "robustness/guarded_pages.hpp"
#include "support/temp_folder.hpp"
#include "support/environment.hpp"

#include "cipher/dispatch.hpp"
#include "cipher/passes.hpp"
#include "cipher/reference.hpp"
#include "tarv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace tarv {

// Names the kernel in test listings instead of printing its address.
static void PrintTo(const Kernel* kernel, std::ostream* out)
{
    *out << kernel->Name;
}

namespace test {
namespace {

constexpr std::size_t MaxLength = 320; // ten key periods, then every tail up to the next
constexpr std::size_t MaxOffset = 64;  // the widest vector and then some

// Digits with a few pass-through positions ("0", "x", space).
constexpr char OwnKey[] = "27182818x8459045235360287 713527";
constexpr char DefaultDigits[] = "96385274196385274196385274196385";

constexpr Direction Directions[] = {Direction::Encipher, Direction::Decipher};

const char* ModeOf(Direction direction)
{
    return direction == Direction::Encipher ? "#ENCRYPT" : "#DECRYPT";
}

KeyRows RowsOfKey(const char* key)
{
    unsigned char workingKey[KeyLength + 1] = {};
    std::memcpy(workingKey, key, std::min<std::size_t>(std::strlen(key), KeyLength));
    return RowsOf(workingKey);
}

std::string Reference(Direction direction, const std::string& in, const KeyRows& rows)
{
    std::string out = in;
    WorkingState state;
    for (int j = 0; j < KeyLength; ++j)
        state.WorkingKey[j] = static_cast<unsigned char>('0' + rows.Row[j]);
    state.Text = reinterpret_cast<unsigned char*>(out.data());
    state.Length = static_cast<std::int32_t>(out.size());
    direction == Direction::Encipher ? Encipher(state) : Decipher(state);
    return out;
}

// Symbols in both cases, punctuation, NUL and high bytes.
std::string MixedText(std::size_t n, std::mt19937& random)
{
    static const std::string common = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz.,";
    std::string text(n, '\0');
    for (char& c : text)
        c = random() % 4 == 0 ? static_cast<char>(random()) : common[random() % common.size()];
    return text;
}

// Every byte value that is no symbol even after folding to upper case: no
// key substitutes it in either direction.
const std::vector<unsigned char>& NonSymbols()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> found;
        for (int b = 0; b < 256; ++b) {
            const unsigned char folded = FoldUpper(static_cast<unsigned char>(b));
            if (std::find(PlainRow, PlainRow + SymbolCount, folded) == PlainRow + SymbolCount)
                found.push_back(static_cast<unsigned char>(b));
        }
        return found;
    }();
    return bytes;
}

// Bytes that neither pass substitutes: anything at a pass-through position,
// a non-symbol elsewhere.
std::string NeedingNoSubstitution(std::size_t n, const KeyRows& rows, std::mt19937& random)
{
    const std::vector<unsigned char>& nonSymbols = NonSymbols();
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(rows.Row[i % KeyLength] == 0 ? random() : nonSymbols[random() % nonSymbols.size()]);
    return text;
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

class GuardedKernel : public testing::TestWithParam<const Kernel*> {
protected:
    const Kernel& kernel() const { return *GetParam(); }
};

std::string KernelName(const testing::TestParamInfo<const Kernel*>& info)
{
    return info.param->Name;
}

TEST_P(GuardedKernel, InPlaceTouchesNothingOutsideTheText)
{
    const GuardedPages pages(MaxLength);
    const KeyRows rows = RowsOfKey(OwnKey);
    std::mt19937 random(1);
    for (std::size_t n = 0; n <= MaxLength; ++n) {
        const std::string text = MixedText(n, random);
        for (const Direction direction : Directions) {
            const std::string expected = Reference(direction, text, rows);
            for (unsigned char* at : {pages.End() - n, pages.Begin()}) {
                kernel().InPlace[static_cast<int>(direction)](Place(at, text), n, rows);
                ASSERT_EQ(Bytes(at, n), expected) << "n " << n << (at == pages.Begin() ? ", at start" : ", at end");
            }
        }
    }
}

TEST_P(GuardedKernel, CopyTouchesNothingOutsideEitherBufferAndOnlyReadsItsSource)
{
    GuardedPages source(MaxLength);
    const GuardedPages destination(MaxLength);
    const KeyRows rows = RowsOfKey(OwnKey);
    std::mt19937 random(2);
    for (std::size_t n = 0; n <= MaxLength; ++n) {
        const std::string text = MixedText(n, random);
        for (const bool sourceAtEnd : {true, false}) {
            source.MakeWritable();
            const unsigned char* src = Place(sourceAtEnd ? source.End() - n : source.Begin(), text);
            source.MakeReadOnly();
            for (const Direction direction : Directions) {
                const std::string expected = Reference(direction, text, rows);
                for (unsigned char* dst : {destination.End() - n, destination.Begin()}) {
                    kernel().Copy[static_cast<int>(direction)](src, dst, n, rows);
                    ASSERT_EQ(Bytes(dst, n), expected) << "n " << n;
                }
            }
        }
    }
}

TEST_P(GuardedKernel, InPlaceWritesNoByteOfAReadOnlyTextThatNeedsNoSubstitution)
{
    GuardedPages pages(MaxLength + MaxOffset);
    std::mt19937 random(3);
    for (const KeyRows& rows : {RowsOfKey(OwnKey), RowsOfKey(""), RowsOfKey(DefaultDigits)}) {
        for (std::size_t n = 0; n <= MaxLength; ++n) {
            for (std::size_t offset = 0; offset < MaxOffset; ++offset) {
                const std::string text = NeedingNoSubstitution(n, rows, random);
                pages.MakeWritable();
                unsigned char* at = Place(pages.End() - offset - n, text);
                pages.MakeReadOnly();
                for (const Direction direction : Directions)
                    kernel().InPlace[static_cast<int>(direction)](at, n, rows);
                ASSERT_EQ(Bytes(at, n), text) << "n " << n << ", offset " << offset;
            }
        }
    }
    pages.MakeWritable();
}

// Texts that run from a writable page into a read-only one, or from a
// read-only page into a writable one, split at every point up to
// MaxStraddle bytes from the boundary. The read-only part holds non-symbols
// and the writable part mostly symbols, all substituted: a pass that stores
// a whole word or vector back, unchanged bytes included, faults.
TEST_P(GuardedKernel, InPlaceAndSorvaneWriteOnlyWhatTheySubstituteAcrossAReadOnlyBoundary)
{
    constexpr std::size_t MaxStraddle = 96;
    ASSERT_TRUE(ForceKernel(kernel().Name));
    GuardedPages pages(2 * SystemPageSize());
    unsigned char* const boundary = pages.Begin() + pages.PageSize();
    const std::vector<unsigned char>& nonSymbols = NonSymbols();
    const KeyRows rows = RowsOfKey(DefaultDigits);
    std::mt19937 random(5);
    for (const bool readOnlyFirst : {false, true}) {
        pages.MakeWritable();
        for (unsigned char* at = pages.Begin(); at != pages.End(); ++at)
            *at = nonSymbols[static_cast<std::size_t>(at - pages.Begin()) % nonSymbols.size()];
        readOnlyFirst ? pages.MakeReadOnly(pages.Begin(), boundary) : pages.MakeReadOnly(boundary, pages.End());
        for (std::size_t n = 0; n <= MaxLength; ++n) {
            for (std::size_t split = 0; split <= std::min(n, MaxStraddle); ++split) {
                // `split` bytes before the boundary, n - split after it.
                unsigned char* const text = boundary - split;
                unsigned char* const writable = readOnlyFirst ? boundary : text;
                const std::size_t writableLength = readOnlyFirst ? n - split : split;
                const std::string fresh = MixedText(writableLength, random);
                for (const Direction direction : Directions) {
                    Place(writable, fresh);
                    const std::string expected = Reference(direction, Bytes(text, n), rows);
                    kernel().InPlace[static_cast<int>(direction)](text, n, rows);
                    ASSERT_EQ(Bytes(text, n), expected) << "n " << n << ", split " << split;
                    Place(writable, fresh);
                    ASSERT_EQ(Sorvane(reinterpret_cast<char*>(text), static_cast<std::int32_t>(n), ModeOf(direction),
                                      DefaultDigits),
                              TARV_OK);
                    ASSERT_EQ(Bytes(text, n), expected) << "Sorvane, n " << n << ", split " << split;
                }
            }
        }
    }
    pages.MakeWritable();
}

TEST_P(GuardedKernel, SorvaneTouchesNothingOutsideTheTextAndWritesOnlyWhatItSubstitutes)
{
    ASSERT_TRUE(ForceKernel(kernel().Name));
    const TempFolder folder;
    const ScopedVariable keyFile("TARV_DEFAULT_KEY_FILE", folder.Write("default.key", DefaultDigits));
    GuardedPages pages(MaxLength + MaxOffset);
    std::mt19937 random(4);
    for (const char* key : {OwnKey, "#DEFAULT"}) {
        const KeyRows rows = RowsOfKey(std::strcmp(key, "#DEFAULT") == 0 ? DefaultDigits : key);
        for (std::size_t n = 0; n <= MaxLength; ++n) {
            const std::string text = MixedText(n, random);
            for (const Direction direction : Directions) {
                const std::string expected = Reference(direction, text, rows);
                for (unsigned char* at : {pages.End() - n, pages.Begin()}) {
                    char* buffer = reinterpret_cast<char*>(Place(at, text));
                    ASSERT_EQ(Sorvane(buffer, static_cast<std::int32_t>(n), ModeOf(direction), key), TARV_OK);
                    ASSERT_EQ(Bytes(at, n), expected) << key << ", n " << n;
                }
            }
            for (std::size_t offset = 0; offset < MaxOffset; ++offset) {
                const std::string still = NeedingNoSubstitution(n, rows, random);
                unsigned char* at = Place(pages.End() - offset - n, still);
                pages.MakeReadOnly();
                for (const Direction direction : Directions)
                    ASSERT_EQ(Sorvane(reinterpret_cast<char*>(at), static_cast<std::int32_t>(n), ModeOf(direction), key),
                              TARV_OK);
                pages.MakeWritable();
                ASSERT_EQ(Bytes(at, n), still) << key << ", n " << n << ", offset " << offset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GuardedKernel,
                         testing::ValuesIn(SupportedKernels().begin(), SupportedKernels().end()), KernelName);

} // namespace
} // namespace test
} // namespace tarv
