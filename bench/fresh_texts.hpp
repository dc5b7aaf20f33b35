// Texts that no earlier call has touched. A call made again and again on
// one buffer measures the branch predictor, which learns that one text's
// layout, and after the first call runs on cipher text instead of the kind
// of text named. So each call gets a slice of a pool of several MiB, copied
// in from the kind's source before the timed loop; when every slice has
// been used, the pool is copied in again, untimed, from the source's next
// stretch.
#pragma once

#include <cstddef>
#include <vector>

namespace tarv::bench {

// The source of one kind of text, large enough that pools copied from it
// at different offsets do not repeat soon. A multiple of the key's length:
// a text's cipher text is the same whether enciphered alone or as part of
// a longer text, from any multiple of 32 bytes on, so the source enciphered
// once in one pass gives the cipher text of each slice of it at such an
// offset, of any length, even one that wraps around its end.
inline constexpr std::size_t SourceBytes = 16 << 20;

class FreshTexts {
public:
    // At least this many bytes of texts per pool, more than the caches keep.
    static constexpr std::size_t PoolBytes = 8 << 20;

    // Slices of n bytes of source (the kind of text to encipher, or that
    // enciphered to decipher), each slice at a multiple of 32 bytes of the
    // source; the pool copied in as the given fill (see Fill).
    FreshTexts(const std::vector<unsigned char>& source, std::size_t n, std::size_t fill = 0);

    // The texts in a pool of texts of n bytes.
    static std::size_t CountFor(std::size_t n);
    // The bytes from the start of one text to the next: n rounded up to a
    // multiple of 32.
    static std::size_t StrideFor(std::size_t n);

    std::size_t Count() const { return count_; }
    // The i-th text of the pool, i < Count(); consecutive texts are
    // consecutive in memory, as a host's buffers of many small texts are.
    unsigned char* Text(std::size_t i) { return pool_.data() + i * stride_; }

    // Copies the pool in from the stretch of the source that the fill
    // number picks: the same fill number gives the same texts, and
    // consecutive ones different texts.
    void Fill(std::size_t fill);
    // The next fill.
    void Refill() { Fill(++fill_); }

private:
    const std::vector<unsigned char>& source_;
    std::size_t stride_;
    std::size_t count_;
    std::size_t fill_ = 0;
    std::vector<unsigned char> pool_;
};

} // namespace tarv::bench
