// The texts the benchmarks run over, generated deterministically so that
// every run measures the same bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarv::bench {

enum class Corpus { Prose, Random, Capitals, Real };

// Every kind, in the order the benchmarks run them: the one list the
// benchmark programs and the side-by-side harness read.
inline constexpr Corpus Corpora[] = {Corpus::Prose, Corpus::Random, Corpus::Capitals, Corpus::Real};

std::string_view CorpusName(Corpus corpus);

// English-like prose with punctuation and line ends (about 96% of its
// bytes are symbols, a quarter of its 32-byte blocks symbols throughout);
// uniformly random bytes; capital letters and digits only, every byte a
// symbol, as cipher text is; real English text, the licences and the
// packages' copyright files every Debian system has (RealTextFiles),
// repeated to the size: prose with line ends, indentation, addresses and
// dates, whose layout no generator gives. Exits the program with a message
// when there are no such files.
std::vector<unsigned char> Generate(Corpus corpus, std::size_t size);

} // namespace tarv::bench
