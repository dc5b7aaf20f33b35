// Every kernel the processor supports, in both shapes and directions, gives
// the plain pass's bytes.
#include "cipher/dispatch.hpp"
#include "cipher/passes.hpp"
#include "cipher/reference.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace tarv {
namespace {

class EveryKernel : public testing::TestWithParam<const Kernel*> {};

std::string KernelName(const testing::TestParamInfo<const Kernel*>& info)
{
    // Googletest builds the test's name from this, so kernels need distinct names of letters,
    // digits and underscores.
    return info.param->Name;
}

TEST_P(EveryKernel, MatchesThePlainPassAtEveryLength)
{
    const Kernel& kernel = *GetParam();
    std::mt19937 random(3);
    WorkingState state;
    const char key[] = "31415926535897932384626433832795";
    std::copy(key, key + KeyLength, state.WorkingKey);
    // Position 7 held '6'; as NUL it becomes the one position of this key that substitutes
    // nothing, so indexes 7, 39, 71 and so on must come through unchanged.
    state.WorkingKey[7] = '\0';
    const KeyRows rows = RowsOf(state.WorkingKey);

    for (std::size_t n = 0; n <= 300; ++n) {
        // Exact-size heap buffers, so that a sanitizer sees any access past n.
        auto input = std::make_unique<unsigned char[]>(n);
        // Roughly a third of the bytes take any value; the rest come from six characters that mix
        // symbols, lower case and a comma, so substituted, folded and untouched bytes lie side by
        // side.
        for (std::size_t i = 0; i < n; ++i)
            input[i] = static_cast<unsigned char>(random() % 3 == 0 ? random() : "aZ 9x,"[random() % 6]);
        for (const Direction direction : {Direction::Encipher, Direction::Decipher}) {
            auto expected = std::make_unique<unsigned char[]>(n);
            std::copy(input.get(), input.get() + n, expected.get());
            state.Text = expected.get();
            state.Length = static_cast<std::int32_t>(n);
            direction == Direction::Encipher ? Encipher(state) : Decipher(state);

            // The in-place run gets its own copy, because input is needed again for the copying
            // run and the other direction.
            auto inPlace = std::make_unique<unsigned char[]>(n);
            std::copy(input.get(), input.get() + n, inPlace.get());
            kernel.InPlace[static_cast<int>(direction)](inPlace.get(), n, rows);
            auto copied = std::make_unique<unsigned char[]>(n);
            kernel.Copy[static_cast<int>(direction)](input.get(), copied.get(), n, rows);

            const std::string want(expected.get(), expected.get() + n);
            EXPECT_EQ(std::string(inPlace.get(), inPlace.get() + n), want) << "in place, n " << n;
            EXPECT_EQ(std::string(copied.get(), copied.get() + n), want) << "copy, n " << n;
        }
    }
}

// begin and end come from two calls, so SupportedKernels must give the same sequence in the same
// storage both times.
INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel,
                         testing::ValuesIn(SupportedKernels().begin(), SupportedKernels().end()), KernelName);

} // namespace
} // namespace tarv
