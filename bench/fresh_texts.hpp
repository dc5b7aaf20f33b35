// Texts that no earlier call has touched. A call made again and again on
// one buffer measures the branch predictor, which learns that one text's
// layout, and after the first call runs on cipher text instead of the kind
// of text named. So each call gets a slice of a pool of several MiB, copied
// in from the kind's source before the timed loop; when every slice has
// been used, the pool is copied in again, untimed, from the source's next
// stretch.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tarv::bench {

// Enciphers one text in place under the benchmark's own key, starting at
// the key's first position: what makes the texts to decipher.
using EncipherText = std::function<void(unsigned char* text, std::size_t n)>;

class FreshTexts {
public:
    // At least this many bytes of texts per pool, more than the caches keep.
    static constexpr std::size_t PoolBytes = 8 << 20;

    // Slices of n bytes of source, each enciphered on its own when
    // encipher is given, so that deciphering runs on real cipher text; the
    // pool copied in as the given fill (see Fill).
    FreshTexts(const std::vector<unsigned char>& source, std::size_t n, EncipherText encipher = {},
               std::size_t fill = 0);

    // The texts of n bytes in a pool.
    static std::size_t CountFor(std::size_t n);

    std::size_t Count() const { return count_; }
    // The i-th text of the pool, i < Count(); consecutive texts are
    // consecutive in memory, as a host's buffers of many small texts are.
    unsigned char* Text(std::size_t i) { return pool_.data() + i * n_; }

    // Copies the pool in from the stretch of the source that the pool's
    // fill number picks: the same fill number gives the same texts, and
    // consecutive ones different texts.
    void Fill(std::size_t fill);
    // The next fill.
    void Refill() { Fill(++fill_); }

private:
    const std::vector<unsigned char>& source_;
    std::size_t n_;
    std::size_t count_;
    EncipherText encipher_;
    std::size_t fill_ = 0;
    std::vector<unsigned char> pool_;
};

// The source of one kind of text, large enough that pools copied from it
// at different offsets do not repeat soon.
inline constexpr std::size_t SourceBytes = 16 << 20;

} // namespace tarv::bench
