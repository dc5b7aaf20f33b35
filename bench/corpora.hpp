// The texts the benchmarks run over, generated deterministically so that
// every run measures the same bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarv::bench {

enum class Corpus { Prose, Random, Capitals };

inline constexpr Corpus Corpora[] = {Corpus::Prose, Corpus::Random, Corpus::Capitals};

std::string_view CorpusName(Corpus corpus);

// English-like prose with punctuation and line ends (about 96% of its
// bytes are symbols, a quarter of its 32-byte blocks symbols throughout);
// uniformly random bytes; capital letters and digits only, every byte a
// symbol, as cipher text is.
std::vector<unsigned char> Generate(Corpus corpus, std::size_t size);

} // namespace tarv::bench
