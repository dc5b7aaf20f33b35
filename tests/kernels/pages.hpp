// Pages whose access the tests choose: no access after a buffer, so that a
// read past its end faults; read only in its middle, so that any write
// there faults.
#pragma once

#include <cstddef>

namespace tarv::test {

class Pages {
public:
    explicit Pages(std::size_t count);
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    ~Pages();

    static std::size_t Size();
    unsigned char* Page(std::size_t index) const { return base_ + index * Size(); }
    void MakeReadOnly(std::size_t index) const;
    void MakeWritable(std::size_t index) const;
    void MakeInaccessible(std::size_t index) const;

private:
    unsigned char* base_;
    std::size_t count_;
};

} // namespace tarv::test
