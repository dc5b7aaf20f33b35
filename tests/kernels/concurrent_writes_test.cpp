// Another thread of the host may write the bytes of a text that are not
// symbols while a pass runs over it in place, and those writes must
// survive: a pass writes only what it substitutes, deciding from one read of
// each byte. A writer thread keeps giving a few non-symbol places new
// non-symbol values and, before each write, checks that the place still
// holds the value it wrote last; a pass that stored a byte it had read
// before the writer's last write would put back an older value. Every
// kernel under every store plan, both directions, 5 bytes to 1 MiB.
//
// The race on those places is the point of the test; ThreadSanitizer is
// told so below, and still sees every other access.
#include "kernels/kernel_plans.hpp"
#include "support/non_symbols.hpp"
#include "support/reference.hpp"
#include "support/texts.hpp"

#include "cipher/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:*WriteNonSymbolsUntilStopped*\n";
}
#endif
#endif

namespace tarv {
namespace {

struct WatchedPlaces {
    std::vector<std::size_t> At;
    std::vector<unsigned char> Last; // the value last written at each
    long long Reverts = 0;
    long long Writes = 0;
};

// Until stop is set: each place in turn is checked for the value last
// written there, then given the next non-symbol.
void WriteNonSymbolsUntilStopped(unsigned char* text, WatchedPlaces& places, const std::atomic<bool>& stop)
{
    const std::vector<unsigned char>& nonSymbols = test::NonSymbols();
    std::size_t next = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        for (std::size_t p = 0; p < places.At.size(); ++p) {
            std::atomic_ref<unsigned char> place(text[places.At[p]]);
            if (place.load(std::memory_order_relaxed) != places.Last[p])
                ++places.Reverts;
            places.Last[p] = nonSymbols[next++ % nonSymbols.size()];
            place.store(places.Last[p], std::memory_order_relaxed);
            ++places.Writes;
        }
    }
}

class ConcurrentWrites : public test::KernelPlanTest {};

TEST_P(ConcurrentWrites, NonSymbolsWrittenDuringAPassSurviveIt)
{
    const KeyRows rows = RowsOf("73915286473915286437281946519372");
    std::mt19937 random(7);
    for (const std::size_t n : {5, 9, 16, 17, 31, 32, 48, 64, 100, 127, 128, 200, 512, 1031, 4109, 65541, 1 << 20}) {
        // Mostly capitals and digits, which a decipher pass turns back into
        // themselves after an encipher pass, so that the places lie among
        // changed bytes, in words and lanes that are partly changed.
        std::vector<unsigned char> text = test::MakeText<std::vector<unsigned char>>(random, n, test::TextKind::Capitals);
        for (unsigned char& byte : text)
            if (random() % 8 == 0)
                byte = test::NonSymbols()[random() % test::NonSymbols().size()];
        WatchedPlaces places;
        for (const std::size_t at : {n / 7, n / 3, n / 2 + 1, n - 3}) {
            places.At.push_back(at);
            places.Last.push_back('.');
            text[at] = '.';
        }
        const std::vector<unsigned char> original = text;

        // Pairs of passes, each pair leaving the symbols as they were.
        const std::size_t pairs = std::clamp<std::size_t>((std::size_t{8} << 20) / n, 8, 50000);
        std::atomic<bool> stop{false};
        std::thread writer(WriteNonSymbolsUntilStopped, text.data(), std::ref(places), std::cref(stop));
        for (std::size_t i = 0; i < pairs; ++i) {
            kernel().InPlace[static_cast<int>(Direction::Encipher)](text.data(), n, rows);
            kernel().InPlace[static_cast<int>(Direction::Decipher)](text.data(), n, rows);
        }
        stop.store(true, std::memory_order_relaxed);
        writer.join();

        EXPECT_EQ(places.Reverts, 0) << "length " << n << ": " << places.Reverts << " of " << places.Writes
                                     << " writes were undone by a pass";
        std::vector<unsigned char> expected = original;
        for (std::size_t p = 0; p < places.At.size(); ++p)
            expected[places.At[p]] = places.Last[p];
        ASSERT_EQ(std::string(text.begin(), text.end()), std::string(expected.begin(), expected.end()))
            << "length " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ConcurrentWrites, testing::ValuesIn(test::EveryKernelPlan()), test::KernelPlanName);

} // namespace
} // namespace tarv
