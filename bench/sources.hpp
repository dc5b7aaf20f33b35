// The kinds of text the benchmarks time, and the source each kind's texts
// are sliced from (fresh_texts.hpp): made by the tests' generators
// (support/texts.hpp) from fixed seeds, so that every run measures the same
// bytes.
#pragma once

#include "support/texts.hpp"

#include <cstddef>
#include <vector>

namespace tarv::bench {

using test::TextKind;
using test::TextKindName;

// Every kind the benchmarks time, in the order they run them: the one list
// the benchmark programs and the side-by-side harness read.
inline constexpr TextKind TimedKinds[] = {TextKind::Prose, TextKind::Random, TextKind::Capitals, TextKind::Real};

// size bytes of the kind. Exits the program with a message when the system
// has no files of real text.
std::vector<unsigned char> Generate(TextKind kind, std::size_t size);

} // namespace tarv::bench
