// Bytes in a heap block of exactly their size, so that a sanitizer sees any
// access past either end. Header only: the fuzz targets use it too.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace tarv::test {

// n bytes starting `offset` bytes into a heap block of offset + n bytes
// whose start is aligned to 64, so that the bytes sit at any offset from a
// vector boundary and still end where the allocation does.
class ExactBytes {
public:
    explicit ExactBytes(std::size_t n, std::size_t offset = 0)
        : base_(static_cast<unsigned char*>(::operator new[](offset + n, Alignment))), data_(base_ + offset), size_(n)
    {
    }
    ExactBytes(const void* bytes, std::size_t n, std::size_t offset = 0) : ExactBytes(n, offset)
    {
        if (n != 0)
            std::memcpy(data_, bytes, n);
    }
    ExactBytes(const ExactBytes&) = delete;
    ExactBytes& operator=(const ExactBytes&) = delete;
    ~ExactBytes() { ::operator delete[](base_, Alignment); }

    unsigned char* data() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }
    std::size_t size() const { return size_; }
    // For comparisons that print what differs.
    std::string str() const { return {chars(), size_}; }

private:
    static constexpr std::align_val_t Alignment{64};
    unsigned char* base_;
    unsigned char* data_;
    std::size_t size_;
};

} // namespace tarv::test
