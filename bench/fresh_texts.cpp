#include "fresh_texts.hpp"

#include <algorithm>
#include <cstring>

namespace tarv::bench {

namespace {
constexpr std::size_t KeyLength = 32;
// Each fill starts this much further into the source than the one before:
// a pool's length and an odd number of key lengths, so that a fill's
// slices do not start where an earlier fill's did, and each still starts at
// a multiple of the key's length.
constexpr std::size_t FillStep = FreshTexts::PoolBytes + 129 * KeyLength;
static_assert(SourceBytes % KeyLength == 0);
} // namespace

FreshTexts::FreshTexts(const std::vector<unsigned char>& source, std::size_t n, std::size_t fill)
    : source_(source), stride_(StrideFor(n)), count_(CountFor(n)), pool_(count_ * stride_)
{
    Fill(fill);
}

std::size_t FreshTexts::StrideFor(std::size_t n)
{
    return std::max<std::size_t>((n + KeyLength - 1) / KeyLength, 1) * KeyLength;
}

std::size_t FreshTexts::CountFor(std::size_t n)
{
    return std::max<std::size_t>(PoolBytes / StrideFor(n), 1);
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
}

} // namespace tarv::bench
