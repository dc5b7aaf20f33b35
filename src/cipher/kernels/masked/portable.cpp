// The masked kernel over plain C++: each vector operation of x86/avx512.cpp
// done byte by byte, the masked load and store touching exactly the bytes
// of their mask, so that the kernel's logic is tested and fuzzed on any
// processor. Only the tests and fuzzers link it.
#include "cipher/kernels/masked/tables.hpp"
#include "cipher/kernels/masked/kernels.hpp"
#include "cipher/kernels/target.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace tarv::avx512_portable {
namespace {
using namespace tarv::masked;

constexpr std::size_t VectorBytes = 64;

struct Vector {
    unsigned char Byte[VectorBytes];
};

using Mask = std::uint64_t;

constexpr bool Has(Mask k, std::size_t lane)
{
    return ((k >> lane) & 1) != 0;
}

template <typename Lane>
TARV_INLINE Vector EachLane(Lane lane)
{
    Vector v;
    for (std::size_t i = 0; i < VectorBytes; ++i)
        v.Byte[i] = static_cast<unsigned char>(lane(i));
    return v;
}

template <typename Lane>
TARV_INLINE Mask LanesWhere(Lane lane)
{
    Mask k = 0;
    for (std::size_t i = 0; i < VectorBytes; ++i)
        k |= Mask{lane(i) ? 1u : 0u} << i;
    return k;
}

TARV_INLINE Vector LoadTable(const unsigned char* p)
{
    return EachLane([&](std::size_t i) { return p[i]; });
}

TARV_INLINE Vector LoadKeyRows(const KeyRows& rows)
{
    return EachLane([&](std::size_t i) { return rows.Row[i % KeyLength]; });
}

// Each byte read once, through a volatile access, so that the compiler
// reads it neither again nor where the mask leaves it out.
TARV_INLINE Vector LoadMasked(const unsigned char* p, Mask bytes)
{
    const volatile unsigned char* const text = p;
    return EachLane([&](std::size_t i) -> unsigned char { return Has(bytes, i) ? text[i] : 0; });
}

TARV_INLINE Vector LoadText(const unsigned char* p)
{
    return LoadMasked(p, ~Mask{0});
}

TARV_INLINE Vector LoadText(const unsigned char* p, std::size_t n)
{
    return LoadMasked(p, LanesWhere([&](std::size_t i) { return i < n; }));
}

TARV_INLINE void StoreText(unsigned char* p, Mask bytes, Vector v)
{
    for (std::size_t i = 0; i < VectorBytes; ++i)
        if (Has(bytes, i))
            p[i] = v.Byte[i];
}

// Lane i to end - (64 - i): only the mask's lanes, which lie in the text,
// give an address.
TARV_INLINE void StoreTextEndingAt(unsigned char* end, Mask bytes, Vector v)
{
    for (std::size_t i = 0; i < VectorBytes; ++i)
        if (Has(bytes, i))
            *(end - (VectorBytes - i)) = v.Byte[i];
}

TARV_INLINE Vector Splat(unsigned char byte)
{
    return EachLane([&](std::size_t) { return byte; });
}

TARV_INLINE Vector Add(Vector a, Vector b)
{
    return EachLane([&](std::size_t i) { return a.Byte[i] + b.Byte[i]; });
}

TARV_INLINE Mask FirstBytes(std::size_t n)
{
    return LanesWhere([&](std::size_t i) { return i < n; });
}

TARV_INLINE Mask AllBytes()
{
    return ~Mask{0};
}

TARV_INLINE Mask NonZero(Vector v)
{
    return LanesWhere([&](std::size_t i) { return v.Byte[i] != 0; });
}

TARV_INLINE Mask AtMost(Vector v, unsigned char bound)
{
    return LanesWhere([&](std::size_t i) { return v.Byte[i] <= bound; });
}

TARV_INLINE Mask AndNot(Mask a, Mask b)
{
    return a & ~b;
}

TARV_INLINE Mask Not(Mask a)
{
    return ~a;
}

TARV_INLINE Mask SevenBit(Mask within, Vector v)
{
    return within & LanesWhere([&](std::size_t i) { return v.Byte[i] < 0x80; });
}

TARV_INLINE Vector Permute(Vector table, Vector index)
{
    return EachLane([&](std::size_t i) { return table.Byte[index.Byte[i] % VectorBytes]; });
}

TARV_INLINE unsigned char Entry(const Vector& low, const Vector& high, unsigned char index)
{
    const std::size_t at = index % (2 * VectorBytes);
    return at < VectorBytes ? low.Byte[at] : high.Byte[at - VectorBytes];
}

TARV_INLINE Vector PermuteZero(Mask k, Vector low, Vector index, Vector high)
{
    return EachLane([&](std::size_t i) { return Has(k, i) ? Entry(low, high, index.Byte[i]) : 0; });
}

TARV_INLINE Vector PermuteInto(Vector low, Vector index, Mask k, Vector high)
{
    return EachLane([&](std::size_t i) { return Has(k, i) ? Entry(low, high, index.Byte[i]) : index.Byte[i]; });
}

TARV_INLINE Vector Select(Mask k, Vector a, Vector b)
{
    return EachLane([&](std::size_t i) { return Has(k, i) ? b.Byte[i] : a.Byte[i]; });
}

#include "cipher/kernels/masked/body.hpp"

} // namespace
} // namespace tarv::avx512_portable

namespace tarv {
const Kernel PortableAvx512Kernel = avx512_portable::MaskedKernel("avx512_portable", 0);
} // namespace tarv
