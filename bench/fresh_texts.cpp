#include "fresh_texts.hpp"

#include <algorithm>
#include <cstring>

namespace tarv::bench {

namespace {
// Each fill starts this much further into the source than the one before:
// a pool's length and a prime, so that a fill's slices do not start where
// an earlier fill's did.
constexpr std::size_t FillStep = FreshTexts::PoolBytes + 4093;
} // namespace

FreshTexts::FreshTexts(const std::vector<unsigned char>& source, std::size_t n, EncipherText encipher,
                       std::size_t fill)
    : source_(source), n_(std::max<std::size_t>(n, 1)), count_(CountFor(n)), encipher_(std::move(encipher)),
      pool_(count_ * n_)
{
    Fill(fill);
}

std::size_t FreshTexts::CountFor(std::size_t n)
{
    return std::max<std::size_t>(PoolBytes / std::max<std::size_t>(n, 1), 1);
}

void FreshTexts::Fill(std::size_t fill)
{
    fill_ = fill;
    std::size_t from = fill * FillStep % source_.size();
    for (std::size_t copied = 0; copied < pool_.size();) {
        const std::size_t part = std::min(pool_.size() - copied, source_.size() - from);
        std::memcpy(pool_.data() + copied, source_.data() + from, part);
        copied += part;
        from = 0;
    }
    if (encipher_)
        for (std::size_t i = 0; i < count_; ++i)
            encipher_(Text(i), n_);
}

} // namespace tarv::bench
