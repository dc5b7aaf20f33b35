// The fuzz targets' one way to fail: a message and an abort, which libFuzzer
// (or the corpus replay) reports with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tarv::fuzz {

inline void Require(bool holds, const char* rule, std::size_t index = 0)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed at byte %zu: %s\n", index, rule);
        std::abort();
    }
}

// Hands out an input's bytes front to back; past the end it gives zeros.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    unsigned char Byte() { return used_ < size_ ? data_[used_++] : 0; }

    // The next `count` bytes, fewer when the input runs out.
    const unsigned char* Take(std::size_t count, std::size_t& taken)
    {
        taken = count < size_ - used_ ? count : size_ - used_;
        const unsigned char* start = data_ + used_;
        used_ += taken;
        return start;
    }

    const unsigned char* Rest(std::size_t& taken) { return Take(size_ - used_, taken); }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

} // namespace tarv::fuzz
