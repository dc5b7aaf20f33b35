#include "sources.hpp"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace tarv::bench {

namespace {
// Each kind from a generator seeded for it alone.
unsigned SeedFor(TextKind kind)
{
    switch (kind) {
    case TextKind::Prose:
        return 1851;
    case TextKind::Capitals:
        return 1852;
    case TextKind::Random:
        return 1853;
    default:
        return 1860 + static_cast<unsigned>(kind);
    }
}
} // namespace

std::vector<unsigned char> Generate(TextKind kind, std::size_t size)
{
    std::mt19937 random(SeedFor(kind));
    std::vector<unsigned char> text = test::MakeText<std::vector<unsigned char>>(random, size, kind);
    if (text.empty() && size > 0) {
        std::fprintf(stderr, "real text: no files in /usr/share/common-licenses or /usr/share/doc/*/copyright\n");
        std::exit(1);
    }
    return text;
}

} // namespace tarv::bench
