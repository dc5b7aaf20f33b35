// Every kernel the processor supports and the AVX-512 kernel's body over
// its portable wrapper, in both directions and both shapes
// (in place, copy) and in place under every store plan of its own
// (Kernel::StorePlans), against the plain reference pass: arbitrary bytes,
// lengths, key rows and start addresses, whole or split into pieces at a
// multiple of 32 bytes.
//
// Input: a byte each for the misalignment of the in-place text, of the copy
// source and of the copy destination (0 to 63 bytes past a heap block's
// start), a byte choosing the split, 32 bytes whose values modulo 10 are the
// key rows, and the rest is the text.
#include "require.hpp"
#include "support/exact_bytes.hpp"
#include "support/reference.hpp"
#include "support/tested_kernels.hpp"

#include "cipher/dispatch.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarv::fuzz {
namespace {

using test::ExactBytes;

struct Layout {
    std::size_t InPlaceOffset;
    std::size_t SourceOffset;
    std::size_t DestinationOffset;
    std::size_t Split; // a multiple of 32, at most n
};

void RequireKernel(bool holds, const Kernel& kernel, const char* plan, Direction direction, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "kernel %s, store plan %s, %s: %s\n", kernel.Name, plan,
                     DirectionName(direction), what);
        std::abort();
    }
}

// kernel's passes, in place those of the plan named.
void CheckKernel(const Kernel& kernel, const char* plan, Direction direction, const unsigned char* in, std::size_t n,
                 const KeyRows& rows, const Layout& layout, const unsigned char* expected)
{
    const int d = static_cast<int>(direction);
    const auto check = [&](bool holds, const char* what) { RequireKernel(holds, kernel, plan, direction, what); };

    const ExactBytes whole(in, n, layout.InPlaceOffset);
    kernel.InPlace[d](whole.data(), n, rows);
    check(std::memcmp(whole.data(), expected, n) == 0, "in place differs from the reference pass");

    const ExactBytes pieces(in, n, layout.InPlaceOffset);
    kernel.InPlace[d](pieces.data(), layout.Split, rows);
    kernel.InPlace[d](pieces.data() + layout.Split, n - layout.Split, rows);
    check(std::memcmp(pieces.data(), expected, n) == 0, "in place in two pieces differs from the reference pass");

    const ExactBytes source(in, n, layout.SourceOffset);
    const ExactBytes copied(n, layout.DestinationOffset);
    kernel.Copy[d](source.data(), copied.data(), n, rows);
    check(std::memcmp(copied.data(), expected, n) == 0, "copy differs from the reference pass");
    check(std::memcmp(source.data(), in, n) == 0, "copy changed its source");

    const ExactBytes copiedInPieces(n, layout.DestinationOffset);
    kernel.Copy[d](source.data(), copiedInPieces.data(), layout.Split, rows);
    kernel.Copy[d](source.data() + layout.Split, copiedInPieces.data() + layout.Split, n - layout.Split, rows);
    check(std::memcmp(copiedInPieces.data(), expected, n) == 0, "copy in two pieces differs from the reference pass");
}

} // namespace
} // namespace tarv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarv;
    using namespace tarv::fuzz;

    Reader reader(data, size);
    fuzz::Layout layout{reader.Byte() % 64u, reader.Byte() % 64u, reader.Byte() % 64u, reader.Byte()};
    KeyRows rows;
    for (auto& row : rows.Row)
        row = static_cast<std::uint8_t>(reader.Byte() % 10);
    std::size_t n = 0;
    const unsigned char* text = reader.Rest(n);
    layout.Split = layout.Split % (n / KeyLength + 1) * KeyLength;

    const auto kernels = test::TestedKernels();
    for (const Direction direction : Directions) {
        const std::string expected = test::Reference(direction, text, n, rows);
        const auto* const want = reinterpret_cast<const unsigned char*>(expected.data());
        for (const Kernel* kernel : kernels) {
            CheckKernel(*kernel, "chosen", direction, text, n, rows, layout, want);
            for (const StorePlan& plan : kernel->StorePlans) {
                Kernel held = *kernel;
                std::copy(std::begin(plan.InPlace), std::end(plan.InPlace), std::begin(held.InPlace));
                CheckKernel(held, plan.Name, direction, text, n, rows, layout, want);
            }
        }
    }
    return 0;
}
