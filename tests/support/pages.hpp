// Pages whose access the tests choose: no access before or after a buffer,
// so that an access past its ends faults; read only in its middle, so that
// any write there faults.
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
    void MakeReadOnly(std::size_t index) const { Protect(index, Access::ReadOnly); }
    void MakeWritable(std::size_t index) const { Protect(index, Access::ReadWrite); }
    void MakeInaccessible(std::size_t index) const { Protect(index, Access::None); }

private:
    enum class Access { None, ReadOnly, ReadWrite };
    void Protect(std::size_t index, Access access) const;

    unsigned char* base_;
    std::size_t count_;
};

// Usable pages between two that allow no access: a text placed at their
// end or their start faults on any access past it.
class GuardedPages {
public:
    explicit GuardedPages(std::size_t usable);

    // Where a text of n bytes ends at the last usable byte, or starts at the
    // first.
    unsigned char* At(bool atEnd, std::size_t n) const { return atEnd ? End() - n : Begin(); }
    unsigned char* Begin() const { return pages_.Page(1); }
    unsigned char* End() const { return pages_.Page(usable_ + 1); }
    void MakeReadOnly() const;
    void MakeWritable() const;

private:
    Pages pages_;
    std::size_t usable_;
};

} // namespace tarv::test
